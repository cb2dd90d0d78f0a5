// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/LumaFrame.h"

#include "foundation/BackgroundPool.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace stillwick {

namespace {

// Where each block and each edge column begins; the last entry is the width.
struct Layout {
    int width = 0;
    int edgeWidth = 0;
    int segmentLength = 0;
    std::array<int, LumaFrame::blocks + 1> blockStart{};
    std::vector<int> columnStart;
};

// Rounds to the nearest whole grey level by adding half the count first: a sum of 7 over 2 pixels
// gives (7 + 1) / 2 = 4. The count must not be 0, which make() ensures by giving each block and
// column at least one pixel.
int average(std::uint32_t sum, int count)
{
    return int((sum + std::uint32_t(count) / 2) / std::uint32_t(count));
}

// The hottest loop of a capture: -O2 alone does not vectorize it.
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] std::uint32_t greySum(const std::uint32_t* pixels,
                                                                                     int from, int to)
{
    std::uint32_t sum = 0;
    for (int x = from; x < to; ++x) {
        const std::uint32_t p = pixels[x];
        // The weights add up to 256, so the shift brings white back to exactly 255 and the result
        // always fits a byte. The 128 rounds each pixel.
        sum += (((p >> 16) & 0xff) * 77 + ((p >> 8) & 0xff) * 150 + (p & 0xff) * 29 + 128) >> 8;
    }
    return sum;
}

// The grey rows of `image` from `first` to `last` (exclusive) into their
// signatures and edges. The image is opaque RGB32 or premultiplied, which
// drawn on black is the same.
void reduceRows(const QImage& image, const Layout& layout, int first, int last, std::uint8_t* signatures,
                std::uint16_t* edges)
{
    // With 256 edge columns, every block is exactly four of them: one pass
    // over the pixels serves both.
    const bool blocksFromColumns = layout.edgeWidth == 4 * LumaFrame::blocks;
    // Scratch rows belong to the call, so bands running on different threads share nothing they
    // write to.
    std::vector<std::uint32_t> columnSums(layout.edgeWidth);
    std::vector<std::uint8_t> columns(layout.edgeWidth);
    for (int row = first; row < last; ++row) {
        // constScanLine() does not detach the image, so several bands can read it at once.
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row));
        for (int c = 0; c < layout.edgeWidth; ++c) {
            const int from = layout.columnStart[c];
            const int to = layout.columnStart[c + 1];
            columnSums[c] = greySum(pixels, from, to);
            columns[c] = std::uint8_t(average(columnSums[c], to - from));
        }
        std::uint8_t* signature = signatures + std::size_t(row) * LumaFrame::blocks;
        for (int b = 0; b < LumaFrame::blocks; ++b) {
            const int from = layout.blockStart[b];
            const int to = layout.blockStart[b + 1];
            // The shortcut is exact because the borders coincide: 4b * width / 256 rounds down to
            // the same pixel as b * width / 64.
            const std::uint32_t sum = blocksFromColumns
                ? columnSums[4 * b] + columnSums[4 * b + 1] + columnSums[4 * b + 2] + columnSums[4 * b + 3]
                : greySum(pixels, from, to);
            signature[b] = std::uint8_t(average(sum, to - from));
        }
        std::uint16_t* energy = edges + std::size_t(row) * LumaFrame::segments;
        for (int s = 0; s < LumaFrame::segments; ++s) {
            const int from = s * layout.segmentLength;
            // The last segment stops before the row's end.
            const int to = std::min(from + layout.segmentLength, layout.edgeWidth - 1);
            // A segment spans at most 8 columns, so the total stays within 8 * 255 = 2040 and fits
            // 16 bits.
            int total = 0;
            for (int x = from; x < to; ++x)
                total += std::abs(int(columns[x + 1]) - int(columns[x]));
            energy[s] = std::uint16_t(total);
        }
    }
}

} // namespace

int LumaFrame::edgeWidth(int imageWidth)
{
    // A width of 100 gives 96, and anything from 256 up gives 256. The result is 0 below 32, but
    // make() turns such images away before dividing by it.
    return std::min(imageWidth, 256) / segments * segments;
}

std::optional<LumaFrame> LumaFrame::make(const QImage& source)
{
    // With fewer than 64 pixels some block would be empty and its average would divide by zero.
    if (source.isNull() || source.width() < blocks || source.height() <= 0)
        return std::nullopt;
    QImage image = source;
    // reduceRows() reads each pixel as one 32-bit word with red, green and blue in fixed places,
    // which both of these formats provide.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;

    Layout layout;
    layout.width = image.width();
    layout.edgeWidth = edgeWidth(layout.width);
    layout.segmentLength = layout.edgeWidth / segments;
    // Borders are computed from the full width each time, so rounding never adds up: at 100 pixels
    // the blocks begin at 0, 1, 3, 4, 6 and are one or two pixels wide.
    for (int b = 0; b <= blocks; ++b)
        layout.blockStart[b] = int(qint64(b) * layout.width / blocks);
    layout.columnStart.resize(layout.edgeWidth + 1);
    for (int c = 0; c <= layout.edgeWidth; ++c)
        layout.columnStart[c] = int(qint64(c) * layout.width / layout.edgeWidth);

    LumaFrame frame;
    // The image is kept as it came, not in its converted form, because the stitcher later hands it
    // to commit().
    frame.image = source;
    frame.width = image.width();
    frame.height = image.height();
    // Both arrays get their final size here, since the bands write through raw pointers that a
    // later growth would invalidate.
    frame.signatures.resize(std::size_t(frame.height) * blocks);
    frame.edges.resize(std::size_t(frame.height) * segments);

    // A display-sized frame is reduced in bands on the pool's threads.
    const int bands = qint64(frame.width) * frame.height >= (1 << 20) ? 8 : 1;
    std::vector<std::pair<int, int>> ranges;
    // Each band ends where the next begins, so every row is reduced once: 1083 rows split as
    // 0..<135, 135..<270 and so on up to 947..<1083.
    for (int band = 0; band < bands; ++band)
        ranges.emplace_back(frame.height * band / bands, frame.height * (band + 1) / bands);
    auto reduce = [&](const std::pair<int, int>& range) {
        reduceRows(image, layout, range.first, range.second, frame.signatures.data(), frame.edges.data());
    };
    // The lambda refers to locals, which is sound because blockingMap() returns only after the
    // last band is done.
    if (bands == 1)
        reduce(ranges.front());
    else
        QtConcurrent::blockingMap(&backgroundPool(), ranges, reduce);
    return frame;
}

LumaFrame::RowComparison LumaFrame::rowsEqual(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                              int row)
{
    const std::uint8_t* x = a.data() + std::size_t(row) * blocks;
    const std::uint8_t* y = b.data() + std::size_t(row) * blocks;
    int total = 0;
    int large = 0;
    for (int i = 0; i < blocks; ++i) {
        const int difference = std::abs(int(x[i]) - int(y[i]));
        total += difference;
        large += difference > 8;
    }
    const double mean = double(total) / blocks;
    // The two limits catch different changes. Three blocks that are off by 9 have a mean of only
    // 0.42 but still make the rows unequal, while an even drift of 4 fails on the mean alone.
    return RowComparison{mean <= 3.0 && large < 3, mean};
}

std::vector<int> LumaFrame::movingColumns(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                          int lower, int upper)
{
    // Without any sample the limit further down would be 0 and every block would count as moving.
    if (upper <= lower)
        return {};
    const int count = upper - lower;
    // Tall ranges are thinned out: 1000 rows are read in steps of 2, which makes 500 samples.
    const int step = count < 400 ? 1 : count / 400;
    std::array<int, blocks> changed{};
    int samples = 0;
    for (int row = lower; row < upper; row += step) {
        const std::uint8_t* x = a.data() + std::size_t(row) * blocks;
        const std::uint8_t* y = b.data() + std::size_t(row) * blocks;
        for (int i = 0; i < blocks; ++i)
            changed[i] += std::abs(int(x[i]) - int(y[i])) > 2;
        ++samples;
    }
    std::vector<int> moving;
    for (int i = 0; i < blocks; ++i) {
        // With 500 samples a block needs 10 changed rows; with 50 or fewer a single one is enough.
        if (changed[i] >= 0.02 * samples)
            moving.push_back(i);
    }
    return moving;
}

} // namespace stillwick
