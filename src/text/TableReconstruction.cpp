// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TableReconstruction.h"

#include "foundation/Async.h"
#include "foundation/Geometry.h"
#include "platform/vision/VisionRequests.h"

#include <QPainter>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace stillwick {
namespace {

using TextFormats::ClosedRange;
using TextRecognizer::TextLine;

double minX(const TextLine& piece)
{
    return piece.box.x();
}
double maxX(const TextLine& piece)
{
    return piece.box.x() + piece.box.width();
}
double midX(const TextLine& piece)
{
    return piece.box.x() + piece.box.width() / 2;
}

// The column whose span holds x; otherwise the nearest one, the left one
// when two are equally near.
std::size_t columnAt(const std::vector<ClosedRange>& columns, double x)
{
    // Both ends are closed, so an x on a shared edge goes to the left column, because the scan
    // runs left to right.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].lower <= x && x <= columns[i].upper)
            return i;
    }
    // Reached when x falls in a gap or outside the grid. That can happen because rows with a
    // single piece take no part in forming the columns. With no columns at all the result is still
    // 0, so a caller that indexes with it needs at least one column.
    std::size_t nearest = 0;
    double nearestDistance = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double distance = x < columns[i].lower ? columns[i].lower - x : x - columns[i].upper;
        // The strict comparison keeps the earlier column on a tie: with spans 0–2 and 4–6, x = 3
        // is 1 away from both and gives column 0.
        if (i == 0 || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// The margin of white round a cell's crop keeps letters off the canvas edge,
// where the layout analysis tends to lose them.
constexpr double kMargin = 16;
// Cells are enlarged towards this height: small table text reads far better.
constexpr double kCellHeight = 96;

} // namespace

namespace TextFormats {

ClosedRange rowExtent(const std::vector<TextLine>& row)
{
    if (row.empty())
        return {};
    // Seeded from the first piece rather than from zeros, since a lower bound of 0 would never
    // rise to the row's real bottom edge.
    ClosedRange extent{row.front().box.y(), row.front().box.y() + row.front().box.height()};
    for (const TextLine& piece : row) {
        extent.lower = std::min(extent.lower, piece.box.y());
        extent.upper = std::max(extent.upper, piece.box.y() + piece.box.height());
    }
    return extent;
}

std::optional<TableLayout> tableLayout(const std::vector<TextLine>& pieces)
{
    const auto lines = rows(pieces);
    const auto multiPiece = std::count_if(lines.begin(), lines.end(), [](const auto& row) { return row.size() > 1; });
    // At least two rows, and at least 60 % of all rows, must hold several pieces. With six rows
    // the threshold is 3.6, so three such rows are too few and four are enough.
    if (multiPiece <= 1 || double(multiPiece) < 0.6 * double(lines.size()))
        return std::nullopt;

    // Only rows with several pieces shape the columns. A lone wide piece, such as a heading across
    // the page, would otherwise bridge the gaps and merge the columns under it.
    std::vector<TextLine> columnPieces;
    for (const auto& row : lines) {
        if (row.size() > 1)
            columnPieces.insert(columnPieces.end(), row.begin(), row.end());
    }
    const double width = characterWidth(pieces);

    // Pieces that start within half a character of a column's right edge
    // widen it: the recogniser's boxes of one column rarely line up exactly.
    std::stable_sort(columnPieces.begin(), columnPieces.end(),
                     [](const TextLine& a, const TextLine& b) { return minX(a) < minX(b); });
    std::vector<ClosedRange> columns;
    for (const TextLine& piece : columnPieces) {
        // Because the pieces are sorted by left edge, comparing with the last column is enough.
        // With a character width of 0.01 and a column 0.10–0.30, a piece starting at 0.304 joins
        // it (limit 0.305) and one starting at 0.31 opens a new column. The maximum keeps a short
        // piece inside the span from shrinking it.
        if (!columns.empty() && minX(piece) <= columns.back().upper + 0.5 * width)
            columns.back().upper = std::max(columns.back().upper, maxX(piece));
        else
            columns.push_back({minX(piece), maxX(piece)});
    }
    // Rows of several pieces can still collapse into one span when pieces of different rows
    // overlap each other's gaps.
    if (columns.size() < 2)
        return std::nullopt;

    TableLayout layout;
    layout.columns = columns;
    for (const auto& row : lines) {
        // Every row gets a cell for each column, even where no piece lands; those blanks are what
        // emptyCellRects later looks for.
        std::vector<QString> cells(columns.size());
        for (const TextLine& piece : row) {
            // The middle of the piece decides, so a box that sticks out a little over a
            // neighbouring column still lands in its own. Pieces that share a cell are joined with
            // a space in row order.
            QString& cell = cells[columnAt(columns, midX(piece))];
            if (cell.isEmpty())
                cell = piece.text;
            else
                cell += QLatin1Char(' ') + piece.text;
        }
        layout.cells.push_back(std::move(cells));
        // Pushed in step with the cells: emptyCellRects pairs the two lists by row index.
        layout.rowExtents.push_back(rowExtent(row));
    }
    return layout;
}

std::optional<Table> table(const std::vector<TextLine>& pieces)
{
    auto layout = tableLayout(pieces);
    if (!layout)
        return std::nullopt;
    return std::move(layout->cells);
}

} // namespace TextFormats

namespace TextRecognizer {

std::vector<CellToRead> emptyCellRects(const TextFormats::Table& cells, const std::vector<ClosedRange>& columns,
                                       const std::vector<ClosedRange>& rowExtents)
{
    std::vector<CellToRead> result;
    if (columns.empty())
        return result;
    const std::size_t rowCount = std::min(cells.size(), rowExtents.size());
    for (std::size_t r = 0; r < rowCount; ++r) {
        const ClosedRange extent = rowExtents[r];
        // Grown above and below: the row's boxes hug the letters that were
        // read, and the missing text may sit a little higher or lower.
        const double growth = 0.3 * (extent.upper - extent.lower);
        // Clamped to the image. A row spanning 0.50–0.54 grows by 0.012 each way, to 0.488–0.552.
        const double bottom = std::max(extent.lower - growth, 0.0);
        const double top = std::min(extent.upper + growth, 1.0);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // A row shorter than the column list counts its missing cells as empty too.
            if (c < cells[r].size() && !cells[r][c].isEmpty())
                continue;
            // Inner edges lie midway between columns, so neighbouring cells meet without
            // overlapping; outer edges get a fixed allowance. Columns 0.10–0.30 and 0.40–0.60 give
            // 0.08–0.35 and 0.35–0.65.
            const double left =
                c == 0 ? std::max(columns[c].lower - 0.02, 0.0) : (columns[c - 1].upper + columns[c].lower) / 2;
            const double right = c + 1 == columns.size() ? std::min(columns[c].upper + 0.05, 1.0)
                                                         : (columns[c].upper + columns[c + 1].lower) / 2;
            result.push_back({int(r), int(c), QRectF(left, bottom, right - left, top - bottom)});
        }
    }
    return result;
}

std::optional<CellCanvas> cellCanvas(QSize imageSize, const QRectF& rect)
{
    const double imageWidth = imageSize.width();
    const double imageHeight = imageSize.height();
    // Flips the vertical axis: the rectangle counts from the bottom, pixels from the top, so its
    // upper edge becomes the pixel y.
    const QRectF pixels(Geometry::minX(rect) * imageWidth, (1 - Geometry::maxY(rect)) * imageHeight,
                        Geometry::width(rect) * imageWidth, Geometry::height(rect) * imageHeight);
    const QRectF crop = Geometry::intersection(Geometry::integral(pixels), QRectF(0, 0, imageWidth, imageHeight));
    if (Geometry::isNull(crop) || crop.width() < 4 || crop.height() < 4)
        return std::nullopt;
    CellCanvas cell;
    cell.crop = QRect(int(std::lround(crop.x())), int(std::lround(crop.y())), int(std::lround(crop.width())),
                      int(std::lround(crop.height())));
    // Enlarges up to four times and never shrinks. A crop 64 pixels high gets 1.5 and a canvas 128
    // high (96 plus two margins); one 20 high would need 4.8 and gets 4; one 200 high stays at 1.
    cell.scale = std::clamp(kCellHeight / crop.height(), 1.0, 4.0);
    cell.canvas = QSize(int(std::floor(crop.width() * cell.scale + 2 * kMargin)),
                        int(std::floor(crop.height() * cell.scale + 2 * kMargin)));
    return cell;
}

QRectF boxInImage(const QRectF& canvasBox, const CellCanvas& cell, QSize imageSize)
{
    const double imageWidth = imageSize.width();
    const double imageHeight = imageSize.height();
    const double canvasWidth = cell.canvas.width();
    const double canvasHeight = cell.canvas.height();
    const double cropBottom = cell.crop.y() + cell.crop.height(); // top-left origin
    // Undoes the drawing in performCellRecognition: canvas pixels, less the margin, divided by the
    // scale, plus the crop's offset. Vertically the offset is the distance from the image's bottom
    // to the crop's. On a canvas 128 high, a minY of 0.125 is 16 pixels, exactly the crop's bottom
    // edge. Width and height carry no offset, so only the scale applies. Margin and scale must
    // match those used for drawing.
    return QRectF(((Geometry::minX(canvasBox) * canvasWidth - kMargin) / cell.scale + cell.crop.x()) / imageWidth,
                  (imageHeight - cropBottom + (Geometry::minY(canvasBox) * canvasHeight - kMargin) / cell.scale)
                      / imageHeight,
                  Geometry::width(canvasBox) * canvasWidth / cell.scale / imageWidth,
                  Geometry::height(canvasBox) * canvasHeight / cell.scale / imageHeight);
}

std::vector<TextLine> performCellRecognition(const QImage& image, const QRectF& rect)
{
    const auto cell = cellCanvas(image.size(), rect);
    if (!cell)
        return {};
    const QImage crop = image.copy(cell->crop);
    if (crop.isNull())
        return {};
    QImage canvas(cell->canvas, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return {};
    // A new QImage holds uninitialised pixels, so the margin has to be painted before the crop
    // goes on top.
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is handed to the recogniser.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double drawnWidth = crop.width() * cell->scale;
        const double drawnHeight = crop.height() * cell->scale;
        // The margin is measured from the bottom-left corner, as the boxes
        // read back are.
        painter.drawImage(QRectF(kMargin, canvas.height() - kMargin - drawnHeight, drawnWidth, drawnHeight), crop);
    }

    // Exactly as the characters look: a cell is often a number or a code,
    // which the dictionary would "correct".
    vision::RecognizeTextRequest request;
    request.usesLanguageCorrection = false;
    vision::ImageRequestHandler(canvas).perform(&request, nullptr);

    std::vector<TextLine> pieces;
    for (const auto& observation : request.results) {
        const auto candidates = observation.topCandidates(1);
        if (candidates.empty())
            continue;
        pieces.push_back({candidates.front().string, boxInImage(observation.boundingBox, *cell, image.size())});
    }
    return pieces;
}

std::vector<std::vector<TextLine>> recognizeCellsNow(const QImage& image, const std::vector<QRectF>& rects)
{
    std::vector<std::vector<TextLine>> results;
    results.reserve(rects.size());
    for (const QRectF& rect : rects) {
        try {
            results.push_back(performCellRecognition(image, rect));
        } catch (...) {
            // An empty entry stands in for the failed cell, so results stay aligned with the
            // rectangles and the other cells are still read.
            results.emplace_back();
        }
    }
    return results;
}

// Coroutines here take their arguments by reference and copy what they need
// before the first suspension (the coroutine rule in foundation/Async.h).
QCoro::Task<std::vector<std::vector<TextLine>>> recognizeCells(const QImage& image, const std::vector<QRectF>& rects)
{
    // The lambda holds its own copies, so the background work does not depend on the caller's
    // image or list staying alive.
    auto work = [image, rects] { return recognizeCellsNow(image, rects); };
    co_return co_await runInBackground(std::move(work));
}

namespace {

// Builds the grid from the pieces, then fills only its blank cells from a second reading. The
// reference parameters are used only before the suspension; afterwards the coroutine works on its
// own layout, cell list and results.
QCoro::Task<std::optional<TextFormats::Table>> reconstruct(const std::vector<TextLine>& pieces, const QImage& image)
{
    auto layout = TextFormats::tableLayout(pieces);
    if (!layout)
        co_return std::nullopt;
    const std::vector<CellToRead> empty = emptyCellRects(layout->cells, layout->columns, layout->rowExtents);
    // A full grid is returned without any second recognition.
    if (empty.empty())
        co_return std::move(layout->cells);

    std::vector<QRectF> rects;
    for (const CellToRead& cell : empty)
        rects.push_back(cell.rect);
    auto reading = recognizeCells(image, rects);
    const auto results = co_await std::move(reading);
    // Result i belongs to empty cell i, whose row and column came from this same layout, so the
    // indices fit. A cell where nothing was read stays blank.
    for (std::size_t i = 0; i < empty.size() && i < results.size(); ++i) {
        if (results[i].empty())
            continue;
        QString text = joinLines(results[i]);
        // Line breaks become spaces to keep a cell on one line; markdownRow escapes only the pipe,
        // so a break would split its row.
        layout->cells[std::size_t(empty[i].row)][std::size_t(empty[i].column)] =
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    co_return std::move(layout->cells);
}

} // namespace

// A plain function, not a coroutine: its by-value parameters die when it returns. This relies on
// QCoro tasks starting at once, so that reconstruct has read the pieces, and recognizeCells has
// copied the image, before control comes back here. Using either parameter after a suspension in
// reconstruct would leave a dangling reference.
QCoro::Task<std::optional<std::vector<std::vector<QString>>>> recognizeTable(std::vector<TextLine> pieces, QImage image)
{
    return reconstruct(pieces, image);
}

} // namespace TextRecognizer
} // namespace stillwick
