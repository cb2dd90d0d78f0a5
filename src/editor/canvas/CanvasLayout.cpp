// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/canvas/CanvasLayout.h"

#include <algorithm>

namespace stillwick::CanvasLayout {
namespace {

// Room for the image on one axis: the length less both margins, at least 1.
double room(double length)
{
    return std::max(1.0, length - 2 * margin);
}

} // namespace

// The smallest of three limits wins: actual size, the width and the height. With a point scale of
// 2, an area of 448 by 448 and 1000 by 400 pixels shown, they are 0.5, 0.4 and 1, so the scale is
// 0.4.
double fittedScale(QSizeF area, const QRectF& shown, double pointScale)
{
    return std::min({1 / pointScale, room(area.width()) / std::max(shown.width(), 1.0),
                     room(area.height()) / std::max(shown.height(), 1.0)});
}

double fitScale(QSizeF area, const QRectF& shown, double pointScale)
{
    // The shown size is first turned into points, so the result is fittedScale times pointScale:
    // 0.8 for the same example.
    return std::min({1.0, room(area.width()) / std::max(shown.width() / pointScale, 1.0),
                     room(area.height()) / std::max(shown.height() / pointScale, 1.0)});
}

CanvasTransform fitted(QSizeF area, const QRectF& shown, double pointScale)
{
    const double s = fittedScale(area, shown, pointScale);
    // The offsets place image pixel (0, 0), not the shown corner, so the shown origin is
    // subtracted at scale.
    return {s, (area.width() - shown.width() * s) / 2 - shown.x() * s,
            (area.height() - shown.height() * s) / 2 - shown.y() * s};
}

QSizeF zoomedContentSize(double zoom, const QRectF& shown, double pointScale)
{
    const double s = zoomedScale(zoom, pointScale);
    return {shown.width() * s + 2 * margin, shown.height() * s + 2 * margin};
}

CanvasTransform zoomed(double zoom, QSizeF area, const QRectF& shown, double pointScale, QPointF scroll)
{
    const double s = zoomedScale(zoom, pointScale);
    const QSizeF content = zoomedContentSize(zoom, shown, pointScale);
    // Each axis is decided separately: content narrower than the area is centred and ignores the
    // scroll position, while larger content shifts against it.
    const double left = content.width() < area.width() ? (area.width() - content.width()) / 2 : -scroll.x();
    const double top = content.height() < area.height() ? (area.height() - content.height()) / 2 : -scroll.y();
    return {s, left + margin - shown.x() * s, top + margin - shown.y() * s};
}

double pinched(std::optional<double> zoom, double fitScale, double magnification)
{
    return std::min(8.0, std::max(0.1, zoom.value_or(fitScale) * magnification));
}

} // namespace stillwick::CanvasLayout
