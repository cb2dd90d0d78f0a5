// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/Measuring.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace stillwick::Measuring {

namespace {

// Whether the pixel at `p` differs from the reference bytes.
inline bool differs(const std::uint8_t* p, int r, int g, int b)
{
    // The three differences are summed and alpha is not read: 10 + 10 + 9 = 29 is still similar,
    // 10 + 10 + 10 = 30 differs.
    return std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) > similarityLimit;
}

// Steps away from the reference pixel at `origin`, `stride` bytes at a time,
// over at most `count` pixels; how many were similar before the first that
// differs.
inline std::int64_t similarRun(const std::uint8_t* origin, std::ptrdiff_t stride, std::int64_t count, int r, int g,
                               int b)
{
    const std::uint8_t* p = origin;
    for (std::int64_t i = 0; i < count; ++i) {
        // Steps before reading, so `count` must be the number of pixels between the origin and the
        // image border; at 0 nothing is read.
        p += stride;
        if (differs(p, r, g, b))
            return i;
    }
    return count;
}

} // namespace

std::pair<std::int64_t, std::int64_t> rowExtent(std::int64_t width, const std::uint8_t* bytes, std::int64_t x,
                                                std::int64_t y)
{
    // With width 100, pixel (3, 2) starts at byte (2 * 100 + 3) * 4 = 812.
    const std::uint8_t* origin = bytes + (y * width + x) * 4;
    const int r = origin[0];
    const int g = origin[1];
    const int b = origin[2];
    // The counts stop both scans at the row's ends: for width 10 and x = 3, 3 pixels to the left
    // and 6 to the right.
    const std::int64_t leftward = similarRun(origin, -4, x, r, g, b);
    const std::int64_t rightward = similarRun(origin, 4, width - 1 - x, r, g, b);
    return {x - leftward, x + rightward};
}

std::pair<std::int64_t, std::int64_t> columnExtent(std::int64_t width, std::int64_t height, const std::uint8_t* bytes,
                                                   std::int64_t x, std::int64_t y)
{
    // Signed, so the upward scan can negate it to step back one row.
    const std::ptrdiff_t stride = std::ptrdiff_t(width) * 4;
    const std::uint8_t* origin = bytes + (y * width + x) * 4;
    const int r = origin[0];
    const int g = origin[1];
    const int b = origin[2];
    const std::int64_t upward = similarRun(origin, -stride, y, r, g, b);
    const std::int64_t downward = similarRun(origin, stride, height - 1 - y, r, g, b);
    return {y - upward, y + downward};
}

EdgeMeasurement measureEdges(std::int64_t width, std::int64_t height, const std::uint8_t* bytes, std::int64_t x,
                             std::int64_t y)
{
    // The two runs are independent and meet at (x, y); pixels off that cross are not examined.
    const auto [left, right] = rowExtent(width, bytes, x, y);
    const auto [top, bottom] = columnExtent(width, height, bytes, x, y);
    return EdgeMeasurement{left, right, top, bottom, x, y};
}

QString formatPoints(std::int64_t pixels, double scale)
{
    // Scales below 1 count as 1, which also rules out dividing by zero.
    const double value = double(pixels) / std::max(1.0, scale);
    const double rounded = std::round(value);
    // At scale 2, 120 pixels give exactly 60 and no decimal; 121 give 60.5 and keep one.
    if (value == rounded)
        return fixedDecimalText(rounded, 0);
    return fixedDecimalText(value, 1);
}

QString text(std::int64_t width, std::int64_t height, bool inPixels, double scale)
{
    const QString times = QStringLiteral(" \u00D7 ");
    if (inPixels)
        return QString::number(width) + times + QString::number(height) + QStringLiteral(" px");
    // Each side picks its own decimals: 121 by 64 pixels at scale 2 reads "60.5 × 32 pt".
    return formatPoints(width, scale) + times + formatPoints(height, scale) + QStringLiteral(" pt");
}

} // namespace stillwick::Measuring
