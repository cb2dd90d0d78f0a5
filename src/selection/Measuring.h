// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <utility>

namespace stillwick {

// The run of similar pixels through one pixel: first and last column of its
// row run, first and last row of its column run, and the pixel itself.
struct EdgeMeasurement {
    std::int64_t left = 0;
    std::int64_t right = 0;
    std::int64_t top = 0;
    std::int64_t bottom = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;

    std::int64_t width() const { return right - left + 1; }
    std::int64_t height() const { return bottom - top + 1; }
    friend bool operator==(const EdgeMeasurement&, const EdgeMeasurement&) = default;
};

// Measuring on the RGBA bytes of a frozen image (4 bytes a pixel, rows from
// the top, no padding). A pixel is similar to the start pixel while its red,
// green and blue differ from it by at most 29 in total; the start pixel, not
// the neighbour, stays the reference, so a slow gradient ends the run too.
// The scans read one row or one column and allocate nothing. The caller
// keeps (x, y) inside the image.
namespace Measuring {

inline constexpr int similarityLimit = 29;

// (left, right) of the run through (x, y) along its row.
std::pair<std::int64_t, std::int64_t> rowExtent(std::int64_t width, const std::uint8_t* bytes, std::int64_t x,
                                                std::int64_t y);
// (top, bottom) of the run through (x, y) along its column.
std::pair<std::int64_t, std::int64_t> columnExtent(std::int64_t width, std::int64_t height, const std::uint8_t* bytes,
                                                   std::int64_t x, std::int64_t y);
EdgeMeasurement measureEdges(std::int64_t width, std::int64_t height, const std::uint8_t* bytes, std::int64_t x,
                             std::int64_t y);

// `pixels` in points at `scale` pixels a point: a whole number when it is
// one, else one decimal ("60", "60.5").
QString formatPoints(std::int64_t pixels, double scale);
// "120 × 32 px", or in points "60 × 16 pt".
QString text(std::int64_t width, std::int64_t height, bool inPixels, double scale);

} // namespace Measuring

} // namespace stillwick
