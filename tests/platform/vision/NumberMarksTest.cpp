// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/NumberMarks.h"

#include <QRect>
#include <QStringList>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillwick::vision {

namespace {

// A line of words as a reader gives them, boxed where a font sets them:
// each character `advance` pixels wide (a point or a colon `markAdvance`),
// its ink two pixels narrower and centred in it (a mark's ink two pixels
// wide); each space between words `spaceAdvance` pixels wide.
std::vector<LineWord> setLine(const QString& text, int advance, int markAdvance, int spaceAdvance)
{
    std::vector<LineWord> words;
    int x = 10;
    for (const QString& part : text.split(u' ')) {
        if (part.isEmpty()) {
            x += spaceAdvance;
            continue;
        }
        LineWord word;
        word.text = part;
        for (qsizetype k = 0; k < part.size(); ++k) {
            const bool mark = part[k] == u'.' || part[k] == u':';
            const int width = mark ? markAdvance : advance;
            const int inked = mark ? 2 : advance - 2;
            word.characterBoxes.emplace_back(x + (width - inked) / 2, 10, inked, 12);
            x += width;
        }
        word.box = QRect();
        for (const QRect& box : word.characterBoxes)
            word.box |= box;
        words.push_back(word);
        x += spaceAdvance;
    }
    return words;
}

QString textOf(const std::vector<LineWord>& words)
{
    QStringList parts;
    for (const LineWord& word : words)
        parts << word.text;
    return parts.join(u'|');
}

} // namespace

// A number broken at its mark in a grid of cells is joined; a space between
// a number and what follows (a whole cell in a grid, half a digit's advance
// and more in proportional type) stays, and so do words of other kinds.
TEST(NumberMarks, ANumberBrokenAtItsMarkIsJoinedAndASpaceStays)
{
    struct Case {
        const char* read; // words parted by "|", a reader's break between them
        const char* meant;
        int advance;
        int markAdvance;
        int spaceAdvance; // the advance of each break the reader made
    };
    const Case cases[] = {
        // Narrow glyphs in wide cells: the break is no space.
        {"497|.67", "497.67", 8, 8, 0},
        {"09:|20:26", "09:20:26", 8, 8, 0},
        {"1.5|.2", "1.5.2", 8, 8, 0},
        {"price|497|.67", "price|497.67", 8, 8, 0},
        // A real space between them: a whole cell in a grid.
        {"497|.67", "497|.67", 8, 8, 8},
        {"Step|3:|20", "Step|3:|20", 8, 8, 8},
        // Proportional type: a point or a colon half a digit wide, a space
        // as wide as it; and a reader's break where the type has none.
        {"Step|3:|20", "Step|3:|20", 10, 5, 5},
        {"12|.5", "12|.5", 10, 5, 5},
        {"12|.5", "12|.5", 10, 5, 0},
        // No digit on one side, or no mark between.
        {"abc|.67", "abc|.67", 8, 8, 0},
        {"12|34", "12|34", 8, 8, 0},
        {"v2.|x", "v2.|x", 8, 8, 0},
    };
    for (const Case& c : cases) {
        std::vector<LineWord> words =
            setLine(QString::fromUtf8(c.read).replace(u'|', u' '), c.advance, c.markAdvance, c.spaceAdvance);
        joinNumbersBrokenAtTheirMarks({&words});
        EXPECT_EQ(textOf(words).toStdString(), c.meant) << c.read << " with breaks of " << c.spaceAdvance << " px";
    }
}

} // namespace stillwick::vision
