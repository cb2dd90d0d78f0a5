// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TextFormat.h"
#include "text/TextRecognizer.h"
#include "platform/vision/VisionRequests.h"

#include "support/BuildPaths.h"
#include "support/DrawnScreens.h"
#include "support/TextImages.h"
#include "support/ResidentMemory.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace stillwick;
using testing::ElementsAre;
using TextRecognizer::TextLine;

namespace {

// A piece at (x, midY) of the given height and width, bottom-left space.
TextLine recognized(const char* text, double x, double midY, double height = 0.02, double width = 0.1)
{
    return {QString::fromUtf8(text), QRectF(x, midY - height / 2, width, height)};
}

QStringList wordsOf(const QString& text)
{
    QStringList words;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        words << word;
    return words;
}

// Expects every one of `words` among the words of `text`, as many times as
// it is listed.
void expectWordsRead(const QString& text, const std::vector<const char*>& words)
{
    const QStringList read = wordsOf(text);
    for (const char* word : words) {
        const auto times = std::count(words.begin(), words.end(), std::string_view(word));
        EXPECT_GE(read.count(QString::fromUtf8(word)), times) << word << " in:\n" << text.toStdString();
    }
}

// A picture's text as text capture (with language correction) or the
// history's index reads it.
QString readAs(const QImage& image, bool tiled)
{
    return tiled ? QCoro::waitFor(TextRecognizer::recognizeTiled(image))
                 : TextRecognizer::recognizeNow(image, true).text;
}

QStringList rowTexts(const std::vector<std::vector<TextLine>>& rows)
{
    QStringList out;
    for (const auto& row : rows) {
        QStringList texts;
        for (const auto& p : row)
            texts << p.text;
        out << texts.join(QLatin1Char('|'));
    }
    return out;
}

// A table's column selected alone: the cells under `heading`, the heading
// first, and the picture of the column with a character cell either side;
// no cells where the table has no such column.
struct SelectedColumn {
    QStringList cells;
    QImage area;
};

SelectedColumn selectColumn(const test::TerminalTable& table, const char* heading)
{
    const qsizetype column = table.text.front().indexOf(QString::fromLatin1(heading));
    if (column < 0)
        return {};
    SelectedColumn selected;
    for (const QStringList& row : table.text)
        selected.cells << row[column];
    selected.area = table.image.copy(table.columns[std::size_t(column)]);
    return selected;
}

// A column of a drawn terminal table read alone.
struct ColumnCase {
    const char* family;
    int pixels;
    bool lightOnDark;
    int variant;
    const char* heading; // of the column read
};

} // namespace

struct GroupingCase {
    const char* name;
    std::vector<TextLine> pieces;
    QString joined;
};

class LineGrouping : public testing::TestWithParam<GroupingCase> {};

TEST_P(LineGrouping, JoinsPiecesIntoLines)
{
    EXPECT_EQ(TextRecognizer::joinLines(GetParam().pieces), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, LineGrouping,
    testing::Values(
        GroupingCase{"NoPieces", {}, QString()},
        // Right-hand piece recognised first: the line still reads left to right.
        GroupingCase{"OrderedByMinX",
                     {recognized("world", 0.5, 0.5), recognized("hello", 0.1, 0.5)},
                     QStringLiteral("hello world")},
        // Exactly half the smaller height apart: not strictly less, so two lines.
        GroupingCase{"HalfHeightApartSplits",
                     {recognized("upper", 0.1, 0.5), recognized("lower", 0.3, 0.49)},
                     QStringLiteral("upper\nlower")},
        GroupingCase{"JustUnderHalfHeightJoins",
                     {recognized("a", 0.1, 0.5), recognized("b", 0.3, 0.4901)},
                     QStringLiteral("a b")},
        // A slanted line: the third piece is near the second but compared
        // with the first, so it starts a line of its own.
        GroupingCase{"ComparedWithFirstPiece",
                     {recognized("one", 0.1, 0.500), recognized("two", 0.3, 0.4925), recognized("three", 0.5, 0.485)},
                     QStringLiteral("one two\nthree")},
        // The smaller of the two heights decides.
        GroupingCase{"SmallerHeightDecides",
                     {recognized("big", 0.1, 0.5, 0.1), recognized("small", 0.3, 0.485, 0.02)},
                     QStringLiteral("big\nsmall")},
        GroupingCase{"TopLineFirst",
                     {recognized("bottom", 0.1, 0.1), recognized("top", 0.1, 0.9)},
                     QStringLiteral("top\nbottom")},
        // Empty pieces take part in the joined text.
        GroupingCase{"EmptyPiecesKept", {recognized("", 0.1, 0.5), recognized("x", 0.3, 0.5)}, QStringLiteral(" x")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayout, RowsDropEmptyPiecesAndNeverReturnAnEmptyRow)
{
    const std::vector<TextLine> pieces = {recognized("", 0.1, 0.9), recognized("b", 0.4, 0.5),
                                          recognized("a", 0.1, 0.5), recognized("", 0.5, 0.1)};
    EXPECT_THAT(rowTexts(TextFormats::rows(pieces)), ElementsAre(QStringLiteral("a|b")));
    EXPECT_TRUE(TextFormats::rows({}).empty());
}

TEST(TextLayout, CharacterWidthIsTheUpperMedianOfLongerPieces)
{
    // All single characters (one of them a combined accent): the fallback.
    EXPECT_DOUBLE_EQ(TextFormats::characterWidth({recognized("a", 0, 0.5, 0.02, 0.5), recognized("e\u0301", 0, 0.3)}),
                     0.01);
    EXPECT_DOUBLE_EQ(TextFormats::characterWidth({}), 0.01);
    // 0.02 and 0.04 per character: the upper of the two.
    EXPECT_DOUBLE_EQ(
        TextFormats::characterWidth({recognized("ab", 0, 0.5, 0.02, 0.04), recognized("abcd", 0, 0.3, 0.02, 0.16)}),
        0.04);
    // Never below 0.0001.
    EXPECT_DOUBLE_EQ(TextFormats::characterWidth({recognized("abc", 0, 0.5, 0.02, 0.0)}), 0.0001);
    EXPECT_EQ(median({}), std::nullopt);
    EXPECT_EQ(median({3, 1, 2}), 2.0);
}

struct TileCase {
    int width;
    int height;
    std::vector<QRect> tiles;
};

class Tiles : public testing::TestWithParam<TileCase> {};

TEST_P(Tiles, CutTallImagesIntoOverlappingFullWidthTiles)
{
    EXPECT_EQ(textTiles(GetParam().width, GetParam().height), GetParam().tiles);
}

INSTANTIATE_TEST_SUITE_P(Layout, Tiles,
                         testing::Values(TileCase{1000, 2000, {QRect(0, 0, 1000, 2000)}},
                                         TileCase{1000, 2001, {QRect(0, 0, 1000, 2000), QRect(0, 1800, 1000, 201)}},
                                         TileCase{3000,
                                                  9000,
                                                  {QRect(0, 0, 3000, 3000), QRect(0, 2700, 3000, 3000),
                                                   QRect(0, 5400, 3000, 3000), QRect(0, 8100, 3000, 900)}},
                                         // The last tile ends exactly at the bottom: no sliver after it.
                                         TileCase{1000, 3800, {QRect(0, 0, 1000, 2000), QRect(0, 1800, 1000, 2000)}},
                                         TileCase{0, 500, {}}, TileCase{500, 0, {}}, TileCase{-1, 10, {}}),
                         [](const auto& info) {
                             // The image size, as "3000By9000" ("Minus1By10" for a negative side).
                             auto side = [](int value) {
                                 return (value < 0 ? "Minus" : "") + std::to_string(std::abs(value));
                             };
                             return side(info.param.width) + "By" + side(info.param.height);
                         });

// An interface's panes side by side (a sidebar of places, a document of
// numbered lines, a code pane) are columns, not one table: read as a table,
// lines ran across the panes and came back garbled ("CER The oarery apa"),
// with the sidebar's places and the lines' numbers lost.
TEST(TextRecognition, PanesSideBySideAreNotReadAcrossAsATable)
{
    const QStringList places = {QStringLiteral("Documents"), QStringLiteral("Downloads"), QStringLiteral("Pictures"),
                                QStringLiteral("Music"),     QStringLiteral("Projects"),  QStringLiteral("Travel"),
                                QStringLiteral("Receipts"),  QStringLiteral("Archive"),   QStringLiteral("Trash")};
    for (const int variant : {11, 12, 13, 14}) {
        const test::DrawnScreen screen = test::desktopScreen(1920, 1080, 1, variant);
        const QStringList words = wordsOf(TextRecognizer::recognizeNow(screen.image, true).text);
        QStringList missed;
        for (const QString& place : places) {
            if (!words.contains(place))
                missed << place;
        }
        // The document's lines are numbered from 40 times the variant on.
        for (int line = 1; line <= 20; ++line) {
            const QString number = QStringLiteral("%1.").arg(line + 40 * variant);
            if (!words.contains(number))
                missed << number;
        }
        EXPECT_TRUE(missed.isEmpty()) << "screen " << variant << " missed: " << missed.join(u' ').toStdString();
    }
}

TEST(TextRecognition, ReadsInterfaceTextAndKeepsTheCodeIndentation)
{
    const QImage image = test::renderUiScreenshot();
    test::saveArtifact(image, QStringLiteral("text-recognizer-ui"));
    const auto result = QCoro::waitFor(TextRecognizer::recognize(image, true));

    const QStringList words = wordsOf(result.text);
    for (const char* expected : {"Quarterly", "report", "Export", "Share", "Documents", "Downloads", "review",
                                 "finance", "team.", "def", "total(items):", "return", "item.price"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << " not in:\n"
                                                                 << result.text.toStdString();
    EXPECT_TRUE(result.codes.isEmpty());
    EXPECT_EQ(result.text, TextRecognizer::joinLines(result.pieces));

    // The code block: the first piece of each code line, left edge in
    // character widths from the "def" line.
    std::vector<TextLine> code;
    for (const auto& p : result.pieces) {
        // The code block sits between 270 and 950 px across, 240 and 390 px down.
        const double top = 1 - (p.box.y() + p.box.height());
        if (p.box.x() > 250.0 / 1200 && p.box.x() < 950.0 / 1200 && top > 240.0 / 760 && top < 390.0 / 760)
            code.push_back(p);
    }
    const auto rows = TextFormats::rows(code);
    ASSERT_EQ(rows.size(), 5u) << rowTexts(rows).join(QLatin1Char('\n')).toStdString();
    const double width = TextFormats::characterWidth(code);
    const double left = rows[0].front().box.x();
    std::vector<long> indents;
    for (const auto& row : rows)
        indents.push_back(std::lround((row.front().box.x() - left) / width));
    EXPECT_THAT(indents, ElementsAre(0, 4, 4, 8, 4));
}

TEST(TextRecognition, ReadsLightTextOnADarkInterfaceAndWithoutCorrection)
{
    QImage image = test::renderUiScreenshot(QStringLiteral("Night mode"), 2);
    image.invertPixels();
    const auto corrected = QCoro::waitFor(TextRecognizer::recognize(image, true));
    const auto exact = QCoro::waitFor(TextRecognizer::recognize(image, false));
    for (const auto* result : {&corrected, &exact}) {
        const QStringList words = wordsOf(result->text);
        for (const char* expected : {"Night", "mode", "Export", "finance", "total(items):"})
            EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << " not in:\n"
                                                                     << result->text.toStdString();
    }
}

TEST(TextRecognition, ReadsLightTextOnADarkPanelOfALightScreen)
{
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(QColor(248, 248, 248));
    QPainter painter(&image);
    test::usePrintFont(painter, 16, QColor(30, 30, 30));
    painter.drawText(QPoint(30, 50), QStringLiteral("Inbox"));
    painter.fillRect(QRect(0, 80, 900, 40), QColor(38, 90, 200)); // the selected row
    painter.setPen(Qt::white);
    painter.drawText(QPoint(30, 106), QStringLiteral("Flight confirmation for Tuesday"));
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(QPoint(30, 166), QStringLiteral("Weekly newsletter"));
    painter.end();

    const auto result = QCoro::waitFor(TextRecognizer::recognize(image, true));
    const QStringList words = wordsOf(result.text);
    for (const char* expected : {"Inbox", "Flight", "confirmation", "Tuesday", "Weekly", "newsletter"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << " not in:\n"
                                                                 << result.text.toStdString();
}

// A terminal's table selected with part of its window's title, whose
// letters the selection cuts at their top: the "t" of the title shows
// neither the top of its stem nor its crossbar, which does not make it an
// "i" (real xterm, mononoki at 10 points, dark on light).
TEST(TextRecognition, ALetterCutAtThePicturesTopKeepsItsReading)
{
    const QImage grab(test::sourcePath("tests/fixtures/terminal-table-title-cut.png"));
    ASSERT_FALSE(grab.isNull());
    const QString text = QCoro::waitFor(TextRecognizer::recognizeTiled(grab));
    // The title is "stillwick-xterm-…": its first letter, cut as well, may
    // be read as either case.
    EXPECT_TRUE(text.contains(QStringLiteral("stillwick"), Qt::CaseInsensitive)) << text.toStdString();
}

// Film grain above a caption on a speckled ground (a grainy photograph, a
// scanned page): the layout takes the grain for lines of text, and those
// lines, made of thousands of specks, are not read (each took seconds). A
// line of text on a ground with specks in it is still a line of text.
TEST(TextRecognition, ACaptionOnASpeckledGroundBelowFilmGrainIsRead)
{
    QImage image(900, 360, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 245));
    quint32 seed = 7;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint value = next();
            if (y < 200)
                row[x] = qRgb(int(value), int(value), int(value)); // the grain
            else if (value < 8)
                row[x] = qRgb(170, 170, 170); // specks, one pixel in 32
        }
    }
    QPainter painter(&image);
    test::usePrintFont(painter, 22, QColor(20, 20, 20));
    painter.drawText(QPoint(40, 280), QStringLiteral("Harbour lights at dusk, October 1987"));
    painter.end();

    const QStringList expected = {QStringLiteral("Harbour"), QStringLiteral("lights"), QStringLiteral("dusk,"),
                                  QStringLiteral("October"), QStringLiteral("1987")};
    for (const bool tiled : {false, true}) {
        const QString text = readAs(image, tiled);
        const QStringList words = wordsOf(text);
        for (const QString& word : expected)
            EXPECT_TRUE(words.contains(word)) << (tiled ? "index: " : "capture: ") << word.toStdString() << " not in:\n"
                                              << text.toStdString();
    }
}

// Film grain (noise with no text in it, as a grainy photograph or a still of
// a video shows): the layout takes bands of it for lines of text, and what
// reading them gives is stray characters. Nothing is read off it, by either
// reader.
TEST(TextRecognition, FilmGrainGivesNoText)
{
    for (const quint32 salt : {1u, 2u, 3u}) {
        QImage grain(960, 540, QImage::Format_Grayscale8);
        quint32 seed = 2654435761u * salt;
        for (int y = 0; y < grain.height(); ++y) {
            uchar* row = grain.scanLine(y);
            for (int x = 0; x < grain.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = uchar(seed >> 24);
            }
        }
        SCOPED_TRACE("grain " + std::to_string(salt));
        EXPECT_EQ(TextRecognizer::recognizeNow(grain, true).text.toStdString(), "");
        EXPECT_EQ(QCoro::waitFor(TextRecognizer::recognizeTiled(grain)).toStdString(), "");
    }
}

TEST(TextRecognition, AnImageWithoutTextOrCodesGivesNothing)
{
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    const auto result = QCoro::waitFor(TextRecognizer::recognize(image, true));
    EXPECT_EQ(result, TextRecognizer::Result());
}

TEST(TextRecognition, TwoCopiesOfOneQrCodeGiveItsPayloadOnce)
{
    const QString payload = QStringLiteral("https://example.org/stillwick?ticket=42");
    const QImage code = test::makeQrCode(payload, 220);
    QImage image(900, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(60, 80, code);
    painter.drawImage(560, 80, code);
    painter.end();
    test::saveArtifact(image, QStringLiteral("text-recognizer-two-qr"));

    const auto result = QCoro::waitFor(TextRecognizer::recognize(image, true));
    EXPECT_THAT(result.codes, ElementsAre(payload));
}

TEST(TextRecognition, TiledReadingOfATallImageReadsEveryTileWithItsCodes)
{
    // 600 × 4000: tiles at 0, 1800 and 3600; words near the top and the
    // bottom (in the last tile), and a code in the second tile only.
    QImage image(600, 4000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    test::usePrintFont(painter, 28, Qt::black);
    painter.drawText(QPoint(40, 100), QStringLiteral("Beginning of the page"));
    painter.drawText(QPoint(40, 3900), QStringLiteral("Closing remarks"));
    painter.drawImage(150, 3300, test::makeQrCode(QStringLiteral("tile-two"), 240));
    painter.end();

    const QString text = QCoro::waitFor(TextRecognizer::recognizeTiled(image));
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), QStringLiteral("Beginning of the page"));
    EXPECT_EQ(lines.back(), QStringLiteral("Closing remarks")) << text.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("tile-two")), 1) << text.toStdString();

    EXPECT_EQ(QCoro::waitFor(TextRecognizer::recognizeTiled(QImage())), QString());
}

TEST(TextRecognition, TheBackgroundReadingFindsTheWordsOfAnInterface)
{
    // The indexer reads on one low-priority thread and finds lines by their
    // ink, a text capture on every core by blocks and columns: the same
    // words either way.
    const QImage image = test::renderUiScreenshot(QStringLiteral("Background reading"), 1);
    const QStringList words = wordsOf(QCoro::waitFor(TextRecognizer::recognizeTiled(image)));
    for (const char* expected : {"Background", "reading", "Export", "Share", "Documents", "Downloads", "review",
                                 "finance", "def", "total(items):", "return", "item.price"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << " not in:\n"
                                                                 << words.join(QLatin1Char(' ')).toStdString();
}

TEST(TextRecognition, TheBackgroundReadingReadsPanesSideBySideAndNothingBetweenThem)
{
    // Two terminal panes: each line holds the left pane's words, a wide
    // blank stretch, the divider and the right pane's words.
    QImage image(2400, 260, QImage::Format_RGB32);
    image.fill(QColor(24, 26, 30));
    QPainter painter(&image);
    painter.fillRect(QRect(1198, 0, 4, 260), QColor(90, 90, 96));
    test::usePrintFont(painter, 20, QColor(210, 210, 204));
    const QStringList left = {QStringLiteral("git status finished"), QStringLiteral("upload complete")};
    const QStringList right = {QStringLiteral("backup scheduled tonight"), QStringLiteral("session closed")};
    for (int i = 0; i < 2; ++i) {
        painter.drawText(QPoint(24, 70 + 60 * i), left[i]);
        painter.drawText(QPoint(1224, 70 + 60 * i), right[i]);
    }
    painter.end();
    test::saveArtifact(image, QStringLiteral("text-recognizer-panes"));

    QStringList drawn = wordsOf((left + right).join(QLatin1Char(' ')));
    QStringList read = wordsOf(QCoro::waitFor(TextRecognizer::recognizeTiled(image)));
    // The divider may read as a bar; nothing else may be made up.
    read.removeAll(QStringLiteral("|"));
    drawn.sort();
    read.sort();
    EXPECT_EQ(read, drawn);
}

TEST(TextRecognition, ALineSeenBeforeIsReadAsBeforeAndAChangedOneAfresh)
{
    auto page = [](const QString& changing, int top) {
        QImage image(900, 400, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        test::usePrintFont(painter, 24, Qt::black);
        painter.drawText(QPoint(30, top + 60), QStringLiteral("Remembered line of text"));
        painter.drawText(QPoint(30, top + 130), changing);
        painter.end();
        return image;
    };
    const auto first = QCoro::waitFor(TextRecognizer::recognize(page(QStringLiteral("Invoice number 4711"), 0), true));
    ASSERT_EQ(first.text, QStringLiteral("Remembered line of text\nInvoice number 4711"));

    // The same screen again; then scrolled, with one line changed.
    EXPECT_EQ(QCoro::waitFor(TextRecognizer::recognize(page(QStringLiteral("Invoice number 4711"), 0), true)), first);
    const auto changed =
        QCoro::waitFor(TextRecognizer::recognize(page(QStringLiteral("Invoice number 4712"), 37), true));
    EXPECT_EQ(changed.text, QStringLiteral("Remembered line of text\nInvoice number 4712"));
    // Positions follow the scrolled lines.
    ASSERT_EQ(changed.pieces.size(), first.pieces.size());
    EXPECT_NEAR(first.pieces[0].box.y() - changed.pieces[0].box.y(), 37.0 / 400, 1.0 / 400);
}

TEST(TextRecognition, IdleEnginesAreEndedAndStartAgainWhenNeeded)
{
    const QImage image = test::printedText(QStringLiteral("Engines come and go"), QSize(600, 120), 30);
    const auto before = QCoro::waitFor(TextRecognizer::recognize(image, true));
    EXPECT_GT(vision::startedModelEngineCount(), 0);

    vision::releaseIdleResources();
    EXPECT_EQ(vision::startedModelEngineCount(), 0);

    // A new image, so that it is really read again by new engines.
    const QImage other = test::printedText(QStringLiteral("Engines come back"), QSize(600, 120), 30);
    EXPECT_EQ(QCoro::waitFor(TextRecognizer::recognize(other, true)).text, QStringLiteral("Engines come back"));
    EXPECT_EQ(before.text, QStringLiteral("Engines come and go"));
}

namespace {

// The rows of cells a text holds, one row a line, cells split at white space.
std::vector<QStringList> cellRows(const QString& text)
{
    std::vector<QStringList> rows;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.push_back(wordsOf(line));
    return rows;
}

// The number of cells of each row.
std::vector<qsizetype> rowLengths(const std::vector<QStringList>& rows)
{
    std::vector<qsizetype> lengths;
    for (const QStringList& row : rows)
        lengths.push_back(row.size());
    return lengths;
}

} // namespace

// A table as a terminal shows it, with columns one character wide ("N" and
// "%"), read as a capture reads it and as the history's index does: the
// whole table with a margin that takes in the window's title bar and edge,
// and each one-character column selected on its own. The page layout took
// such a column for a line of vertical writing, which hid it from the whole
// table and read the column alone as ":" or nothing. Every row must come
// out with each of its cells, and each row of a column alone as one cell;
// a capture of the whole table at 18 px exactly as drawn (at 11 px a "0"
// and a "%" are not always told from an "8" and a "&", and a character read
// alone is not always read right).
TEST(TextRecognition, ATerminalTablesOneCharacterColumnsAreReadAloneAndInTheTable)
{
    using Reader = std::function<QString(const QImage&)>;
    const std::pair<const char*, Reader> readers[] = {
        {"text capture", [](const QImage& image) { return TextRecognizer::recognizeNow(image, true).text; }},
        {"history index", [](const QImage& image) { return QCoro::waitFor(TextRecognizer::recognizeTiled(image)); }},
    };
    for (const int pixels : {11, 18}) {
        for (const bool lightOnDark : {false, true}) {
            const test::TerminalTable table =
                test::terminalTable(QStringLiteral("DejaVu Sans Mono"), pixels, lightOnDark);
            const QImage whole = table.image.copy(table.withMargin);
            test::saveArtifact(whole, QStringLiteral("terminal-table-%1px-%2").arg(pixels).arg(lightOnDark));
            const std::vector<QStringList> drawn(table.text.begin(), table.text.end());
            for (const auto& [name, read] : readers) {
                SCOPED_TRACE(table.name.toStdString() + ", " + name);
                const bool exact = pixels >= 18 && std::string(name) == "text capture";
                const QString text = read(whole);
                if (exact)
                    EXPECT_EQ(cellRows(text), drawn);
                else
                    EXPECT_EQ(rowLengths(cellRows(text)), rowLengths(drawn)) << text.toStdString();

                for (std::size_t c = 0; c < table.columns.size(); ++c) {
                    if (table.widths[c] != 1)
                        continue;
                    std::vector<QStringList> cells;
                    for (const QStringList& row : table.text)
                        cells.push_back({row[qsizetype(c)]});
                    const QString columnText = read(table.image.copy(table.columns[c]));
                    EXPECT_EQ(rowLengths(cellRows(columnText)), rowLengths(cells))
                        << "column " << c << ": " << columnText.toStdString();
                }
            }
        }
    }
}

// Text inside a rounded bar whose outside is dark (a recording's clock, a
// tag), as a black and white picture of it shows: the outline that takes in
// the text is no line of text, and the text is read alone. Read with it, as
// one tall line, "0:01" came back as "=", "«" or "e".
TEST(TextRecognition, TextInsideARoundedBarFramedByDarkIsReadAlone)
{
    for (const int digit : {0, 1, 5, 9}) {
        for (const int shift : {0, 21}) {
            QImage bar(440, 204, QImage::Format_Grayscale8);
            bar.fill(0);
            QPainter painter(&bar);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(22 + shift / 3, 22, 600, 158), 79, 79);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setBold(true);
            font.setPixelSize(40);
            painter.setFont(font);
            painter.setPen(Qt::black);
            const QString clock = QStringLiteral("0:0%1").arg(digit);
            painter.drawText(QPoint(150 + shift, 118), clock);
            painter.end();
            for (int y = 0; y < bar.height(); ++y) {
                uchar* row = bar.scanLine(y);
                for (int x = 0; x < bar.width(); ++x)
                    row[x] = row[x] < 128 ? 0 : 255;
            }
            SCOPED_TRACE(clock.toStdString() + " shifted by " + std::to_string(shift));
            EXPECT_EQ(TextRecognizer::recognizeNow(bar, false).text, clock);
            EXPECT_EQ(TextRecognizer::recognizeNow(bar, true).text, clock);
        }
    }
}

// Terminal text of 9 pixels draws its digits and capitals 6 pixels tall,
// which the page layout takes for specks: a one-character column of it
// selected alone was read as nothing at all. Each of its rows must come out
// as one cell (which character is not asked: at this size a "0" is not
// always told from an "8"), but for the header, which an "N" alone at this
// size is not always read as.
TEST(TextRecognition, ANinePixelColumnSelectedAloneIsReadRowByRow)
{
    for (const bool lightOnDark : {false, true}) {
        const test::TerminalTable table =
            test::terminalTable(QStringLiteral("Liberation Mono"), 9, lightOnDark, lightOnDark ? 10 : 9);
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (table.widths[c] != 1)
                continue;
            const QString text = TextRecognizer::recognizeNow(table.image.copy(table.columns[c]), true).text;
            SCOPED_TRACE(table.name.toStdString() + ", column " + std::to_string(c));
            const std::vector<qsizetype> lengths = rowLengths(cellRows(text));
            EXPECT_GE(lengths.size(), table.text.size() - 1) << text.toStdString();
            EXPECT_LE(lengths.size(), table.text.size()) << text.toStdString();
            EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 1), qsizetype(lengths.size())) << text.toStdString();
        }
    }
}

// Small terminal text, a column of it selected alone, read exactly by both
// readers. Lines under 20 pixels are enlarged before they are read; three and
// four times over, the enlargement's own smoothing made a dotted "0" an "8"
// or a "6" ("100.35" read "108.35", "0.5%" "8.5%"), took the "N" heading a
// one-digit column for a speck, and read "Qt" as "gt". And the page layout
// takes a mark of a few pixels beside a line for a speck: the dot of "./bin"
// was not read at all (nor, at 10 pixels in Liberation Mono, where the dot
// stands four columns off the slash). And a "0" alone in its row, read as "10)", is read
// as what its glyph alone reads as.
TEST(TextRecognition, SmallTerminalColumnsAreReadExactly)
{
    const ColumnCase cases[] = {
        {"DejaVu Sans Mono", 9, false, 9, "Price"}, {"DejaVu Sans Mono", 9, false, 9, "N"},
        {"DejaVu Sans Mono", 10, true, 11, "Qt"},   {"DejaVu Sans Mono", 11, false, 11, "Use%"},
        {"Liberation Mono", 10, false, 10, "N"},    {"DejaVu Sans Mono", 9, false, 9, "Path"},
        {"Liberation Mono", 14, true, 15, "N"},     {"Liberation Mono", 17, false, 17, "%"},
        {"Liberation Mono", 10, true, 11, "Path"},
    };
    for (const ColumnCase& c : cases) {
        const test::TerminalTable table =
            test::terminalTable(QString::fromLatin1(c.family), c.pixels, c.lightOnDark, c.variant);
        const SelectedColumn selected = selectColumn(table, c.heading);
        ASSERT_FALSE(selected.cells.isEmpty()) << table.name.toStdString() << " has no column " << c.heading;
        const QStringList& cells = selected.cells;
        const QImage& area = selected.area;
        SCOPED_TRACE(table.name.toStdString() + ", column " + c.heading);
        EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(area, true).text), cells);
        EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(area, false).text), cells);
    }
}

// A terminal's row selected alone, where a digit stands after letters
// ("/dev/sda1", "/tmp/a1") and the same digit elsewhere in the row: the
// recogniser reads the one after letters as a letter ("sdal"), the other
// right, and one against one no majority settles it. Read alone, the
// glyph is a "1". (The history's index leaves such disagreements as read.)
TEST(TextRecognition, ADigitAfterLettersReadsAsTheSameGlyphElsewhereInItsRow)
{
    struct Case {
        int pixels;
        int variant;
        const char* first; // the first cell of the row read
    };
    const Case cases[] = {{13, 14, "/tmp/a1"}, {16, 17, "Z"}, {18, 19, "/tmp/a1"}, {20, 21, "07-07"}};
    for (const Case& c : cases) {
        const test::TerminalTable table =
            test::terminalTable(QStringLiteral("DejaVu Sans Mono"), c.pixels, true, c.variant);
        const auto row = std::find_if(table.text.begin(), table.text.end(), [&](const QStringList& cells) {
            return cells.front() == QLatin1String(c.first);
        });
        ASSERT_NE(row, table.text.end()) << table.name.toStdString() << " has no row " << c.first;
        const QImage area = table.image.copy(table.rows[std::size_t(row - table.text.begin())]);
        SCOPED_TRACE(table.name.toStdString() + ", row " + c.first);
        EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(area, true).text), *row);
    }
}

// Where the page layout draws one line across two panes (a table's row and
// the code pane beside it), the line stands on the ground of one pane at its
// start and of the other at its end. Taken with the ground of its start, the
// code pane's own ground at its end was a pane's edge and the crop stopped at
// its last character, which was lost: "item.quantity)" read without its
// closing parenthesis. And ink the column layout passed over (a lone "}"
// below a line ending in a parenthesis) was read with the rows of the lines
// above and below it that reached into it, as "; oo", "tented" and the like:
// 6 to 8 % of the words read on these screens were such strays, now 2 to 4 %.
TEST(TextRecognition, LinesBesideOtherPanesKeepTheirLastCharacterAndAddNoStrayWords)
{
    for (const int variant : {10, 12}) {
        const test::DrawnScreen screen = test::desktopScreen(2880, 1800, 2, variant);
        const QString text = TextRecognizer::recognizeNow(screen.image, true).text;
        SCOPED_TRACE(screen.name.toStdString() + " #" + std::to_string(variant));
        EXPECT_EQ(wordsOf(text).count(QStringLiteral("item.quantity)")),
                  screen.words.count(QStringLiteral("item.quantity)")));
        EXPECT_GE(test::scoreWords(text, screen.words).precision(), 0.95);
    }
}

// A terminal's column of times or prices selected alone: every row holds a
// ":" or a "." at the same place, and the page layout took that column of
// marks for the gap between two columns, splitting each row there ("10: 08",
// "08: 36:00", "632. 61"), which language correction then turned into words.
// Each row must come out as its one cell, by both readers.
TEST(TextRecognition, AColumnOfTimesOrPricesSelectedAloneIsReadOneCellARow)
{
    const ColumnCase cases[] = {
        {"DejaVu Sans Mono", 16, false, 32, "Time"},    {"DejaVu Sans Mono", 16, true, 33, "Start"},
        {"DejaVu Sans Mono", 20, false, 40, "Elapsed"}, {"DejaVu Sans Mono", 20, false, 40, "Start"},
        {"DejaVu Sans Mono", 20, true, 41, "Time"},
    };
    for (const ColumnCase& c : cases) {
        const test::TerminalTable table =
            test::screenTable(QString::fromLatin1(c.family), c.pixels, c.lightOnDark, c.variant, false);
        const SelectedColumn selected = selectColumn(table, c.heading);
        ASSERT_FALSE(selected.cells.isEmpty()) << table.name.toStdString() << " has no column " << c.heading;
        const QStringList& cells = selected.cells;
        const QImage& area = selected.area;
        SCOPED_TRACE(table.name.toStdString() + ", column " + c.heading);
        EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(area, true).text), cells);
        EXPECT_EQ(wordsOf(QCoro::waitFor(TextRecognizer::recognizeTiled(area))), cells);
    }
}

// A narrow column selected alone, read as the history's index reads it:
// each line is a word of one to a few glyphs, which the line network read
// line by line with little to go on, losing digits and taking others for
// letters (a "0" as "r]" or "io)", "02:10" as "62:16", "0x01" as "exe1"),
// and the dot of "./bin", which the layout took for a speck, was not read.
// The column must come out cell by cell.
TEST(TextRecognition, TheIndexReadsANarrowColumnSelectedAloneExactly)
{
    struct Case {
        ColumnCase column;
        bool screen; // a table of times, prices, codes and paths, else one of names and numbers
    };
    const Case cases[] = {
        {{"DejaVu Sans Mono", 11, false, 11, "N"}, false},   {{"DejaVu Sans Mono", 13, false, 13, "N"}, false},
        {{"DejaVu Sans Mono", 9, false, 9, "Date"}, false},  {{"Liberation Mono", 10, false, 10, "Price"}, false},
        {{"Liberation Mono", 12, false, 12, "Path"}, false}, {{"DejaVu Sans Mono", 13, false, 26, "Qty"}, true},
        {{"Liberation Mono", 10, true, 21, "Time"}, true},   {{"Liberation Mono", 10, true, 21, "Addr"}, true},
    };
    for (const Case& c : cases) {
        const test::TerminalTable table = c.screen
            ? test::screenTable(QString::fromLatin1(c.column.family), c.column.pixels, c.column.lightOnDark,
                                c.column.variant, false)
            : test::terminalTable(QString::fromLatin1(c.column.family), c.column.pixels, c.column.lightOnDark,
                                  c.column.variant);
        const SelectedColumn selected = selectColumn(table, c.column.heading);
        ASSERT_FALSE(selected.cells.isEmpty()) << table.name.toStdString() << " has no column " << c.column.heading;
        SCOPED_TRACE(table.name.toStdString() + ", column " + c.column.heading);
        EXPECT_EQ(wordsOf(QCoro::waitFor(TextRecognizer::recognizeTiled(selected.area))), selected.cells);
    }
}

// A column of capitals in small bold type, one to a line, read as the
// history's index reads it: the lines are read side by side, each set on
// its ground, and the ground of a line taken from its own box was the ink
// of a glyph that fills it ("Z", "E"), which then stood on a block of ink
// and read as other letters ("N Z E T Z F" as "n Z B r Z r").
TEST(TextRecognition, TheIndexReadsAColumnOfSmallBoldCapitals)
{
    struct Case {
        const char* family;
        int pixels;
        const char* column; // its lines, a space apart
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", 10, "N Z E T Z F"},
        {"DejaVu Sans Mono", 10, "C Z Z E L T"},
        {"Liberation Mono", 12, "N Z E T Z F"},
    };
    for (const Case& c : cases) {
        for (const bool lightOnDark : {false, true}) {
            const QStringList lines = QString::fromLatin1(c.column).split(QLatin1Char(' '));
            const int pitch = c.pixels + c.pixels / 3 + 1;
            QImage image(3 * c.pixels, pitch * int(lines.size()) + 8, QImage::Format_RGB32);
            image.fill(lightOnDark ? QColor(30, 34, 40) : QColor(238, 236, 228));
            QPainter painter(&image);
            QFont font(QString::fromLatin1(c.family));
            font.setPixelSize(c.pixels);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(lightOnDark ? QColor(200, 204, 196) : QColor(40, 44, 52));
            for (qsizetype i = 0; i < lines.size(); ++i)
                painter.drawText(QPoint(c.pixels, 4 + c.pixels + int(i) * pitch), lines[i]);
            painter.end();
            SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.pixels) + " px bold"
                         + (lightOnDark ? ", light on dark" : ""));
            EXPECT_EQ(wordsOf(QCoro::waitFor(TextRecognizer::recognizeTiled(image))), lines);
        }
    }
}

// A terminal table in small type (cells 9 to 11 pixels high, lower-case
// letters 4 or 5 pixels tall), read as the history's index reads it: the
// lines were found with ink that small taken for specks, and the table came
// back empty or as its header alone. Every row must come out with each of
// its cells, the table whole and each row alone.
TEST(TextRecognition, TheIndexReadsEveryRowOfATableInSmallType)
{
    struct Case {
        const char* family;
        int pixels;
        bool lightOnDark;
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", 7, true},
        {"Noto Mono", 8, false},
    };
    for (const Case& c : cases) {
        const test::TerminalTable table = test::terminalTable(QString::fromLatin1(c.family), c.pixels, c.lightOnDark);
        SCOPED_TRACE(table.name.toStdString());
        const std::vector<QStringList> drawn(table.text.begin(), table.text.end());
        const QString whole = QCoro::waitFor(TextRecognizer::recognizeTiled(table.image.copy(table.withMargin)));
        EXPECT_EQ(rowLengths(cellRows(whole)), rowLengths(drawn)) << whole.toStdString();
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const QString row = QCoro::waitFor(TextRecognizer::recognizeTiled(table.image.copy(table.rows[r])));
            EXPECT_EQ(wordsOf(row).size(), drawn[r].size()) << "row " << r << ": " << row.toStdString();
        }
    }
}

// A table printed by a shell whose prompt waits under it, the cursor a solid
// block at the start of the next line: the page layout took the block into
// the last row's line, which then read as one of its cells or as nothing
// ("rigel 2 99 18.86 1" as "99"), also where a letter of that row reaches
// down to the block ("postgres" in Noto Mono). The table down to the cursor,
// and its last row with the cursor's line, must give every cell of that row
// (by the index too, but where it reads a stray mark into a wide gap). A
// terminal whose character cells are narrow (a cell 5 pixels wide and 13
// tall) shows a cursor less than two fifths as wide as tall, which was
// taken for the stem of a letter and kept.
TEST(TextRecognition, TheLastRowOfATableIsReadWithTheCursorWaitingUnderIt)
{
    struct Case {
        const char* family;
        int pixels;
        bool lightOnDark;
        bool indexToo;
        bool narrowCell = false; // the cursor 3/8 as wide as tall
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", 13, false, true},
        {"DejaVu Sans Mono", 13, true, true},
        {"DejaVu Sans Mono", 14, false, true},
        {"DejaVu Sans Mono", 14, true, true},
        {"Noto Mono", 15, true, false},
        {"DejaVu Sans Mono", 11, false, true, true},
        {"DejaVu Sans Mono", 13, true, true, true},
    };
    for (const Case& c : cases) {
        test::TerminalTable table = test::screenTable(QString::fromLatin1(c.family), c.pixels, c.lightOnDark,
                                                      2 * c.pixels + (c.lightOnDark ? 1 : 0), true);
        ASSERT_FALSE(table.cursor.isEmpty());
        if (c.narrowCell) {
            const QColor ground = table.image.pixelColor(table.cursor.right() + 2, table.cursor.center().y());
            const QColor ink = table.image.pixelColor(table.cursor.center());
            QPainter painter(&table.image);
            painter.fillRect(table.cursor, ground);
            table.cursor.setWidth((3 * table.cursor.height() + 4) / 8);
            painter.fillRect(table.cursor, ink);
        }
        const QRect last = table.rows.back();
        const std::pair<const char*, QRect> areas[] = {
            {"to the cursor", table.cells.united(table.cursor)},
            {"last row", last.united(QRect(last.left(), table.cursor.top(), last.width(), table.cursor.height()))},
        };
        for (const auto& [name, rect] : areas) {
            const QImage area = table.image.copy(rect);
            SCOPED_TRACE(table.name.toStdString() + ", " + name);
            for (const bool tiled : {false, true}) {
                if (tiled && !c.indexToo)
                    continue;
                const QString text = tiled ? QCoro::waitFor(TextRecognizer::recognizeTiled(area))
                                           : TextRecognizer::recognizeNow(area, true).text;
                const QStringList words = wordsOf(text);
                for (const QString& cell : table.text.back())
                    EXPECT_TRUE(words.contains(cell))
                        << (tiled ? "index: " : "capture: ") << cell.toStdString() << " not in:\n"
                        << text.toStdString();
            }
        }
    }
}

// A table's last row in a real terminal (Anonymous Pro at 7 points, light
// on dark), selected with the prompt's cursor under it: the recogniser read
// the blank stretch between two of its cells as "=" ("18:45 cron 266.69
// /srv/HHH = 3"). What is read off ground alone is nothing: the row comes
// out as its five cells (which character each is is not asked: at this
// size a "0" is not always told from a "6"), the ones it reads right among
// them.
TEST(TextRecognition, NothingIsReadOffTheGroundBetweenARowsCells)
{
    const QImage grab(test::sourcePath("tests/fixtures/terminal-row-over-cursor.png"));
    ASSERT_FALSE(grab.isNull());
    const QStringList words = wordsOf(TextRecognizer::recognizeNow(grab, true).text);
    EXPECT_EQ(words.size(), 5) << words.join(u' ').toStdString();
    for (const char* cell : {"18:45", "cron", "3"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(cell))) << cell << " not in " << words.join(u' ').toStdString();
}

// Rows of a table in real terminals at 9 and 11 pixels a line (Anonymous
// Pro and mononoki at 6 points, dark on light). The recogniser boxed a lone
// digit by two of its rows, or one, and the digit's piece stood in a row of
// its own: "9 @ 995.18 done alpha" for "alpha 9 0 995.18 done", "9 22:37
// vega 131.90 /tmp/x0" for "22:37 vega 131.90 /tmp/x0 9". A row's cells come
// out in their order, whatever each is read as.
TEST(TextRecognition, ARowsCellsComeOutInTheirOrder)
{
    const std::pair<const char*, QStringList> grabs[] = {
        {"tests/fixtures/terminal-row-narrow-boxes.png", {QStringLiteral("alpha"), QStringLiteral("done")}},
        {"tests/fixtures/terminal-row-narrow-boxes-2.png", {QStringLiteral("22:37"), QStringLiteral("9")}},
    };
    for (const auto& [file, ends] : grabs) {
        SCOPED_TRACE(file);
        const QImage grab(test::sourcePath(file));
        ASSERT_FALSE(grab.isNull());
        const QStringList words = wordsOf(TextRecognizer::recognizeNow(grab, true).text);
        ASSERT_EQ(words.size(), 5) << words.join(u' ').toStdString();
        EXPECT_EQ(words.front(), ends.front()) << words.join(u' ').toStdString();
        EXPECT_EQ(words.back(), ends.back()) << words.join(u' ').toStdString();
    }
}

// A table's last row in a real terminal with the prompt's cursor under it,
// selected with the window's edge at its left. The edge runs down past the
// row, and the layout boxed the row's line down over the cursor's row: read
// twice as tall as its letters, it came back as other words ("PRE39 debee
// 396-89 fBookyets 9", FreeMono at 7 points, dark on light). Light on dark
// (Fantasque Sans Mono at 7 points), the layout passed over the row's first
// cell, and the lines found by their ink, which the edge and the cursor
// joined into one box twice as tall as the row, did not give it back
// ("57 rigel 48.36 /boot/efi 5"). A line is read in the rows its letters
// take, and every cell of it is read.
TEST(TextRecognition, ARowIsReadInItsOwnRowsWhereAnEdgeBesideItRunsOn)
{
    const std::pair<const char*, const char*> grabs[] = {
        {"tests/fixtures/terminal-row-cursor-edge.png", "11:39 delta 396.49 /boot/efi 9"},
        {"tests/fixtures/terminal-row-cursor-edge-dark.png", "08:57 rigel 488.36 /boot/efi 5"},
    };
    for (const auto& [file, row] : grabs) {
        SCOPED_TRACE(file);
        const QImage grab(test::sourcePath(file));
        ASSERT_FALSE(grab.isNull());
        EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(grab, true).text), wordsOf(QString::fromUtf8(row)));
    }
}

// A table's row in a real terminal (Hermit at 6 points, light on dark, a
// cell 10 pixels high, the rows set without a blank pixel between them),
// selected alone: with no ground above and below it, the recogniser read the
// row as other letters ("pythons 3 JOD .32 ruming" for "python3 3 2530
// 306.52 running"). A line at the image's edge is read with the margin of
// ground it has inside a window. (Which character a dotted "0" this small
// is, is not asked.)
TEST(TextRecognition, ARowSelectedAtItsInkIsRead)
{
    const QImage grab(test::sourcePath("tests/fixtures/terminal-row-cut-at-ink.png"));
    ASSERT_FALSE(grab.isNull());
    const QStringList words = wordsOf(TextRecognizer::recognizeNow(grab, true).text);
    EXPECT_EQ(words.size(), 5) << words.join(u' ').toStdString();
    for (const char* cell : {"python3", "3", "306.52", "running"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(cell))) << cell << " not in " << words.join(u' ').toStdString();
}

// Columns of prices and times in a real terminal whose font sets narrow
// glyphs in wide cells (monofur at 12 points, a cell 8 by 18 pixels), each
// selected alone: the point or the colon in the middle of its cell leaves
// as much ground either side as a space between words, and the recogniser
// broke numbers there ("497 .67", "09: 20:26"). Every row is its one cell,
// by both readers.
TEST(TextRecognition, NumbersOfAFontWithNarrowGlyphsAreNotBrokenAtTheirMarks)
{
    const std::pair<const char*, QStringList> grabs[] = {
        {"tests/fixtures/terminal-prices-narrow-glyphs.png", {"Cost", "497.67", "0.48", "855.49", "0.50", "514.61"}},
        {"tests/fixtures/terminal-times-narrow-glyphs.png",
         {"Started", "04:10:00", "03:59:50", "14:14:48", "09:20:26", "16:04:11"}},
    };
    for (const auto& [path, cells] : grabs) {
        const QImage grab(test::sourcePath(path));
        ASSERT_FALSE(grab.isNull()) << path;
        SCOPED_TRACE(path);
        EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(grab, true).text), cells);
        EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(grab, false).text), cells);
    }
}

// Columns of hex numbers and prices in a real terminal whose zero is
// slashed (Anonymous Pro at 14 points, a cell 11 by 20 pixels), each
// selected alone: the recogniser read a zero as two characters ("Q@xa76",
// "00.30"), the second boxed on the slash, off the middle of the zero's
// cell, so the agreement took the word for one read a character a cell.
// A glyph read twice is one character wherever its ink runs.
TEST(TextRecognition, ASlashedZeroReadTwiceIsOneZero)
{
    const std::pair<const char*, QStringList> grabs[] = {
        {"tests/fixtures/terminal-slashed-zeros-hex.png", {"Addr", "0xa76", "0x971", "0x891", "0x7e3", "0xac5"}},
        {"tests/fixtures/terminal-slashed-zeros-prices.png", {"Cost", "602.44", "163.26", "0.30", "975.66", "0.53"}},
    };
    for (const auto& [path, cells] : grabs) {
        const QImage grab(test::sourcePath(path));
        ASSERT_FALSE(grab.isNull()) << path;
        SCOPED_TRACE(path);
        EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(grab, true).text), cells);
    }
}

// A table in a terminal's small type (FreeMono at 8 pixels, lower-case
// letters 4 pixels tall), drawn a character a cell: words of small letters
// alone ("orion", "sierra", "banana") stand beside taller digits, and the
// lines found by their ink took them for noise: the rows came back without
// them, by text capture and the index alike. Every word is read.
TEST(TextRecognition, WordsOfSmallLettersBesideTallerGlyphsAreRead)
{
    const QStringList rows = {
        QStringLiteral("Name    N Qty  Cost   State"), QStringLiteral("orion   7 223  300.13 failed"),
        QStringLiteral("lima    9 2780 693.16 stopped"), QStringLiteral("sierra  5 970  874.12 ok"),
        QStringLiteral("banana  8 204  38.91  failed")};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "light on dark" : "dark on light");
        QFont font(QStringLiteral("FreeMono"));
        font.setPixelSize(8);
        const QFontMetrics metrics(font);
        const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
        const int line = metrics.height();
        QImage image(cell * 34, line * int(rows.size() + 2), QImage::Format_RGB32);
        image.fill(dark ? QColor(0, 0, 0) : QColor(Qt::white));
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(dark ? QColor(Qt::white) : QColor(Qt::black));
        for (qsizetype n = 0; n < rows.size(); ++n) {
            for (qsizetype k = 0; k < rows[n].size(); ++k)
                painter.drawText(QPoint(cell * int(2 + k), line * int(1 + n) + metrics.ascent()), QString(rows[n][k]));
        }
        painter.end();
        for (const bool tiled : {false, true}) {
            const QString text = readAs(image, tiled);
            const QStringList words = wordsOf(text);
            for (const char* word : {"orion", "sierra", "banana"})
                EXPECT_TRUE(words.contains(QString::fromUtf8(word)))
                    << (tiled ? "index: " : "capture: ") << word << " not in:\n"
                    << text.toStdString();
        }
    }
}

// Rows of tables in real terminals, each selected alone. Text capture read
// the zero of "0xbab" as two characters, neither of them the zero the rest
// of the row reads ("O@xbab", mononoki at 7 points, dark on light); the
// index read a digit more at the start of "0.58" ("90.58", Anonymous Pro at
// 14 points, dark on light), where the line network told only roughly where
// it saw each character. Every word comes out with a character a cell.
TEST(TextRecognition, ARowsWordsAreReadWithOneCharacterACell)
{
    struct Grab {
        const char* file;
        bool tiled;
        const char* row;
    };
    const Grab grabs[] = {
        {"tests/fixtures/terminal-row-zero-read-as-two.png", false, "2026-04-02 08:14:41 0xbab 0 D"},
        {"tests/fixtures/terminal-row-index-digit-at-edge.png", true, "0xafa sleeping 0.58 01:51 34%"},
    };
    for (const Grab& grab : grabs) {
        SCOPED_TRACE(grab.file);
        const QImage image(test::sourcePath(grab.file));
        ASSERT_FALSE(image.isNull());
        const QString text = readAs(image, grab.tiled);
        EXPECT_EQ(wordsOf(text), wordsOf(QString::fromUtf8(grab.row)));
    }
}

// Tables in real terminals whose cells are four pixels wide (Fantasque Sans
// Mono at 6 points, dark on light), where letters touch their neighbours.
// On most rows the recogniser placed the characters a pixel further apart
// than the cells, showing a grid a pixel wider, in which words read right
// fill a cell fewer than their letters: the index read "sierra" as
// "siera", "waiting" as "witing", "failed" as "faled" and "bash" as "bah".
// And the recogniser lost letters that touch ("crn" for "cron", "dre" for
// "done"), which the cells they fill tell. A column of prices selected
// alone, whose short lines show no grid of their own, lost digits too
// ("0.6" for "950.86", "2.39" for "29.39"). Each word below comes out
// whole, as often as the area holds it.
TEST(TextRecognition, WordsInCellsFourPixelsWideKeepTheirLetters)
{
    struct Grab {
        const char* file;
        bool tiled;
        std::vector<const char*> words;
    };
    const Grab grabs[] = {
        {"tests/fixtures/terminal-table-four-pixel-cells.png",
         false,
         {"sierra", "waiting", "failed", "failed", "orion"}},
        {"tests/fixtures/terminal-table-four-pixel-cells.png",
         true,
         {"sierra", "waiting", "failed", "failed", "orion"}},
        {"tests/fixtures/terminal-table-letters-touching.png", false, {"cron", "done", "done", "bash", "waiting"}},
        {"tests/fixtures/terminal-table-letters-touching.png", true, {"delta", "delta", "bash", "waiting"}},
        {"tests/fixtures/terminal-column-four-pixel-cells.png",
         false,
         {"Cost", "0.53", "487.51", "0.10", "950.86", "29.39"}},
        // Read in a stack with the column's other lines, the index still
        // reads "950.86" as "958.46".
        {"tests/fixtures/terminal-column-four-pixel-cells.png", true, {"487.51", "29.39"}},
    };
    for (const Grab& grab : grabs) {
        SCOPED_TRACE(std::string(grab.file) + (grab.tiled ? ", the index" : ", text capture"));
        const QImage image(test::sourcePath(grab.file));
        ASSERT_FALSE(image.isNull());
        expectWordsRead(readAs(image, grab.tiled), grab.words);
    }
}

// A table and a row of it in a real terminal whose letters are 3 pixels
// tall and its digits 4 (Courier Prime at 5 points, cells 10 pixels
// high): the layout took glyphs that small for noise and found no line in
// the row and one in the table, so text capture and the index read nothing
// of the rest. Laid out again for glyphs of a few pixels, where the lines
// found left most rows of ink out, their lines are read.
TEST(TextRecognition, LinesOfLettersAFewPixelsTallAreRead)
{
    struct Grab {
        const char* file;
        std::vector<const char*> words;
    };
    const Grab grabs[] = {
        {"tests/fixtures/terminal-table-tiny-letters.png",
         {"Cost", "State", "sierra", "2460", "waiting", "584.08", "running", "0.66", "waiting", "sierra", "236",
          "580.59", "running", "575.36"}},
        {"tests/fixtures/terminal-row-tiny-letters.png", {"2", "236", "580.59"}},
    };
    for (const Grab& grab : grabs) {
        const QImage image(test::sourcePath(grab.file));
        ASSERT_FALSE(image.isNull()) << grab.file;
        for (const bool tiled : {false, true}) {
            SCOPED_TRACE(std::string(grab.file) + (tiled ? ", the index" : ", text capture"));
            expectWordsRead(readAs(image, tiled), grab.words);
        }
    }
}

// Columns selected alone in real terminals, whose short lines place their
// characters too loosely to show the grid of cells they stand in (Hermit at
// 6 points, cells 5 pixels wide; mononoki at 7): read with word lists,
// "done" came back "do", "running" as "inn" and "2020-01-09" as
// "220-01-09". The cells their ink fills, in the grid the column's glyphs
// repeat in, keep every letter.
TEST(TextRecognition, WordsOfAColumnAloneKeepTheLettersOfTheirCells)
{
    struct Grab {
        const char* file;
        std::vector<const char*> words;
    };
    const Grab grabs[] = {
        {"tests/fixtures/terminal-column-words-cut.png", {"sleeping", "done", "sleeping", "running"}},
        {"tests/fixtures/terminal-column-dates-cut.png", {"2026-02-15", "2025-04-04", "2024-05-06", "2020-01-09"}},
    };
    for (const Grab& grab : grabs) {
        SCOPED_TRACE(grab.file);
        const QImage image(test::sourcePath(grab.file));
        ASSERT_FALSE(image.isNull());
        expectWordsRead(readAs(image, false), grab.words);
    }
}

// Columns and a table in real terminals whose "1" lies pixel for pixel
// inside their "4" (Hermit at 7 points, Anonymous Pro at 7) and whose "c"
// lies inside their "e" (Anonymous Pro at 10): text capture and the index
// read the "1" as the "4" beside it ("43:58", "45.69") and the "c" of
// "~/src" as an "e". Read by both, each word holds its own character.
TEST(TextRecognition, AGlyphInsideAnotherOfItsPictureIsReadAsItsOwnCharacter)
{
    struct Grab {
        const char* file;
        std::vector<const char*> words;
        std::vector<const char*> indexWords;
    };
    const Grab grabs[] = {
        {"tests/fixtures/terminal-times-one-inside-four.png", {"13:58", "12:53", "19:44"}, {"13:58", "12:53", "19:44"}},
        // Read in a stack with the column's other lines, the index still
        // reads "15.69" as "415.69".
        {"tests/fixtures/terminal-prices-one-inside-four.png", {"15.69", "386.74", "927.14"}, {"386.74", "927.14"}},
        {"tests/fixtures/terminal-c-inside-e.png", {"~/src", "47%", "/dev/sdb2"}, {"~/src", "47%", "/dev/sdb2"}},
    };
    for (const Grab& grab : grabs) {
        const QImage image(test::sourcePath(grab.file));
        ASSERT_FALSE(image.isNull()) << grab.file;
        for (const bool tiled : {false, true}) {
            SCOPED_TRACE(std::string(grab.file) + (tiled ? " (index)" : " (capture)"));
            expectWordsRead(readAs(image, tiled), tiled ? grab.indexWords : grab.words);
        }
    }
}

// A light window of grey text on a tinted ground (a terminal's light
// theme), selected with the dark desktop beside it and the dark title bar
// above it: the page layout parted ink from ground at one level for the
// whole image, took the dark bars for the ink and the grey text for ground,
// and found no text at all. Drawn, and in a real terminal (Anonymous Pro at
// 10 points, grey on cream), each row must come out.
TEST(TextRecognition, ALightWindowBesideADarkDesktopIsRead)
{
    const QStringList rows = {QStringLiteral("Path Use% Qty Time Name"), QStringLiteral("/boot/efi 33% 245 01:58 bash"),
                              QStringLiteral("/opt/app 47% 1350 20:54 omega"),
                              QStringLiteral("/srv/www 78% 97 00:17 rigel")};
    const std::pair<QColor, QColor> themes[] = {
        {QColor(0xfd, 0xf6, 0xe3), QColor(0x65, 0x7b, 0x83)},
        {QColor(0xee, 0xee, 0xee), QColor(0x80, 0x80, 0x80)},
    };
    for (const auto& [ground, ink] : themes) {
        QImage image(420, 190, QImage::Format_RGB32);
        image.fill(ground);
        QPainter painter(&image);
        painter.fillRect(0, 0, 34, image.height(), QColor(12, 12, 14));
        painter.fillRect(34, 0, image.width() - 34, 30, QColor(48, 52, 60));
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(QPoint(150, 20), QStringLiteral("terminal"));
        painter.setPen(ink);
        for (qsizetype r = 0; r < rows.size(); ++r)
            painter.drawText(QPoint(44, 58 + 20 * int(r)), rows[r]);
        painter.end();
        SCOPED_TRACE(ground.name().toStdString() + " with " + ink.name().toStdString());
        // Every row with its cells (which character each is, beside the
        // dark bar, is not asked).
        const QString text = TextRecognizer::recognizeNow(image, true).text;
        const std::vector<QStringList> read = cellRows(text);
        std::vector<qsizetype> lengths;
        for (const QStringList& row : read)
            lengths.push_back(row.size());
        EXPECT_GE(lengths.size(), rows.size()) << text.toStdString();
        EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 5), rows.size()) << text.toStdString();
        EXPECT_TRUE(wordsOf(text).contains(QStringLiteral("Path"))) << text.toStdString();
    }
    // One row of faint text selected with the window's dark edge at its
    // side, a few pixels wide: too narrow to be taken for a panel, it was
    // as dark beside the text as one, and nothing was read.
    for (const int pixels : {9, 10, 11}) {
        const QColor ground(0xf6, 0xf6, 0xf2);
        QImage image(230, pixels + 1, QImage::Format_RGB32);
        image.fill(ground);
        QPainter painter(&image);
        painter.fillRect(0, 0, 2, image.height(), Qt::black);
        painter.fillRect(2, 0, 1, image.height(), QColor(89, 89, 89));
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(pixels);
        painter.setFont(font);
        painter.setPen(QColor(0xa8, 0xa8, 0xa4));
        painter.drawText(QPoint(8, pixels - 1), QStringLiteral("sierra  2  90  704.72  waiting"));
        painter.end();
        SCOPED_TRACE(std::to_string(pixels) + " px, one row beside an edge");
        const QStringList words = wordsOf(TextRecognizer::recognizeNow(image, true).text);
        EXPECT_GE(words.size(), 4) << words.join(u' ').toStdString();
        EXPECT_TRUE(words.contains(QStringLiteral("waiting"))) << words.join(u' ').toStdString();
    }
    const QImage grab(test::sourcePath("tests/fixtures/terminal-light-theme-with-margin.png"));
    ASSERT_FALSE(grab.isNull());
    const std::vector<QStringList> read = cellRows(TextRecognizer::recognizeNow(grab, true).text);
    const auto has = [&](const char* row) {
        return std::find(read.begin(), read.end(), QString::fromUtf8(row).split(u' ')) != read.end();
    };
    EXPECT_TRUE(has("Path Use% Qty Time Name"));
    EXPECT_TRUE(has("/boot/efi 33% 245 01:58 bash"));
    EXPECT_TRUE(has("/opt/app 47% 1350 20:54 omega"));
    EXPECT_TRUE(has("/dev/sdb2 24% 195 08:18 tango"));
}

// Code in real terminals (FreeMono at 6 points) selected with the window's
// edge at its left. The layout boxed the edge with every row as one line,
// which the index took for a field of specks and read nothing of; cut into
// rows, the edge counted as a stroke in the blank between two rows, which
// were then read as one ("exit 1" twice, "fi" not at all). Each row is
// read, and once.
struct EdgeRowsCase {
    const char* fixture;
    int lines;
    std::vector<const char*> read; // lines read exactly
};

TEST(TextRecognition, TheIndexReadsEachRowBesideAWindowsEdgeOnce)
{
    const EdgeRowsCase cases[] = {
        {"terminal-code-beside-edge.png", 6, {"result += qty * price", "return round(result * (1 + rate), 2)"}},
        {"terminal-shell-beside-edge-dark.png", 6, {"echo \"failed: $f\"", "exit 1", "fi", "done"}},
        {"terminal-shell-beside-edge-light.png", 6, {"echo \"failed: $f\"", "exit 1", "fi", "done"}},
    };
    for (const EdgeRowsCase& edge : cases) {
        SCOPED_TRACE(edge.fixture);
        const QImage grab(test::sourcePath((QByteArray("tests/fixtures/") + edge.fixture).constData()));
        ASSERT_FALSE(grab.isNull());
        const QString text = QCoro::waitFor(TextRecognizer::recognizeTiled(grab));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), edge.lines) << text.toStdString();
        for (const char* words : edge.read)
            EXPECT_EQ(lines.count(QString::fromUtf8(words)), 1) << words << " in\n" << text.toStdString();
    }
}

// A table's column one character wide in a real terminal (Agave at 12
// points, light on dark), selected alone: the reading of its heading's line,
// an "N" alone, gave nothing at all, and the column came out without it. A
// line of one glyph read as nothing is read alone, with room around it.
TEST(TextRecognition, AOneLetterHeadingOfANarrowColumnIsRead)
{
    const QImage grab(test::sourcePath("tests/fixtures/terminal-narrow-column.png"));
    ASSERT_FALSE(grab.isNull());
    EXPECT_EQ(wordsOf(TextRecognizer::recognizeNow(grab, true).text),
              QStringList({QStringLiteral("N"), QStringLiteral("6"), QStringLiteral("4"), QStringLiteral("7"),
                           QStringLiteral("1"), QStringLiteral("2")}));
}

// One line of small type wider than the engines take a picture: enlarged
// twice to be read, a long log line of 14-pixel letters passes their limit
// at about 16,400 pixels, and they read nothing of it. It is read in pieces
// cut between its words, each word once and where it stands.
TEST(TextRecognition, ALineWiderThanTheEnginesTakeIsReadInPieces)
{
    static const char* names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    QStringList drawn;
    QString line;
    for (int i = 0;; ++i) {
        const QString word = QString::fromLatin1(names[i % 8]) + QString::number(i);
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(longer) > 19900)
            break;
        line = longer;
        drawn << word;
    }
    QImage image(20000, 42, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.drawText(QPoint(14, 28), line);
    painter.end();

    for (const bool languageCorrection : {true, false}) {
        SCOPED_TRACE(languageCorrection ? "with language correction" : "without");
        const TextRecognizer::Result result = TextRecognizer::recognizeNow(image, languageCorrection);
        const test::WordScore score = test::scoreWords(result.text, drawn);
        EXPECT_GE(score.recall(), 0.9) << result.text.toStdString();
        EXPECT_GE(score.precision(), 0.9) << result.text.toStdString();
        // The last words stand at the line's far end.
        ASSERT_FALSE(result.pieces.empty());
        const auto last =
            std::max_element(result.pieces.begin(), result.pieces.end(),
                             [](const TextLine& a, const TextLine& b) { return a.box.right() < b.box.right(); });
        EXPECT_TRUE(last->text.endsWith(drawn.back())) << last->text.toStdString();
        EXPECT_GT(last->box.right(), 0.95);
    }
}

// A long scrolling capture of a page read for its text. The layout is found
// band by band, a band at a time on each thread: bands an eighth of the
// page tall each held the engine's copies and every blob of hundreds of
// lines, and reading 20,000 rows took 150 MB more than a screen's bands do.
TEST(TextRecognition, ATallCaptureIsLaidOutInBandsOfAFewLines)
{
    QImage page(1000, 20000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    test::usePrintFont(painter, 16, Qt::black);
    QStringList lines;
    for (int y = 32; y < page.height() - 16; y += 32) {
        lines << QStringLiteral("Entry %1 of the ledger, page %2").arg(lines.size() + 1).arg(y / 1000 + 1);
        painter.drawText(QPoint(16, y), lines.back());
    }
    painter.end();
    // The engines start first: they are kept, and not what is measured.
    TextRecognizer::recognizeNow(test::renderUiScreenshot(), false);

    const test::ResidentMemory memory;
    const TextRecognizer::Result result = TextRecognizer::recognizeNow(page, false);
    EXPECT_LT(memory.peakGrowthMB(), 110);
    const QStringList read = result.text.split(QLatin1Char('\n'));
    EXPECT_EQ(read.size(), lines.size());
    EXPECT_EQ(read.front(), lines.front());
    EXPECT_EQ(read.back(), lines.back());
}

// Text saved on a transparent ground (a title, a dark interface's element):
// read whatever its colour. Laid on white, white text vanished and what was
// read off its faint edges was other words.
TEST(TextRecognition, TextOnATransparentGroundIsReadWhateverItsColour)
{
    for (const QColor ink : {QColor(Qt::black), QColor(Qt::white), QColor(250, 220, 90)}) {
        SCOPED_TRACE(ink.name().toStdString());
        QImage image(640, 120, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        test::usePrintFont(painter, 28, ink);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Quarterly invoices settled"));
        painter.end();
        for (const bool languageCorrection : {true, false})
            EXPECT_EQ(TextRecognizer::recognizeNow(image, languageCorrection).text.toStdString(),
                      "Quarterly invoices settled")
                << languageCorrection;
    }
}
