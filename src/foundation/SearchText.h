// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What a search text is looked up by, wherever it comes from (the history
// window's field, another program's call): its words, and the size past
// which it is no search anyone types.
namespace stillwick::SearchText {

// A search is a few words, a pasted line a few dozen. Each word is a prefix
// looked up across every capture's text, and the search and the indexing
// share one worker, so a longer text is refused rather than searched.
inline constexpr qsizetype maximumBytes = 1024; // as UTF-8
inline constexpr qsizetype maximumWords = 32;

// The runs of letters, marks and digits of any script, in order; everything
// else (spaces, punctuation, quotes) separates them.
QStringList words(const QString& text);

// Whether the text is within maximumBytes and maximumWords.
bool isWithinBounds(const QString& text);

} // namespace stillwick::SearchText
