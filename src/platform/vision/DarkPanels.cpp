// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/DarkPanels.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace stillwick::vision {
namespace {

// A part that stays darker than this once its strokes are filled in is a
// dark panel, in an image of dark text on a light ground.
constexpr uchar kDarkPanel = 128;

// The values of a row or a column, and room to work in.
struct Run {
    std::vector<uchar> values;
    std::vector<uchar> fromStart;
    std::vector<uchar> fromEnd;
};

// Each value becomes the extreme (by `pick`, the larger or the smaller of
// two) of the `2 × reach + 1` values around it, values past either end
// being `outside`: blocks of the window's width hold running extremes from
// their starts and from their ends, and any window spans at most two
// blocks.
template <typename Pick> void slidingExtreme(Run& run, int reach, uchar outside, Pick pick)
{
    const int count = int(run.values.size());
    const int width = 2 * reach + 1;
    const int blocks = (count + 2 * reach + width - 1) / width;
    const int length = blocks * width;
    run.fromStart.assign(std::size_t(length), outside);
    std::copy(run.values.begin(), run.values.end(), run.fromStart.begin() + reach);
    run.fromEnd = run.fromStart;
    for (int i = 1; i < length; ++i) {
        if (i % width != 0)
            run.fromStart[std::size_t(i)] = pick(run.fromStart[std::size_t(i)], run.fromStart[std::size_t(i - 1)]);
    }
    for (int i = length - 2; i >= 0; --i) {
        if ((i + 1) % width != 0)
            run.fromEnd[std::size_t(i)] = pick(run.fromEnd[std::size_t(i)], run.fromEnd[std::size_t(i + 1)]);
    }
    // The window of value i spans padded places i to i + 2 × reach.
    for (int i = 0; i < count; ++i)
        run.values[std::size_t(i)] = pick(run.fromEnd[std::size_t(i)], run.fromStart[std::size_t(i + 2 * reach)]);
}

// `image` with each pixel the extreme of the square of `2 × reach + 1`
// pixels around it.
template <typename Pick> void filterSquare(QImage& image, int reach, uchar outside, Pick pick, Run& run)
{
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        run.values.assign(row, row + width);
        slidingExtreme(run, reach, outside, pick);
        std::copy(run.values.begin(), run.values.end(), row);
    }
    run.values.resize(std::size_t(height));
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            run.values[std::size_t(y)] = image.constScanLine(y)[x];
        slidingExtreme(run, reach, outside, pick);
        for (int y = 0; y < height; ++y)
            image.scanLine(y)[x] = run.values[std::size_t(y)];
    }
}

} // namespace

QImage withDarkPanelsCleared(const QImage& grey, int stroke)
{
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8 || stroke < 1)
        return grey;
    const auto larger = [](uchar a, uchar b) { return std::max(a, b); };
    const auto smaller = [](uchar a, uchar b) { return std::min(a, b); };
    Run run;
    // The lighter pixels spread over the dark strokes and back (what lies
    // past the image's edges takes no part).
    QImage filled = grey.copy();
    filterSquare(filled, stroke, uchar(0), larger, run);
    filterSquare(filled, stroke, uchar(255), smaller, run);
    QImage cleared = grey.copy();
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* around = filled.constScanLine(y);
        uchar* out = cleared.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (around[x] < kDarkPanel)
                out[x] = 255;
        }
    }
    // A window's edge that a selection took in at its side, a few columns
    // dark from top to bottom (or rows dark from end to end), is too narrow
    // for the closing to find, and beside faint text as dark as a panel.
    const int width = grey.width();
    const int height = grey.height();
    const auto darkColumn = [&](int x) {
        for (int y = 0; y < height; ++y) {
            if (grey.constScanLine(y)[x] >= kDarkPanel)
                return false;
        }
        return true;
    };
    const auto darkRow = [&](int y) {
        const uchar* row = grey.constScanLine(y);
        return std::all_of(row, row + width, [](uchar value) { return value < kDarkPanel; });
    };
    const int reach = 2 * stroke;
    for (int x = 0; x < std::min(reach, width) && darkColumn(x); ++x) {
        for (int y = 0; y < height; ++y)
            cleared.scanLine(y)[x] = 255;
    }
    for (int x = width - 1; x >= std::max(0, width - reach) && darkColumn(x); --x) {
        for (int y = 0; y < height; ++y)
            cleared.scanLine(y)[x] = 255;
    }
    for (int y = 0; y < std::min(reach, height) && darkRow(y); ++y)
        std::fill_n(cleared.scanLine(y), width, uchar(255));
    for (int y = height - 1; y >= std::max(0, height - reach) && darkRow(y); --y)
        std::fill_n(cleared.scanLine(y), width, uchar(255));
    return cleared;
}

} // namespace stillwick::vision
