// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationStyle.h"

#include "foundation/Geometry.h"

#include <cmath>

namespace stillwick {
namespace {

// Turns style choices into concrete values: a colour into a name or QColor, a stroke level into a
// width, a crop ratio and a drag into a rectangle. AnnotationColor::name() searches presets() and
// falls back to hexByte for each component. The crop rect() asks ratio() first, then either clips
// a free drag or fits a proportional one to the bounds. The preset table is constant, so calls do
// not affect one another.
QString hexByte(double component)
{
    const long value = std::lround(component * 255.0);
    // Padding keeps two digits per component: 0.04 × 255 rounds to 10, which is "A" and becomes
    // "0A".
    return QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

const std::array<AnnotationColor::Preset, 8>& AnnotationColor::presets()
{
    static const std::array<Preset, 8> presets{{
        {"Red", AnnotationColors::red},
        {"Orange", {1, 0.58, 0}},
        {"Yellow", {1, 0.84, 0.04}},
        {"Green", {0.2, 0.78, 0.35}},
        {"Blue", {0.04, 0.52, 1}},
        {"Purple", {0.69, 0.32, 0.87}},
        {"Black", AnnotationColors::black},
        {"White", {1, 1, 1}},
    }};
    return presets;
}

QString AnnotationColor::name() const
{
    // Equality is exact, so (0.96, 0.26, 0.21) is "Red" but (0.96, 0.26, 0.2) is "#F54233".
    for (const Preset& preset : presets()) {
        if (preset.color == *this)
            return QString::fromUtf8(preset.name);
    }
    return QLatin1Char('#') + hexByte(red) + hexByte(green) + hexByte(blue);
}

QColor AnnotationColor::toQColor(double alpha) const
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

double width(StrokeLevel level)
{
    switch (level) {
    case StrokeLevel::thin:
        return 2;
    case StrokeLevel::medium:
        return 4;
    case StrokeLevel::thick:
        return 7;
    }
    return 4;
}

std::optional<double> ratio(CropRatio cropRatio)
{
    switch (cropRatio) {
    case CropRatio::free:
        return std::nullopt;
    case CropRatio::square:
        return 1.0;
    case CropRatio::fourThree:
        return 4.0 / 3.0;
    case CropRatio::threeTwo:
        return 3.0 / 2.0;
    case CropRatio::sixteenNine:
        return 16.0 / 9.0;
    }
    return std::nullopt;
}

QRectF rect(CropRatio cropRatio, QPointF start, QPointF current, const QRectF& bounds)
{
    const std::optional<double> r = ratio(cropRatio);
    if (!r) {
        const QRectF spanned(std::min(start.x(), current.x()), std::min(start.y(), current.y()),
                             std::abs(current.x() - start.x()), std::abs(current.y() - start.y()));
        return Geometry::intersection(spanned, bounds);
    }
    const double dx = std::abs(current.x() - start.x());
    const double dy = std::abs(current.y() - start.y());
    // The floor of 0.001 lets a purely horizontal drag through without dividing by zero.
    const double q = dx / (dy <= 0.001 ? 0.001 : dy);
    double width = dx;
    double height = dy;
    // The side that falls short is enlarged: a 100 × 40 drag with the square ratio has q = 2.5,
    // above 1, so the height grows to 100.
    if (q > *r)
        height = dx / *r;
    else
        width = *r * dy;

    const bool rightwards = current.x() >= start.x();
    const bool downwards = current.y() >= start.y();
    // Room is measured from the fixed start point to the edge the drag heads for, so it is not
    // negative while start lies within the bounds.
    const double roomAcross = rightwards ? Geometry::maxX(bounds) - start.x() : start.x() - Geometry::minX(bounds);
    const double roomDown = downwards ? Geometry::maxY(bounds) - start.y() : start.y() - Geometry::minY(bounds);
    const double sx = roomAcross / (width <= 0.001 ? 0.001 : width);
    const double sy = roomDown / (height <= 0.001 ? 0.001 : height);
    // Both sides shrink by one factor to keep the ratio, and the tighter direction decides. A 100
    // × 100 square with 150 across and 70 down has sx = 1.5 and sy = 0.7, and becomes 70 × 70.
    if (sx < 1) {
        const double k = std::min(sx, sy);
        width *= k;
        height *= k;
    } else if (sy < 1) {
        width *= sy;
        height *= sy;
    }
    const double x = rightwards ? start.x() : start.x() - width;
    const double y = start.y() <= current.y() ? start.y() : start.y() - height;
    return QRectF(x, y, width, height);
}

} // namespace stillwick
