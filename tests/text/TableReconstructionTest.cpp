// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TableReconstruction.h"

#include "support/Await.h"
#include "support/QtPrinting.h"
#include "support/TestSupport.h"
#include "support/TextImages.h"

#include <QFont>
#include <QPainter>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stillwick;
using testing::ElementsAre;
using TextFormats::ClosedRange;
using TextFormats::Table;
using TextRecognizer::CellToRead;
using TextRecognizer::TextLine;

namespace {

constexpr double kChar = 1.0 / 128; // one character of every piece below
constexpr double kHeight = 1.0 / 32;

// A piece from x with one character width per character, on the row whose
// middle is at midY.
TextLine piece(const char* text, double x, double midY)
{
    const QString string = QString::fromUtf8(text);
    return {string, QRectF(x, midY - kHeight / 2, string.size() * kChar, kHeight)};
}

std::vector<QString> row(std::initializer_list<const char*> texts)
{
    std::vector<QString> cells;
    for (const char* text : texts)
        cells.push_back(QString::fromUtf8(text));
    return cells;
}

// Rows of a two-column table (left column at 0.125, right at 0.5), one entry
// per row: both cells, or only the left one when the right is null.
std::vector<TextLine> twoColumns(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    std::vector<TextLine> pieces;
    double midY = 0.875;
    for (const auto& [left, right] : rows) {
        pieces.push_back(piece(left, 0.125, midY));
        if (right)
            pieces.push_back(piece(right, 0.5, midY));
        midY -= 0.125;
    }
    return pieces;
}

} // namespace

TEST(TableShape, NeedsMostRowsToHaveSeveralPieces)
{
    // Three of five rows with two pieces: enough (0.6 × 5 = 3).
    const auto threeOfFive = TextFormats::table(
        twoColumns({{"Name", "Size"}, {"alpha", nullptr}, {"beta", "20"}, {"gamma", nullptr}, {"delta", "40"}}));
    ASSERT_TRUE(threeOfFive);
    EXPECT_THAT(*threeOfFive,
                ElementsAre(row({"Name", "Size"}), row({"alpha", ""}), row({"beta", "20"}), row({"gamma", ""}),
                            row({"delta", "40"})));
    // Two of four is not (0.6 × 4 = 2.4), nor two of five.
    EXPECT_FALSE(
        TextFormats::table(twoColumns({{"Name", "Size"}, {"alpha", nullptr}, {"beta", "20"}, {"gamma", nullptr}})));
    EXPECT_FALSE(TextFormats::table(
        twoColumns({{"Name", "Size"}, {"alpha", nullptr}, {"beta", "20"}, {"gamma", nullptr}, {"delta", nullptr}})));
    // One multi-piece row is never a table, even alone.
    EXPECT_FALSE(TextFormats::table(twoColumns({{"Name", "Size"}})));
    // Several pieces per row that all overlap form one column only.
    EXPECT_FALSE(TextFormats::table({piece("abcdefgh", 0.125, 0.875), piece("ijkl", 0.16, 0.875),
                                     piece("abcdefgh", 0.125, 0.75), piece("ijkl", 0.16, 0.75)}));
    EXPECT_FALSE(TextFormats::table({}));
}

TEST(TableShape, PlacesEachPieceInTheColumnUnderItsMiddle)
{
    // Columns [0.125, 0.125 + 5/128] and [0.5, 0.5 + 5/128].
    std::vector<TextLine> pieces =
        twoColumns({{"Name", "Size"}, {"alpha", "10"}, {"beta", "20"}, {"gamma", "30"}, {"delta", "40"}});
    // A heading of one piece above the list, its middle over the right column.
    pieces.push_back(piece("Heading", 0.48, 1.0 - 1.0 / 64));
    // Two pieces of one row in the same column share the cell.
    pieces.push_back(piece("kB", 0.5 + 3 * kChar, 0.75));
    // Rows of one piece whose middle lies in the gap between the columns:
    // nearer the right one, and exactly midway, going left.
    pieces.push_back(piece("ab", 0.45 - kChar, 0.25));
    const double gapMiddle = (0.125 + 5 * kChar + 0.5) / 2;
    pieces.push_back(piece("ef", gapMiddle - kChar, 0.125));

    const auto layout = TextFormats::tableLayout(pieces);
    ASSERT_TRUE(layout);
    EXPECT_THAT(layout->cells,
                ElementsAre(row({"", "Heading"}), row({"Name", "Size"}), row({"alpha", "10 kB"}), row({"beta", "20"}),
                            row({"gamma", "30"}), row({"delta", "40"}), row({"", "ab"}), row({"ef", ""})));
    EXPECT_THAT(layout->columns, ElementsAre(ClosedRange{0.125, 0.125 + 5 * kChar}, ClosedRange{0.5, 0.5 + 5 * kChar}));
    // The heading's row spans from its own bottom to its top.
    EXPECT_EQ(layout->rowExtents.front(), (ClosedRange{1.0 - 1.0 / 64 - kHeight / 2, 1.0}));
    EXPECT_EQ(layout->rowExtents.size(), 8u);
    EXPECT_EQ(TextFormats::table(pieces), layout->cells);
}

TEST(TableShape, APieceStartingWithinHalfACharacterWidensTheColumn)
{
    // "Size" ends at 0.5 + 4/128; the next column's piece starts half a
    // character after it (joins) or a little more (a column of its own).
    const auto columnsWith = [](double start) {
        const auto layout = TextFormats::tableLayout({piece("Name", 0.125, 0.875), piece("Size", 0.5, 0.875),
                                                      piece("alpha", 0.125, 0.75), piece("unit", start, 0.75)});
        return layout ? layout->columns : std::vector<ClosedRange>();
    };
    EXPECT_THAT(columnsWith(0.5 + 4.5 * kChar),
                ElementsAre(ClosedRange{0.125, 0.125 + 5 * kChar}, ClosedRange{0.5, 0.5 + 8.5 * kChar}));
    EXPECT_EQ(columnsWith(0.5 + 4.75 * kChar).size(), 3u);
}

TEST(TableShape, RowExtentRunsFromTheLowestToTheHighestEdge)
{
    EXPECT_EQ(TextFormats::rowExtent({}), (ClosedRange{0, 0}));
    EXPECT_EQ(TextFormats::rowExtent({{QStringLiteral("a"), QRectF(0.1, 0.5, 0.1, 0.25)},
                                      {QStringLiteral("b"), QRectF(0.3, 0.25, 0.1, 0.375)}}),
              (ClosedRange{0.25, 0.75}));
}

TEST(EmptyCells, AreReadFromTheirBandReachingHalfwayToTheNeighbours)
{
    const std::vector<ClosedRange> columns = {{0.01, 0.25}, {0.375, 0.5}, {0.75, 0.98}};
    const std::vector<ClosedRange> extents = {{0.75, 0.875}, {0.5, 0.625}, {0.0, 0.125}};
    const Table cells = {row({"", "x", ""}), row({"a", "", "c"}), row({"a", "b", "c"})};
    const auto rects = TextRecognizer::emptyCellRects(cells, columns, extents);
    ASSERT_EQ(rects.size(), 3u);
    // First column: 0.02 left of it, never below 0; the band grown by 30 %.
    EXPECT_EQ(rects[0].row, 0);
    EXPECT_EQ(rects[0].column, 0);
    EXPECT_DOUBLE_EQ(rects[0].rect.left(), 0.0);
    EXPECT_DOUBLE_EQ(rects[0].rect.right(), 0.3125);
    EXPECT_DOUBLE_EQ(rects[0].rect.top(), 0.75 - 0.3 * 0.125);
    EXPECT_DOUBLE_EQ(rects[0].rect.bottom(), 0.875 + 0.3 * 0.125);
    // Last column: 0.05 right of it, never above 1.
    EXPECT_EQ(rects[1].column, 2);
    EXPECT_DOUBLE_EQ(rects[1].rect.left(), 0.625);
    EXPECT_DOUBLE_EQ(rects[1].rect.right(), 1.0);
    // A middle column: halfway to each neighbour.
    EXPECT_EQ(rects[2].row, 1);
    EXPECT_EQ(rects[2].column, 1);
    EXPECT_DOUBLE_EQ(rects[2].rect.left(), 0.3125);
    EXPECT_DOUBLE_EQ(rects[2].rect.right(), 0.625);
    EXPECT_DOUBLE_EQ(rects[2].rect.top(), 0.5 - 0.3 * 0.125);

    // Away from the edges, the margins are not clipped.
    const auto inner = TextRecognizer::emptyCellRects({row({"", ""})}, {{0.25, 0.375}, {0.5, 0.625}}, {{0.0, 1.0}});
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_DOUBLE_EQ(inner[0].rect.left(), 0.23);
    EXPECT_DOUBLE_EQ(inner[1].rect.right(), 0.675);
    EXPECT_DOUBLE_EQ(inner[0].rect.top(), 0.0);
    EXPECT_DOUBLE_EQ(inner[0].rect.bottom(), 1.0);

    EXPECT_TRUE(TextRecognizer::emptyCellRects({row({"", ""})}, {}, {{0.0, 1.0}}).empty());
}

TEST(EmptyCells, AreEnlargedTowardsNinetySixPixelsAtMostFourTimes)
{
    const QSize image(1024, 1024);
    const auto pixels = [](double x, double y, double width, double height) {
        return QRectF(x / 1024, y / 1024, width / 1024, height / 1024); // bottom-left origin
    };
    // Under 4 pixels high or wide: nothing to read.
    EXPECT_EQ(TextRecognizer::cellCanvas(image, pixels(128, 512, 256, 3)), std::nullopt);
    EXPECT_EQ(TextRecognizer::cellCanvas(image, pixels(128, 512, 3, 256)), std::nullopt);
    // 24 pixels high: four times, on a canvas with 16 pixels all round.
    EXPECT_EQ(TextRecognizer::cellCanvas(image, pixels(128, 512, 256, 24)),
              (TextRecognizer::CellCanvas{QRect(128, 488, 256, 24), 4.0, QSize(1056, 128)}));
    EXPECT_EQ(TextRecognizer::cellCanvas(image, pixels(128, 512, 256, 48))->scale, 2.0);
    // 200 pixels high: as it is.
    EXPECT_EQ(TextRecognizer::cellCanvas(image, pixels(128, 512, 256, 200)),
              (TextRecognizer::CellCanvas{QRect(128, 312, 256, 200), 1.0, QSize(288, 232)}));
    // Fractional pixel edges grow outwards; the crop stays inside the image.
    const auto edge = TextRecognizer::cellCanvas(QSize(1000, 1000), QRectF(0.9005, 0.0005, 0.2, 0.1));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->crop, QRect(900, 899, 100, 101));
    EXPECT_EQ(TextRecognizer::cellCanvas(QSize(1000, 1000), QRectF(1.5, 0.5, 0.2, 0.1)), std::nullopt);
}

TEST(EmptyCells, BoxesReadOnTheCanvasMapBackToTheImage)
{
    const QSize image(1024, 512);
    const auto cell = TextRecognizer::cellCanvas(image, QRectF(0.25, 0.5, 0.25, 24.0 / 512));
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->crop, QRect(256, 232, 256, 24));
    // The box of the drawn crop on the canvas (16 pixels in from the
    // bottom-left corner) is the cell's own rectangle.
    const double canvasWidth = cell->canvas.width();
    const double canvasHeight = cell->canvas.height();
    const QRectF drawn(16 / canvasWidth, 16 / canvasHeight, 256 * cell->scale / canvasWidth,
                       24 * cell->scale / canvasHeight);
    const QRectF back = TextRecognizer::boxInImage(drawn, *cell, image);
    EXPECT_NEAR(back.x(), 0.25, 1e-9);
    EXPECT_NEAR(back.y(), 0.5, 1e-9);
    EXPECT_NEAR(back.width(), 0.25, 1e-9);
    EXPECT_NEAR(back.height(), 24.0 / 512, 1e-9);
}

TEST(TableReading, AFullTableIsReturnedWithoutReadingTheImage)
{
    const auto pieces = twoColumns({{"Name", "Size"}, {"alpha", "10"}, {"beta", "20"}});
    auto task = TextRecognizer::recognizeTable(pieces, QImage());
    // Nothing to re-read: the task never waits for the thread pool.
    ASSERT_TRUE(task.isReady());
    const auto cells = test::await(std::move(task));
    ASSERT_TRUE(cells);
    EXPECT_THAT(*cells, ElementsAre(row({"Name", "Size"}), row({"alpha", "10"}), row({"beta", "20"})));

    EXPECT_EQ(test::await(TextRecognizer::recognizeTable(twoColumns({{"Name", "Size"}}), QImage())), std::nullopt);
}

TEST(TableReading, CellsThatCannotBeReadStayEmpty)
{
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const auto pieces = twoColumns({{"Name", "Size"}, {"alpha", nullptr}, {"beta", "20"}});
    const auto cells = test::await(TextRecognizer::recognizeTable(pieces, blank));
    ASSERT_TRUE(cells);
    EXPECT_THAT(*cells, ElementsAre(row({"Name", "Size"}), row({"alpha", ""}), row({"beta", "20"})));
    // Whatever the image, a rectangle outside it or too thin gives no pieces.
    EXPECT_THAT(TextRecognizer::recognizeCellsNow(QImage(), {QRectF(0.1, 0.1, 0.5, 0.5)}),
                ElementsAre(testing::IsEmpty()));
}

TEST(TableReading, ReadsTheEmptyCellsAgainFromTheImage)
{
    // A small table as an interface shows it: a heading, a header row and
    // three rows in three columns.
    QImage image(720, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    test::usePrintFont(painter, 18, QColor(25, 25, 25));
    painter.drawText(QPoint(40, 50), QStringLiteral("Inventory"));
    const QList<QStringList> rows = {
        {QStringLiteral("Item"), QStringLiteral("Count"), QStringLiteral("Store")},
        {QStringLiteral("Apples"), QStringLiteral("42"), QStringLiteral("Oslo")},
        {QStringLiteral("Pears"), QStringLiteral("17"), QStringLiteral("Bremen")},
        {QStringLiteral("Plums"), QStringLiteral("93"), QStringLiteral("Tromso")},
    };
    int y = 110;
    for (const QStringList& cells : rows) {
        painter.drawText(QPoint(40, y), cells[0]);
        painter.drawText(QPoint(300, y), cells[1]);
        painter.drawText(QPoint(520, y), cells[2]);
        y += 50;
    }
    painter.end();
    test::saveArtifact(image, QStringLiteral("table-reconstruction"));

    const auto first = test::await(TextRecognizer::recognize(image, true));
    // Leave "Bremen" to the second reading, as if the first had missed it.
    std::vector<TextLine> pieces;
    for (const TextLine& p : first.pieces) {
        if (!p.text.contains(QStringLiteral("Bremen")))
            pieces.push_back(p);
    }
    ASSERT_EQ(pieces.size() + 1, first.pieces.size()) << first.text.toStdString();

    const auto cells = test::await(TextRecognizer::recognizeTable(pieces, image));
    ASSERT_TRUE(cells) << first.text.toStdString();
    ASSERT_EQ(cells->size(), 5u) << first.text.toStdString();
    for (const auto& cellRow : *cells)
        ASSERT_EQ(cellRow.size(), 3u);
    EXPECT_EQ((*cells)[0][0], QStringLiteral("Inventory"));
    EXPECT_EQ((*cells)[1], row({"Item", "Count", "Store"}));
    EXPECT_EQ((*cells)[2][0], QStringLiteral("Apples"));
    EXPECT_EQ((*cells)[3][0], QStringLiteral("Pears"));
    EXPECT_EQ((*cells)[3][2], QStringLiteral("Bremen"));
    EXPECT_EQ((*cells)[4][2], QStringLiteral("Tromso"));
}

namespace {

// A terminal showing a price list in DejaVu Sans Mono of `pixels`, black on
// white: a narrow column of short numbers between wider ones. `margin`
// pixels of blank screen around the table.
QImage terminalTable(int pixels, int margin)
{
    const QStringList lines = {
        QStringLiteral("Item       Qty  Price   Total"),
        QStringLiteral("Widgets     12   4.50   54.00"),
        QStringLiteral("Gadgets      3  12.00   36.00"),
        QStringLiteral("Sprockets  150   0.25   37.50"),
    };
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height() + 2;
    QImage image(metrics.horizontalAdvance(lines.front()) + 2 * margin + 4,
                 lineHeight * int(lines.size()) + 2 * margin + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPoint(margin + 2, margin + 2 + metrics.ascent() + i * lineHeight), lines[i]);
    painter.end();
    return image;
}

} // namespace

// A narrow column of short numbers is read like the rest: selected on its
// own (the page layout passed it over, and nothing or only "150" came out),
// and as a column of the table, whether the selection hugs the table or
// leaves room around it.
TEST(TableReading, ATerminalsNarrowNumberColumnIsRead)
{
    // Read as the characters look (code) only where they are large enough
    // to tell a 2 from a question mark.
    const std::pair<int, bool> cases[] = {{12, true}, {14, true}, {16, true}, {16, false}};
    for (const auto& [pixels, correction] : cases) {
        SCOPED_TRACE(testing::Message() << pixels << " px, language correction " << correction);
        const QImage table = terminalTable(pixels, 0);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(pixels);
        const int character = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
        const QImage column = table.copy(2 + 10 * character, 0, 5 * character, table.height());
        test::saveArtifact(column, QStringLiteral("table-terminal-column-%1px").arg(pixels));
        EXPECT_EQ(test::await(TextRecognizer::recognize(column, correction)).text, QStringLiteral("Qty\n12\n3\n150"));
    }

    for (const int margin : {0, 40}) {
        SCOPED_TRACE(margin);
        const QImage table = terminalTable(12, margin);
        test::saveArtifact(table, QStringLiteral("table-terminal-margin-%1").arg(margin));
        const auto read = test::await(TextRecognizer::recognize(table, true));
        const auto cells = test::await(TextRecognizer::recognizeTable(read.pieces, table));
        ASSERT_TRUE(cells) << read.text.toStdString();
        ASSERT_EQ(cells->size(), 4u) << read.text.toStdString();
        QStringList quantities;
        for (const auto& cellRow : *cells) {
            ASSERT_EQ(cellRow.size(), 4u) << read.text.toStdString();
            quantities << cellRow[1];
        }
        EXPECT_EQ(
            quantities,
            (QStringList{QStringLiteral("Qty"), QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("150")}));
        EXPECT_EQ((*cells)[0], row({"Item", "Qty", "Price", "Total"}));
        EXPECT_EQ((*cells)[2], row({"Gadgets", "3", "12.00", "36.00"}));
    }
}
