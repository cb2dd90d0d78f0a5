// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace stillwick {

// Reads printed text and machine-readable codes off an image in one pass.
// Positions are normalised to the image read: 0…1, origin bottom-left, y up;
// a larger midY is higher on the image.
namespace TextRecognizer {

// One recognised piece: a run of words on one line.
struct TextLine {
    QString text;
    QRectF box;
    // The box of each UTF-16 position of `text` (an empty box for a space
    // between words), or none when the recogniser drew none.
    std::vector<QRectF> characterBoxes = {};

    // The middle of the box, from the bottom.
    double midY() const { return box.y() + box.height() / 2; }

    bool operator==(const TextLine&) const = default;
};

struct Result {
    QString text; // the pieces joined into lines
    QStringList codes; // each payload once, non-empty
    std::vector<TextLine> pieces; // in the recogniser's order

    bool operator==(const Result&) const = default;
};

// Reads text and codes off the thread pool. languageCorrection off reads
// characters as they look (for code). Throws the recogniser's error.
QCoro::Task<Result> recognize(const QImage& image, bool languageCorrection);

// The synchronous body of recognize, for callers already off the main thread.
Result recognizeNow(const QImage& image, bool languageCorrection);

// Pieces grouped into lines (top first, each left to right), texts joined by
// one space and lines by "\n". Empty pieces take part.
QString joinLines(const std::vector<TextLine>& pieces);

// The text of an image of any height, read tile by tile (one tile at a time),
// each tile's text followed by its codes. Never fails: a tile that cannot be
// read adds nothing. Reads in the background, on the one low-priority thread
// (this is the history's indexing, which nobody waits for).
QCoro::Task<QString> recognizeTiled(const QImage& image);

// The pieces read as a table (rows of cells, top row first), with the cells
// that came out empty read again on their own; nothing when the pieces do
// not form a table. Never throws.
QCoro::Task<std::optional<std::vector<std::vector<QString>>>> recognizeTable(std::vector<TextLine> pieces,
                                                                             QImage image);

} // namespace TextRecognizer

// The upper median: the element at count / 2 of the sorted values.
std::optional<double> median(std::vector<double> values);

// Full-width, overlapping tiles no taller than max(width, 2000) pixels that
// cut a tall image for reading; pixel rectangles, origin top-left.
std::vector<QRect> textTiles(int width, int height);

} // namespace stillwick
