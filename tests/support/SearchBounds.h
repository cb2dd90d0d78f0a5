// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/SearchText.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace stillwick::test {

// Search texts at the bounds and one step past them, each made of the one
// word "invoice" (and spaces).
struct SearchBound {
    const char* name;
    QString text;
    bool withinBounds;
};

inline std::vector<SearchBound> searchBounds()
{
    QStringList words;
    for (qsizetype i = 0; i <= SearchText::maximumWords; ++i)
        words << QStringLiteral("invoice");
    const QString padded = QStringLiteral("invoice").leftJustified(SearchText::maximumBytes + 1, QLatin1Char(' '));
    return {
        {"AsManyWordsAsAllowed", words.mid(1).join(QLatin1Char(' ')), true},
        {"OneWordTooMany", words.join(QLatin1Char(' ')), false},
        {"AsManyBytesAsAllowed", padded.chopped(1), true},
        {"OneByteTooMany", padded, false},
    };
}

} // namespace stillwick::test
