// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace stillwick {

// Where the image lies on the canvas: image pixel (px, py) is drawn at view
// point (offsetX + px × scale, offsetY + py × scale).
struct CanvasTransform {
    double scale = 1; // view points per image pixel
    double offsetX = 0; // view points
    double offsetY = 0;

    QPointF toImage(const QPointF& view) const
    {
        return QPointF((view.x() - offsetX) / scale, (view.y() - offsetY) / scale);
    }
    QPointF toView(const QPointF& image) const
    {
        return QPointF(offsetX + image.x() * scale, offsetY + image.y() * scale);
    }
    QRectF toView(const QRectF& image) const { return QRectF(toView(image.topLeft()), image.size() * scale); }
    friend bool operator==(const CanvasTransform&, const CanvasTransform&) = default;
};

// The canvas's layout arithmetic: the image's shown area either fitted to
// the canvas (never above actual size, 24 points of margin when it has to
// shrink) or at the document's zoom inside a scrolled area with a 24-point
// border. `area` is the canvas size in points, `shown` the shown part of the
// image in pixels, `pointScale` the image's pixels per point.
namespace CanvasLayout {

// The margin kept around the image.
inline constexpr double margin = 24;

// View points per image pixel when fitted.
double fittedScale(QSizeF area, const QRectF& shown, double pointScale);
// The same in zoom units (1 = actual size), as the zoom controls count.
double fitScale(QSizeF area, const QRectF& shown, double pointScale);
// The fitted layout: the shown area centred.
CanvasTransform fitted(QSizeF area, const QRectF& shown, double pointScale);

// View points per image pixel at zoom `zoom`.
inline double zoomedScale(double zoom, double pointScale)
{
    return zoom / pointScale;
}
// The scrolled content's size: the shown area at that scale plus the border.
QSizeF zoomedContentSize(double zoom, const QRectF& shown, double pointScale);
// The zoomed layout for a scroll position; content smaller than the area is
// centred in it.
CanvasTransform zoomed(double zoom, QSizeF area, const QRectF& shown, double pointScale, QPointF scroll);

// The pinch: the zoom (or the fit scale when none) times the gesture's
// factor, kept within 0.1 and 8.
double pinched(std::optional<double> zoom, double fitScale, double magnification);

} // namespace CanvasLayout
} // namespace stillwick
