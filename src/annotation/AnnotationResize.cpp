// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationResize.h"

#include "foundation/Geometry.h"

#include <algorithm>
#include <cmath>

namespace stillwick {
namespace {

// Finds which handle a pointer grabs and works out the rectangle a drag gives, for annotations,
// pictures and the crop area. AnnotationResize::hitTest measures the pointer against the list from
// handles(), and resize() turns a handle, a rectangle and the pointer into a new rectangle. The
// crop hit test shares corners() with the annotations, while resizeImageRect works alone with a
// fixed top-left origin. No state is kept between calls, so each result depends on the arguments
// alone.
double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

namespace AnnotationResize {

std::array<HandlePosition, 4> corners(const QRectF& rect)
{
    const double minX = Geometry::minX(rect);
    const double minY = Geometry::minY(rect);
    const double maxX = Geometry::maxX(rect);
    const double maxY = Geometry::maxY(rect);
    return {{
        {Handle::topLeft, {minX, minY}},
        {Handle::topRight, {maxX, minY}},
        {Handle::bottomLeft, {minX, maxY}},
        {Handle::bottomRight, {maxX, maxY}},
    }};
}

QList<HandlePosition> handles(const Annotation& annotation)
{
    const auto cornersOf = [](const QRectF& rect) {
        const auto all = corners(rect);
        return QList<HandlePosition>(all.begin(), all.end());
    };
    // The branch is picked at compile time from the shape's type; a type named in none of the
    // branches gets an empty list, so hitTest finds nothing on it.
    return std::visit(
        [&](const auto& shape) -> QList<HandlePosition> {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Annotation::Arrow> || std::is_same_v<T, Annotation::Line>) {
                return {{Handle::start, shape.from}, {Handle::end, shape.to}};
            } else if constexpr (
                std::is_same_v<
                    T,
                    Annotation::
                        Rectangle> || std::is_same_v<T, Annotation::Ellipse> || std::is_same_v<T, Annotation::Pixelate> || std::is_same_v<T, Annotation::Blur> || std::is_same_v<T, Annotation::Spotlight>) {
                return cornersOf(shape.rect);
            } else if constexpr (std::is_same_v<T, Annotation::Text> || std::is_same_v<T, Annotation::Counter>) {
                // Texts and counters are placed by an origin or a centre, so the handle's position
                // comes from the annotation's computed bounds.
                const QRectF bounds = annotation.bounds();
                return {{Handle::bottomRight, {Geometry::maxX(bounds), Geometry::maxY(bounds)}}};
            } else {
                return {};
            }
        },
        annotation.shape);
}

std::optional<Handle> hitTest(const Annotation& annotation, const QPointF& point, double radius)
{
    std::optional<Handle> nearest;
    double nearestDistance = 0;
    for (const HandlePosition& candidate : handles(annotation)) {
        const double d = distance(candidate.position, point);
        // The radius is inclusive: a handle exactly that far away can still be grabbed.
        if (d > radius)
            continue;
        // Strictly nearer only: on a tie the earlier handle stays.
        if (!nearest || d < nearestDistance) {
            nearest = candidate.handle;
            nearestDistance = d;
        }
    }
    return nearest;
}

QRectF resize(Handle handle, const QRectF& rect, const QPointF& point)
{
    // Dragging may start from a rectangle with negative sides; the anchors below need the true
    // minimum and maximum edges.
    const QRectF r = Geometry::standardized(rect);
    QPointF anchor;
    switch (handle) {
    case Handle::topLeft:
        anchor = {Geometry::maxX(r), Geometry::maxY(r)};
        break;
    case Handle::topRight:
        anchor = {Geometry::minX(r), Geometry::maxY(r)};
        break;
    case Handle::bottomLeft:
        anchor = {Geometry::maxX(r), Geometry::minY(r)};
        break;
    case Handle::bottomRight:
    // The end points of a line have no opposite corner, so they share the bottomRight anchor and
    // the anchor is set for each handle.
    case Handle::start:
    case Handle::end:
        anchor = {Geometry::minX(r), Geometry::minY(r)};
        break;
    }
    // With the anchor at (10, 10) and the point at (7, 50), the width 3 is raised to 6 and x
    // becomes 10 − 6 = 4, giving (4, 10, 6, 40). The minimum thus grows away from the anchor,
    // which stays put. A point level with the anchor counts as right of it or below it.
    const double width = std::max(6.0, std::abs(point.x() - anchor.x()));
    const double height = std::max(6.0, std::abs(point.y() - anchor.y()));
    const double x = point.x() < anchor.x() ? anchor.x() - width : anchor.x();
    const double y = point.y() < anchor.y() ? anchor.y() - height : anchor.y();
    return QRectF(x, y, width, height);
}

} // namespace AnnotationResize

QRectF resizeImageRect(const QRectF& rect, const QPointF& point, double minimumWidth)
{
    const double minX = Geometry::minX(rect);
    const double minY = Geometry::minY(rect);
    const double aspect = Geometry::height(rect) / std::max(1.0, Geometry::width(rect));
    // For a 200 × 100 picture the aspect is 0.5; a point 120 across and 80 down asks for widths
    // 120 and 160, so the result is 160 × 80. The floor of 0.001 keeps a picture of zero height
    // from dividing by zero.
    const double width = std::max({minimumWidth, point.x() - minX, (point.y() - minY) / std::max(aspect, 0.001)});
    return QRectF(minX, minY, width, width * aspect);
}

namespace CropEditing {

std::optional<Part> hitTest(const QPointF& point, const QRectF& crop, double radius)
{
    const QRectF r = Geometry::standardized(crop);
    // Must stay in the order of corners(), since the loop pairs the two arrays by index.
    static constexpr std::array<Part, 4> kCornerParts{Part::topLeft, Part::topRight, Part::bottomLeft,
                                                      Part::bottomRight};
    const auto corners = AnnotationResize::corners(r);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (distance(corners[i].position, point) <= radius)
            return kCornerParts[i];
    }
    // Tested after the corners, so that a point inside the rectangle but close to a corner resizes
    // instead of moving.
    if (Geometry::contains(r, point))
        return Part::move;
    return std::nullopt;
}

} // namespace CropEditing
} // namespace stillwick
