// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace stillwick::Geometry {
namespace {

// Answers questions about rectangles and derives new ones from them, with no shared state. The
// null and infinite rectangles are ordinary QRectF values marked by extreme numbers, so the
// functions that combine or change rectangles sort them out first, before the extremes reach the
// arithmetic. What remains is measured through standardized(), directly or by way of minX() and
// the like, so negative sizes are accepted as input.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Half the largest double on each side of the origin, so that the maximum
// edges stay finite.
constexpr double kInfiniteOrigin = -DBL_MAX / 2;
// The maximum edges come to -DBL_MAX / 2 + DBL_MAX = DBL_MAX / 2.
constexpr double kInfiniteSize = DBL_MAX;

} // namespace

QRectF nullRect()
{
    return QRectF(kInfinity, kInfinity, 0, 0);
}

QRectF infiniteRect()
{
    return QRectF(kInfiniteOrigin, kInfiniteOrigin, kInfiniteSize, kInfiniteSize);
}

bool isNull(const QRectF& rect)
{
    // One coordinate at +infinity is enough, so changing only y of a null rectangle leaves it
    // null.
    return rect.x() == kInfinity || rect.y() == kInfinity;
}

bool isEmpty(const QRectF& rect)
{
    return isNull(rect) || rect.width() == 0 || rect.height() == 0;
}

bool isInfinite(const QRectF& rect)
{
    return rect.x() == kInfiniteOrigin && rect.y() == kInfiniteOrigin && rect.width() == kInfiniteSize
        && rect.height() == kInfiniteSize;
}

QRectF standardized(const QRectF& rect)
{
    // A null rectangle of any size comes out in the one form nullRect() gives.
    if (isNull(rect))
        return nullRect();
    double x = rect.x();
    double y = rect.y();
    double w = rect.width();
    double h = rect.height();
    // x 10 with width -4 becomes x 6 with width 4: the same span, counted from its smaller edge.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return QRectF(x, y, w, h);
}

double minX(const QRectF& rect)
{
    return standardized(rect).x();
}
double midX(const QRectF& rect)
{
    const QRectF s = standardized(rect);
    return s.x() + s.width() / 2;
}
double maxX(const QRectF& rect)
{
    const QRectF s = standardized(rect);
    return s.x() + s.width();
}
double minY(const QRectF& rect)
{
    return standardized(rect).y();
}
double midY(const QRectF& rect)
{
    const QRectF s = standardized(rect);
    return s.y() + s.height() / 2;
}
double maxY(const QRectF& rect)
{
    const QRectF s = standardized(rect);
    return s.y() + s.height();
}
double width(const QRectF& rect)
{
    return std::abs(rect.width());
}
double height(const QRectF& rect)
{
    return std::abs(rect.height());
}

bool equal(const QRectF& a, const QRectF& b)
{
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    const QRectF sa = standardized(a);
    const QRectF sb = standardized(b);
    return sa.x() == sb.x() && sa.y() == sb.y() && sa.width() == sb.width() && sa.height() == sb.height();
}

QRectF intersection(const QRectF& a, const QRectF& b)
{
    if (isNull(a) || isNull(b))
        return nullRect();
    // Returned directly, so that the size is not recomputed as right - left, which can round.
    if (isInfinite(a))
        return standardized(b);
    if (isInfinite(b))
        return standardized(a);
    const double left = std::max(minX(a), minX(b));
    const double right = std::min(maxX(a), maxX(b));
    const double top = std::max(minY(a), minY(b));
    const double bottom = std::min(maxY(a), maxY(b));
    // Strictly less, so that touching counts: spans 0..10 and 10..15 give left 10, right 10 and
    // width 0, while 0..10 and 12..15 give left 12, right 10 and null.
    if (right < left || bottom < top)
        return nullRect();
    return QRectF(left, top, right - left, bottom - top);
}

bool intersects(const QRectF& a, const QRectF& b)
{
    return !isNull(intersection(a, b));
}

QRectF united(const QRectF& a, const QRectF& b)
{
    // The origin at +infinity would otherwise carry the maximum edges of the union to infinity.
    if (isNull(a))
        return standardized(b);
    if (isNull(b))
        return standardized(a);
    if (isInfinite(a) || isInfinite(b))
        return infiniteRect();
    const double left = std::min(minX(a), minX(b));
    const double right = std::max(maxX(a), maxX(b));
    const double top = std::min(minY(a), minY(b));
    const double bottom = std::max(maxY(a), maxY(b));
    return QRectF(left, top, right - left, bottom - top);
}

bool contains(const QRectF& rect, const QPointF& point)
{
    if (isEmpty(rect))
        return false;
    const QRectF s = standardized(rect);
    // With 0..10 beside 10..20, x = 10 belongs to the second alone, so neighbours never both claim
    // a point.
    return s.x() <= point.x() && point.x() < s.x() + s.width() && s.y() <= point.y() && point.y() < s.y() + s.height();
}

bool contains(const QRectF& outer, const QRectF& inner)
{
    if (isNull(outer) || isNull(inner))
        return false;
    if (isInfinite(outer))
        return true;
    // An inner rectangle of zero width at x = 10 lies within 0..10, though a point there does not.
    return minX(outer) <= minX(inner) && maxX(inner) <= maxX(outer) && minY(outer) <= minY(inner)
        && maxY(inner) <= maxY(outer);
}

QRectF integral(const QRectF& rect)
{
    // For a null rectangle the subtraction below would be infinity minus infinity, which is NaN.
    if (isNull(rect) || isInfinite(rect))
        return rect;
    const double left = std::floor(minX(rect));
    const double top = std::floor(minY(rect));
    // Edges are rounded, not the size: x 1.5 with width 1 spans 1.5..2.5 and becomes 1..3, width
    // 2.
    return QRectF(left, top, std::ceil(maxX(rect)) - left, std::ceil(maxY(rect)) - top);
}

QRectF insetBy(const QRectF& rect, double dx, double dy)
{
    if (isNull(rect) || isInfinite(rect))
        return rect;
    const QRectF s = standardized(rect);
    const double w = s.width() - 2 * dx;
    const double h = s.height() - 2 * dy;
    // A width of 10 inset by 5 stays as an empty rectangle; by 6 it would be -2, which
    // standardized() would later turn back into a real area.
    if (w < 0 || h < 0)
        return nullRect();
    return QRectF(s.x() + dx, s.y() + dy, w, h);
}

bool mouseInRect(const QPointF& point, const QRectF& rect, bool flipped)
{
    if (flipped)
        return contains(rect, point);
    if (isEmpty(rect))
        return false;
    const QRectF s = standardized(rect);
    // Only the y comparisons differ from contains(): for y 0..10, 10 is inside and 0 outside.
    // Flipped in a space of height 100 they become 90 and 100 on 90..100, with the same answers.
    return s.x() <= point.x() && point.x() < s.x() + s.width() && s.y() < point.y() && point.y() <= s.y() + s.height();
}

QPointF flippedY(const QPointF& point, double spaceHeight)
{
    return QPointF(point.x(), spaceHeight - point.y());
}

QRectF flippedY(const QRectF& rect, double spaceHeight)
{
    if (isNull(rect) || isInfinite(rect))
        return rect;
    const QRectF s = standardized(rect);
    // The height is subtracted too, since the opposite edge becomes the minimum: in a space of
    // 100, y 20 with height 30 goes to 50, and 50 goes back to 20.
    return QRectF(s.x(), spaceHeight - s.y() - s.height(), s.width(), s.height());
}

} // namespace stillwick::Geometry
