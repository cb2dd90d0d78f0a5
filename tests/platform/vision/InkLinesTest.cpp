// SPDX-License-Identifier: GPL-3.0-or-later
// How the boxes a page layout gives are cut into the rows of text they hold.
#include "platform/vision/InkLines.h"
#include "platform/vision/LineNetwork.h"
#include "platform/vision/TesseractText.h"
#include "platform/vision/VisionRequests.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace stillwick::vision {

namespace {

// Rows of text in a monospaced font, set as a terminal sets them: each row
// as tall as the font's ink from the top of its tallest letters to the foot
// of its descenders, so that a descender of one row reaches the row above
// the letters of the next.
struct SetRows {
    QImage grey;
    std::vector<std::pair<int, int>> rows; // first and last row of each line's ink
    QRect box; // around all of them
};

// The first and the last row of `grey` holding ink against its corner's value.
std::pair<int, int> inkRowsOfImage(const QImage& grey)
{
    const int ground = grey.constScanLine(0)[0];
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (isInk(row[x], ground)) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return {top, bottom};
}

// `rows` in a monospaced font, the first on `baseline`, each `pitch` pixels
// under the one before.
QImage rowsDrawn(const QStringList& rows, int pixels, bool lightOnDark, QSize size, int baseline, int pitch)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(lightOnDark ? QColor(20, 22, 26) : QColor(250, 250, 248));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(lightOnDark ? QColor(225, 225, 220) : QColor(25, 25, 25));
    for (qsizetype i = 0; i < rows.size(); ++i)
        painter.drawText(QPoint(10, baseline + int(i) * pitch), rows[i]);
    painter.end();
    return image;
}

QImage lineDrawnAlone(const QString& text, int pixels, bool lightOnDark, int width, int height, int baseline)
{
    return rowsDrawn({text}, pixels, lightOnDark, QSize(width, height), baseline, 0)
        .convertToFormat(QImage::Format_Grayscale8);
}

// `lines` drawn one under the other, a row of the font's ink apart.
SetRows rowsSetClose(const QStringList& lines, int pixels, bool lightOnDark)
{
    const int width = 40 + pixels * 40;
    const int lineHeight = 3 * pixels;
    const int ground = lightOnDark ? 20 : 250;
    const auto [fontTop, fontBottom] = inkRowsOfImage(
        lineDrawnAlone(QStringLiteral("Hbdfghjklpqy|"), pixels, lightOnDark, width, lineHeight, 2 * pixels));
    const int pitch = fontBottom - fontTop + 1;
    SetRows drawn;
    drawn.grey = QImage(width, pitch * int(lines.size()) + 20, QImage::Format_Grayscale8);
    drawn.grey.fill(ground);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QImage alone = lineDrawnAlone(lines[i], pixels, lightOnDark, width, lineHeight, 2 * pixels);
        const auto [top, bottom] = inkRowsOfImage(alone);
        const int shift = 10 + int(i) * pitch - fontTop;
        for (int y = top; y <= bottom; ++y) {
            const uchar* from = alone.constScanLine(y);
            uchar* to = drawn.grey.scanLine(y + shift);
            for (int x = 0; x < width; ++x) {
                if (isInk(from[x], ground))
                    to[x] = from[x];
            }
        }
        drawn.rows.emplace_back(top + shift, bottom + shift);
    }
    drawn.box = QRect(QPoint(5, drawn.rows.front().first), QPoint(width - 5, drawn.rows.back().second));
    return drawn;
}

// The rows of a table as a shell prints them, cells two blanks apart or more.
QStringList tableRows()
{
    return {QStringLiteral("python3  3  2530  306.52  running"), QStringLiteral("bash     6     0  219.85  ok"),
            QStringLiteral("alpha    4  2030  973.41  waiting"), QStringLiteral("sshd     5   172  378.04  running")};
}

} // namespace

// Rows of a terminal set close together (a descender of one row on the row
// above the letters of the next) that the layout gave as one box: each row
// comes out alone, within a row of where its ink is, at the sizes a screen
// shows, either way round.
TEST(InkLines, RowsSetCloseTogetherAreCutApart)
{
    const QStringList table = tableRows();
    for (const int pixels : {8, 9, 12, 20}) {
        for (const bool lightOnDark : {false, true}) {
            for (const qsizetype count : {2, 4}) {
                const SetRows drawn = rowsSetClose(table.mid(0, count), pixels, lightOnDark);
                SCOPED_TRACE(std::to_string(pixels) + " px, " + std::to_string(count) + " rows"
                             + (lightOnDark ? ", light on dark" : ""));
                const std::vector<QRect> rows = stackedRows(drawn.grey, drawn.box);
                ASSERT_EQ(rows.size(), drawn.rows.size());
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    EXPECT_NEAR(rows[i].top(), drawn.rows[i].first, 1) << "row " << i;
                    EXPECT_NEAR(rows[i].bottom(), drawn.rows[i].second, 1) << "row " << i;
                }
            }
        }
    }
}

// One line is one row, however its strokes lie: the bars of capitals and
// of signs stand over rows crossing few strokes, as do the marks above
// letters and the tails below them.
TEST(InkLines, ALineIsOneRowWhateverItsStrokes)
{
    const QStringList lines = {QStringLiteral("EEEE FFFF ZZZZ"),        QStringLiteral("a == b; c = d"),
                               QStringLiteral("Äpfel, Öl und Übermut"), QStringLiteral("jig gyp quay"),
                               QStringLiteral("--- === ___"),           QStringLiteral("x₁ = ¼ y²")};
    for (const int pixels : {9, 14, 24}) {
        for (const QString& text : lines) {
            const SetRows drawn = rowsSetClose({text}, pixels, false);
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(pixels) + " px");
            const QRect box = drawn.box.adjusted(0, -3, 0, 3);
            EXPECT_EQ(stackedRows(drawn.grey, box), std::vector<QRect>{box});
        }
    }
}

// A box that took in the edge of a window running down past the text, and
// the blank above the first row and below the last, gives each row at its
// ink: the edge crosses no row of text, and the blank it spans belongs to
// none (a first row as tall as the blank above it is no row like the
// others, and the same row found alone was read twice). A box of one row
// (the last row of a table, a cursor's block erased under it) is that row:
// a box so much taller than the row was taken for no line, and the words
// of the row that the layout passed over were lost.
TEST(InkLines, RowsBesideAnEdgeEndAtTheirInk)
{
    const std::vector<QStringList> screens = {{QStringLiteral("def total(items, rate=0.20):"),
                                               QStringLiteral("    result = 0"),
                                               QStringLiteral("    return round(result, 2)")},
                                              {QStringLiteral("18:45  cron  260.69  /srv/www  3")}};
    for (const int pixels : {8, 10, 14}) {
        for (const bool lightOnDark : {false, true}) {
            for (const QStringList& lines : screens) {
                SCOPED_TRACE(std::to_string(pixels) + " px, " + std::to_string(lines.size()) + " rows"
                             + (lightOnDark ? ", light on dark" : ""));
                const int pitch = pixels + pixels / 2;
                const QSize size(40 + pixels * 20, 3 * pitch + 4 * pixels);
                QImage grey = rowsDrawn(lines, pixels, lightOnDark, size, 2 * pixels + pixels, pitch)
                                  .convertToFormat(QImage::Format_Grayscale8);
                std::vector<std::pair<int, int>> drawn;
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    QStringList one(lines.size());
                    one[i] = lines[i];
                    drawn.push_back(inkRowsOfImage(rowsDrawn(one, pixels, lightOnDark, size, 2 * pixels + pixels, pitch)
                                                       .convertToFormat(QImage::Format_Grayscale8)));
                }
                // The edge: one column of a value between ink and ground, top to
                // bottom.
                for (int y = 0; y < grey.height(); ++y)
                    grey.scanLine(y)[3] = uchar(lightOnDark ? 90 : 160);
                const std::vector<QRect> rows = stackedRows(grey, QRect(2, 0, grey.width() - 6, grey.height()));
                ASSERT_EQ(rows.size(), drawn.size());
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    EXPECT_NEAR(rows[i].top(), drawn[i].first, 1) << "row " << i;
                    EXPECT_NEAR(rows[i].bottom(), drawn[i].second, 1) << "row " << i;
                }
            }
        }
    }
}

// A box the layout began inside the row above, through the feet of its
// descenders with a blank row under them, holds the row under them alone:
// read with those feet, "result += qty" came back "result+=  qty".
TEST(InkLines, TheFeetOfTheRowAboveAreNoPartOfARow)
{
    const QString above = QStringLiteral("jig gyp quay");
    const QString row = QStringLiteral("result += qty * price");
    for (const int pixels : {10, 13, 16}) {
        for (const bool lightOnDark : {false, true}) {
            SCOPED_TRACE(std::to_string(pixels) + " px" + (lightOnDark ? ", light on dark" : ""));
            const int pitch = pixels + pixels / 2 + 2;
            const QSize size(40 + pixels * 16, 2 * pitch + 3 * pixels);
            const auto drawn = [&](const QStringList& rows) {
                return rowsDrawn(rows, pixels, lightOnDark, size, 2 * pixels, pitch)
                    .convertToFormat(QImage::Format_Grayscale8);
            };
            const QImage grey = drawn({above, row});
            const auto [aboveTop, aboveBottom] = inkRowsOfImage(drawn({above}));
            const auto [rowTop, rowBottom] = inkRowsOfImage(drawn({QString(), row}));
            ASSERT_LT(aboveBottom + 1, rowTop); // a blank row between them
            const QRect box(QPoint(5, aboveBottom - 1), QPoint(grey.width() - 5, rowBottom + 1));
            const std::vector<QRect> rows = stackedRows(grey, box);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_NEAR(rows[0].top(), rowTop, 1);
            EXPECT_NEAR(rows[0].bottom(), rowBottom, 1);
        }
    }
}

// The boxes a layout gives rows set close together overlap (one box holding
// a row and the upper part of the next, another that row whole): each row
// comes out once.
TEST(InkLines, RowsTwoBoxesHoldInPartAreOneRow)
{
    const SetRows drawn =
        rowsSetClose({QStringLiteral("omega    7    22   76.68  0"), QStringLiteral("sierra   3    34    3.35  4"),
                      QStringLiteral("Xorg     5    76  382.19  2")},
                     10, true);
    const auto span = [&](std::size_t first, std::size_t last) {
        return QRect(QPoint(drawn.box.left(), drawn.rows[first].first),
                     QPoint(drawn.box.right(), drawn.rows[last].second));
    };
    const int middle = (drawn.rows[1].first + drawn.rows[1].second) / 2;
    const std::vector<QRect> layout = {span(0, 1), span(1, 1),
                                       QRect(QPoint(drawn.box.left(), middle), span(2, 2).bottomRight())};
    const std::vector<QRect> rows = textRows(drawn.grey, layout);
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::pair<int, int>> found;
    for (const QRect& row : rows)
        found.emplace_back(row.top(), row.bottom());
    std::sort(found.begin(), found.end());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(found[i].first, drawn.rows[i].first, 1) << "row " << i;
        EXPECT_NEAR(found[i].second, drawn.rows[i].second, 1) << "row " << i;
    }
}

// Short lines one above another at one pitch (a narrow column) make a stack,
// each line standing in the same rows of its cell: from the highest ink of
// any line (a capital's top) to the lowest (a descender), at its place in
// the pitch. Lines that keep to no pitch, stand side by side or are long
// make none.
TEST(InkLines, ShortLinesAtOnePitchMakeAStack)
{
    struct Case {
        const char* name;
        std::vector<QRect> boxes;
        std::vector<std::vector<std::size_t>> stacks; // the lines of each stack found
        std::vector<QRect> rows; // of the first stack
    };
    const Case cases[] = {
        {"numbers set to the right under a heading",
         {QRect(20, 10, 6, 8), QRect(14, 23, 12, 8), QRect(20, 36, 6, 8), QRect(8, 49, 18, 8)},
         {{0, 1, 2, 3}},
         {QRect(20, 10, 6, 8), QRect(14, 23, 12, 8), QRect(20, 36, 6, 8), QRect(8, 49, 18, 8)}},
        {"words of one pitch under a capital, lower-case and with a descender",
         {QRect(40, 100, 20, 9), QRect(40, 117, 20, 6), QRect(40, 131, 20, 8), QRect(40, 142, 20, 9)},
         {{0, 1, 2, 3}},
         {QRect(40, 100, 20, 11), QRect(40, 114, 20, 11), QRect(40, 128, 20, 11), QRect(40, 142, 20, 11)}},
        {"lines of other sizes", {QRect(10, 10, 20, 8), QRect(10, 24, 20, 14)}, {}, {}},
        {"two lines on one row under a third",
         {QRect(10, 10, 10, 8), QRect(10, 24, 10, 8), QRect(12, 26, 10, 8)},
         {},
         {}},
        {"long lines", {QRect(10, 10, 120, 8), QRect(10, 23, 120, 8), QRect(10, 36, 120, 8)}, {}, {}},
        {"a line alone", {QRect(10, 10, 20, 8)}, {}, {}},
        {"lines side by side, not above one another", {QRect(10, 10, 20, 8), QRect(60, 10, 20, 8)}, {}, {}},
        {"two columns, each its own stack",
         {QRect(10, 10, 8, 8), QRect(80, 10, 16, 8), QRect(10, 23, 8, 8), QRect(80, 23, 16, 8)},
         {{0, 2}, {1, 3}},
         {QRect(10, 10, 8, 8), QRect(10, 23, 8, 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LineStack> stacks = stacksOfShortLines(c.boxes);
        std::vector<std::vector<std::size_t>> found;
        for (const LineStack& stack : stacks)
            found.push_back(stack.lines);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.stacks);
        if (!c.rows.empty() && !stacks.empty()) {
            const auto first = std::min_element(
                stacks.begin(), stacks.end(), [](const LineStack& a, const LineStack& b) { return a.lines < b.lines; });
            EXPECT_EQ(first->rows, c.rows);
        }
    }
}

// The index's reading of rows set close together: each row comes out with
// its words, where the layout took two rows for one line and the reading
// of that line gave words of neither.
TEST(InkLines, TheIndexReadsEachOfRowsSetCloseTogether)
{
    const QStringList table = tableRows();
    for (const int pixels : {9, 10, 12, 16}) {
        for (const bool lightOnDark : {false, true}) {
            const SetRows drawn = rowsSetClose(table, pixels, lightOnDark);
            SCOPED_TRACE(std::to_string(pixels) + " px" + (lightOnDark ? ", light on dark" : ""));
            QStringList read;
            for (const RecognizedTextObservation& piece : readText(drawn.grey, false, 1, LineFinding::inkRuns))
                read << piece.candidates.at(0).string;
            EXPECT_EQ(read.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts).size(),
                      table.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts).size())
                << read.join(QLatin1Char('|')).toStdString();
        }
    }
}

// The index's reading of a table whose columns stand several blanks apart:
// the line network sees characters on the ground between two cells (a "#"
// or a "=" before the next cell's word), which are not kept.
TEST(InkLines, TheIndexReadsNothingOnTheGroundBetweenCells)
{
    const QStringList table = {
        QStringLiteral("Path        Use%   Qty   Time   Name"), QStringLiteral("/boot/efi    16%     0  22:01   sshd"),
        QStringLiteral("/boot/efi    66%   256  09:17   lima"), QStringLiteral("/opt/app     21%   155  08:07   bash"),
        QStringLiteral("./build      36%  1170  18:56   alpha")};
    const QStringList drawn = table.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A word read with marks before or after it that are no part of it.
    const auto withStrays = [&](const QString& word) {
        if (drawn.contains(word))
            return false;
        qsizetype first = 0;
        qsizetype end = word.size();
        while (first < end && !word[first].isLetterOrNumber())
            ++first;
        while (end > first && !word[end - 1].isLetterOrNumber())
            --end;
        return end > first && drawn.contains(word.mid(first, end - first));
    };
    for (const int pixels : {9, 10, 12, 13, 14, 16}) {
        for (const bool lightOnDark : {false, true}) {
            const int pitch = pixels * 3 / 2;
            const QImage image = rowsDrawn(table, pixels, lightOnDark,
                                           QSize(40 + pixels * 30, pitch * int(table.size()) + 20), 10 + pixels, pitch);
            QStringList read;
            for (const RecognizedTextObservation& piece : readText(image, false, 1, LineFinding::inkRuns))
                read << piece.candidates.at(0).string.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            SCOPED_TRACE(std::to_string(pixels) + " px" + (lightOnDark ? ", light on dark" : ""));
            EXPECT_LE(read.size(), drawn.size()) << read.join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(std::any_of(read.begin(), read.end(), withStrays))
                << read.join(QLatin1Char('|')).toStdString();
        }
    }
}

// A row cut out of a screen at its ink, the image's edges on its letters
// (a selection of one row of a terminal): the index and text capture read
// it as they read the row with ground around it, at every size and either
// way round.
TEST(InkLines, ARowCutAtItsInkIsReadAsWithGroundAroundIt)
{
    const QStringList rows = {
        QStringLiteral("vega  33.14  11:31:25  2020-08-25  0"), QStringLiteral("sshd  9  0  0.59  sleeping"),
        QStringLiteral("omega  1  4  41.34  failed"), QStringLiteral("python3  3  2530  306.52  running")};
    struct Reader {
        const char* name;
        bool languageCorrection;
        LineFinding finding;
    };
    const Reader readers[] = {{"index", false, LineFinding::inkRuns}, {"text capture", true, LineFinding::columns}};
    for (const Reader& reader : readers) {
        for (const int pixels : {9, 11, 13, 16, 20}) {
            for (const bool lightOnDark : {false, true}) {
                for (const QString& row : rows) {
                    const int height = 3 * pixels;
                    const QImage alone = lineDrawnAlone(row, pixels, lightOnDark, 40 + 30 * pixels, height, 2 * pixels);
                    const auto [top, bottom] = inkRowsOfImage(alone);
                    const QImage cut = alone.copy(0, top, alone.width(), bottom - top + 1);
                    SCOPED_TRACE(std::string(reader.name) + ": " + row.toStdString() + " at " + std::to_string(pixels)
                                 + " px" + (lightOnDark ? ", light on dark" : ""));
                    const auto reading = [&](const QImage& image) {
                        QStringList read;
                        for (const RecognizedTextObservation& piece :
                             readText(image, reader.languageCorrection, 1, reader.finding))
                            read << piece.candidates.at(0).string;
                        return read.join(QLatin1Char(' ')).simplified().toStdString();
                    };
                    EXPECT_EQ(reading(cut), reading(alone));
                }
            }
        }
    }
}

} // namespace stillwick::vision
