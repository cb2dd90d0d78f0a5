// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text/TextFormat.h"
#include "text/TextRecognizer.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>
#include <vector>

// Recognised pieces arranged into a grid of cells, and the second reading of
// the cells that came out empty. Positions are normalised, origin bottom-left.
namespace stillwick {

namespace TextFormats {

// A closed range [lower, upper].
struct ClosedRange {
    double lower = 0;
    double upper = 0;

    bool operator==(const ClosedRange&) const = default;
};

struct TableLayout {
    Table cells; // one entry per column in every row
    std::vector<ClosedRange> columns; // x spans, left to right, not overlapping
    std::vector<ClosedRange> rowExtents; // y spans of each row's pieces

    bool operator==(const TableLayout&) const = default;
};

// From the lowest minY to the highest maxY of the row's pieces; 0…0 when
// there are none.
ClosedRange rowExtent(const std::vector<TextRecognizer::TextLine>& row);

// The grid the pieces form, with its columns and row extents; nothing when
// they do not form a table.
std::optional<TableLayout> tableLayout(const std::vector<TextRecognizer::TextLine>& pieces);

} // namespace TextFormats

namespace TextRecognizer {

struct CellToRead {
    int row = 0;
    int column = 0;
    QRectF rect; // normalised, origin bottom-left

    bool operator==(const CellToRead&) const = default;
};

// The empty cells with the part of the image to read them from: the cell's
// band grown by 30 % above and below, reaching halfway to the neighbouring
// columns. Row by row, left to right.
std::vector<CellToRead> emptyCellRects(const TextFormats::Table& cells,
                                       const std::vector<TextFormats::ClosedRange>& columns,
                                       const std::vector<TextFormats::ClosedRange>& rowExtents);

// Where one cell is read: its pixel crop of the image (origin top-left), the
// enlargement, and the white canvas (a 16-pixel margin all round) the
// enlarged crop is drawn on. Nothing when the crop is under 4 pixels wide or
// high.
struct CellCanvas {
    QRect crop;
    double scale = 1;
    QSize canvas;

    bool operator==(const CellCanvas&) const = default;
};
std::optional<CellCanvas> cellCanvas(QSize imageSize, const QRectF& rect);

// A box read on the canvas (normalised to it, origin bottom-left) mapped to
// the normalised space of the whole image.
QRectF boxInImage(const QRectF& canvasBox, const CellCanvas& cell, QSize imageSize);

// The pieces of one cell's rectangle, boxes in the whole image's normalised
// space. Synchronous; throws the recogniser's error.
std::vector<TextLine> performCellRecognition(const QImage& image, const QRectF& rect);

// One list of pieces per rectangle, in order, read one after another; a
// rectangle that cannot be read gives an empty list. Synchronous.
std::vector<std::vector<TextLine>> recognizeCellsNow(const QImage& image, const std::vector<QRectF>& rects);

// recognizeCellsNow on the thread pool. Never throws.
QCoro::Task<std::vector<std::vector<TextLine>>> recognizeCells(const QImage& image, const std::vector<QRectF>& rects);

} // namespace TextRecognizer
} // namespace stillwick
