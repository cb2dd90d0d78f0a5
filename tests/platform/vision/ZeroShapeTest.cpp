// SPDX-License-Identifier: GPL-3.0-or-later
// A zero is told from the digits and signs its dot or slash makes it look
// like by the holes of its ink, in any font and at screen sizes.
#include "platform/vision/ZeroShape.h"

#include "platform/vision/LineNetwork.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace stillwick::vision {
namespace {

// One character drawn dark on light as a screen draws it, and its ink box.
struct DrawnGlyph {
    QImage grey;
    QRect ink;
};

DrawnGlyph drawnGlyph(const QString& family, int pixelSize, QChar character)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    DrawnGlyph glyph;
    glyph.grey = QImage(3 * pixelSize, 2 * pixelSize, QImage::Format_Grayscale8);
    glyph.grey.fill(255);
    QPainter painter(&glyph.grey);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(pixelSize, pixelSize / 2 + metrics.ascent()), QString(character));
    painter.end();
    for (int y = 0; y < glyph.grey.height(); ++y) {
        for (int x = 0; x < glyph.grey.width(); ++x) {
            if (isInk(glyph.grey.constScanLine(y)[x], 255))
                glyph.ink |= QRect(x, y, 1, 1);
        }
    }
    return glyph;
}

// A glyph drawn pixel by pixel: "#" ink, "." ground.
DrawnGlyph pixelGlyph(const std::vector<const char*>& rows)
{
    DrawnGlyph glyph;
    const int width = int(std::strlen(rows.front()));
    glyph.grey = QImage(width + 4, int(rows.size()) + 4, QImage::Format_Grayscale8);
    glyph.grey.fill(255);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < width; ++x) {
            if (rows[y][x] == '#')
                glyph.grey.setPixel(x + 2, int(y) + 2, qRgb(0, 0, 0));
        }
    }
    glyph.ink = QRect(2, 2, width, int(rows.size()));
    return glyph;
}

} // namespace

// Glyphs as a terminal draws them at its smallest sizes, where an "8" is a
// box with a bar across, no narrower at its waist: a bar can be a dot grown
// into a zero's sides as well, and such glyphs are taken for no zero, unless
// the bar stands out wider than the loops above and below it. A slash parts
// a zero's hole aslant, where an "8" has rows of ink between its loops.
TEST(ZeroShape, SmallGlyphsOfOneBoxAreToldByTheirHoles)
{
    struct Case {
        const char* what;
        std::vector<const char*> rows;
        bool zero;
    };
    const Case cases[] = {
        {"a slashed zero", {"####", "#..#", "#.##", "#.##", "##.#", "##.#", "#..#", "####"}, true},
        {"a dotted zero", {".###.", "#...#", "#...#", "#.#.#", "#...#", "#...#", ".###."}, true},
        {"an eight, or a zero whose dot spans it",
         {"####", "#..#", "#..#", "####", "#..#", "#..#", "#..#", "####"},
         false},
        {"a six", {"####", "#...", "#...", "####", "#..#", "#..#", "#..#", "####"}, false},
        {"a nine", {"####", "#..#", "#..#", "#..#", "####", "...#", "...#", "####"}, false},
        // As terminals draw them at 9 to 12 pixels a cell's height.
        {"a zero whose slash parts its hole with no row between the parts",
         {"#####", "##.##", "#..##", "#.###", "#.###", "###.#", "##..#", "##.##", "#####"},
         true},
        {"a zero whose dot stands out past its loops",
         {".####.", ".#..#.", ".#.##.", "######", "######", ".##.#.", ".#..#.", ".####."},
         true},
        {"a zero whose slash spans it between round loops",
         {".###.", ".#.##", "##.##", "#####", "###.#", ".#.##", ".###."},
         true},
        {"an eight of one box whose corners are round",
         {".##.", "#..#", "#..#", "####", "#..#", "#..#", ".##."},
         false},
        {"an eight pinched at its crossing",
         {".####.", ".#..#.", ".#..#.", ".####.", ".#.##.", "##..##", ".#..#.", ".####."},
         false},
        {"an eight whose top loop is its narrower",
         {".####", ".#.##", ".####", ".###.", ".#.##", "##..#", ".####"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DrawnGlyph glyph = pixelGlyph(c.rows);
        EXPECT_EQ(hasZeroShape(glyph.grey, glyph.ink, 255), c.zero);
    }
}

// Between the holes of a glyph with one hole above another, an "8" pinches
// to its waist; a zero whose dot has grown into its sides keeps them, and a
// slash parts its holes aslant with no row between them.
TEST(ZeroShape, TheWaistBetweenTwoHolesIsItsNarrowestRow)
{
    struct Case {
        const char* what;
        std::vector<const char*> rows;
        std::optional<int> waist;
    };
    const Case cases[] = {
        {"an eight", {".####.", ".#..#.", ".#..#.", ".####.", ".#.##.", "##..##", ".#..#.", ".####."}, 4},
        {"a zero whose dot spans it",
         {".####.", ".#..#.", ".#.##.", "######", "######", ".##.#.", ".#..#.", ".####."},
         6},
        {"a slashed zero",
         {"#####.", "##.##.", "#..###", "#.####", "#.####", "###.##", "##..##", "##.##.", "#####."},
         6},
        {"a ring", {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, std::nullopt},
        {"a six", {"####", "#...", "#...", "####", "#..#", "#..#", "#..#", "####"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DrawnGlyph glyph = pixelGlyph(c.rows);
        EXPECT_EQ(waistOf(glyph.grey, glyph.ink, 255), c.waist);
    }
}

// Across families (a zero dotted, slashed, barred or plain) and sizes, a
// zero has a zero's shape and no other digit ever has: at the
// smallest sizes the dot of some zeros grows into their sides, and they
// are left alone then, as they look like the "8" beside them.
TEST(ZeroShape, ZerosAndTheirLookAlikesAreToldApartInAnyFamily)
{
    struct Family {
        const char* name;
        int zerosFrom; // the size from which its zeros are told
    };
    const Family families[] = {
        {"Hermit", 9},
        {"Anonymous Pro", 9},
        {"DejaVu Sans Mono", 14},
        {"Fantasque Sans Mono", 11},
        {"FreeMono", 8},
        {"JetBrains Mono", 12},
        {"Go Mono", 9},
        {"IBM 3270", 8},
        {"League Mono", 10},
        {"mononoki", 10},
        {"Fira Code", 10},
        {"Hack", 14},
        // Its zero's hole is too small for the stroke around it to tell.
        {"Courier Prime", 99},
    };
    for (const Family& family : families) {
        for (int size = 6; size <= 22; ++size) {
            for (const QChar c : QStringLiteral("0123456789")) {
                SCOPED_TRACE(QStringLiteral("%1 %2 px \"%3\"")
                                 .arg(QString::fromLatin1(family.name))
                                 .arg(size)
                                 .arg(c)
                                 .toStdString());
                const DrawnGlyph glyph = drawnGlyph(QString::fromLatin1(family.name), size, c);
                const bool zero = hasZeroShape(glyph.grey, glyph.ink, 255);
                if (c != u'0') {
                    EXPECT_FALSE(zero);
                } else if (size >= family.zerosFrom) {
                    EXPECT_TRUE(zero);
                }
            }
        }
    }
}

// Light text on a dark ground, and a glyph cut to a box with no room for a
// hole, are read the same way.
TEST(ZeroShape, TheGroundIsTheLinesAndATinyGlyphHasNoShape)
{
    DrawnGlyph glyph = drawnGlyph(QStringLiteral("Hermit"), 16, u'0');
    EXPECT_TRUE(hasZeroShape(glyph.grey, glyph.ink, 255));
    glyph.grey.invertPixels();
    EXPECT_TRUE(hasZeroShape(glyph.grey, glyph.ink, 0));
    EXPECT_FALSE(hasZeroShape(glyph.grey, QRect(glyph.ink.topLeft(), QSize(2, 4)), 0));
}

} // namespace stillwick::vision
