// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace stillwick {

// A grabbed frame reduced to what the stitcher compares: per pixel row, the
// grey level of each of 64 equal column blocks and the horizontal edge
// energy of 32 equal segments. Frames are reduced once, when they are added;
// every comparison afterwards runs on these numbers, never on pixels.
struct LumaFrame {
    static constexpr int blocks = 64;
    static constexpr int segments = 32;

    QImage image;
    int width = 0;
    int height = 0;
    // `blocks` grey levels (0…255) per row, top row first.
    std::vector<std::uint8_t> signatures;
    // `segments` edge energies per row. Segment e covers blocks 2e and 2e+1.
    std::vector<std::uint16_t> edges;

    // Nothing for an image narrower than 64 pixels or without rows.
    static std::optional<LumaFrame> make(const QImage& image);

    // The width of the grey row the edges are measured on: the image's width
    // (at most 256) rounded down to a multiple of 32.
    static int edgeWidth(int imageWidth);

    struct RowComparison {
        bool equal = false;
        double meanDifference = 0;
    };
    // Row `row` of two signature arrays: equal when the mean difference is
    // at most 3 and fewer than 3 samples differ by more than 8.
    static RowComparison rowsEqual(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int row);
    // The blocks, ascending, whose samples changed over rows lower..<upper.
    static std::vector<int> movingColumns(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                          int lower, int upper);

    const std::uint8_t* signatureRow(int row) const { return signatures.data() + std::size_t(row) * blocks; }
    const std::uint16_t* edgeRow(int row) const { return edges.data() + std::size_t(row) * segments; }
};

} // namespace stillwick
