// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QList>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace stillwick {

// An 8-bit RGBA copy of a frozen image for code that looks at many single
// pixels. Rows run from the top of the image down, without padding; each
// pixel is R, G, B, A, sRGB-encoded with colours premultiplied by alpha.
// Channel c of pixel (x, y) is at bytes[(y * width + x) * 4 + c]: readers
// compute the index themselves and stay inside the image.
struct PixelBuffer {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> bytes;

    // Nothing when the image has no pixels or cannot be converted.
    static std::optional<PixelBuffer> fromImage(const QImage& image);
};

// The index of the rectangle that shares the largest area with `rect`;
// rectangles that only touch it along an edge or at a corner never count, and
// the earliest one wins a tie. Nothing for an empty list or no overlap.
std::optional<std::int64_t> indexOfLargestOverlap(const QList<QRectF>& rects, const QRectF& rect);

} // namespace stillwick
