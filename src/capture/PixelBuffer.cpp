// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/PixelBuffer.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>

namespace stillwick {

// Turns a frozen image into tightly packed sRGB bytes that callers index directly, and finds which
// of several rectangles shares the most area with a given one. The two functions are independent
// and keep no state between calls.
std::optional<PixelBuffer> PixelBuffer::fromImage(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;

    QImage converted = image;
    // Images without a colour space are taken to be sRGB already.
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        converted = converted.convertedToColorSpace(QColorSpace::SRgb);
    converted = converted.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (converted.isNull())
        return std::nullopt;

    PixelBuffer buffer;
    buffer.width = converted.width();
    buffer.height = converted.height();
    // Rows are copied one at a time because a QImage scan line may be longer than width * 4 bytes,
    // while readers of the buffer count on no gap between rows.
    const size_t rowBytes = size_t(buffer.width) * 4;
    buffer.bytes.resize(rowBytes * size_t(buffer.height));
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(buffer.bytes.data() + rowBytes * size_t(y), converted.constScanLine(y), rowBytes);
    return buffer;
}

std::optional<std::int64_t> indexOfLargestOverlap(const QList<QRectF>& rects, const QRectF& rect)
{
    const QRectF target = rect.normalized();
    std::optional<std::int64_t> chosen;
    double chosenArea = 0;
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QRectF candidate = rects[i].normalized();
        const double width = std::min(candidate.right(), target.right()) - std::max(candidate.left(), target.left());
        const double height = std::min(candidate.bottom(), target.bottom()) - std::max(candidate.top(), target.top());
        // Negated comparisons also skip a side that comes out as NaN.
        if (!(width > 0) || !(height > 0))
            continue;
        const double area = width * height;
        // Two tiny sides can multiply down to zero, so even the first hit needs a positive area.
        // Later ones must be strictly larger: areas 50, 80, 80 choose index 1.
        if (!chosen ? area > 0 : area > chosenArea) {
            chosen = std::int64_t(i);
            chosenArea = area;
        }
    }
    return chosen;
}

} // namespace stillwick
