// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/SearchText.h"

#include <QList>

namespace stillwick::SearchText {

QStringList words(const QString& text)
{
    QStringList found;
    QList<uint> piece;
    const auto flush = [&] {
        if (!piece.isEmpty())
            found << QString::fromUcs4(reinterpret_cast<const char32_t*>(piece.constData()), piece.size());
        piece.clear();
    };
    for (const uint codePoint : text.toUcs4()) {
        if (QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint))
            piece << codePoint;
        else
            flush();
    }
    flush();
    return found;
}

bool isWithinBounds(const QString& text)
{
    // The size first: the words of a text past it are never split.
    return text.toUtf8().size() <= maximumBytes && words(text).size() <= maximumWords;
}

} // namespace stillwick::SearchText
