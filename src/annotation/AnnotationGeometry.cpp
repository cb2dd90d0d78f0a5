// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry of one annotation and of the magnifier. The renderer draws with
// the same derived sizes and control point, so what is drawn and what is hit
// agree.
#include "annotation/Annotation.h"
#include "annotation/Magnifier.h"

#include "foundation/Geometry.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace stillwick {
namespace {

// Widens the rectangle through a negative inset, so a margin of 3 makes it 6 wider and 6 higher.
QRectF outset(const QRectF& rect, double k)
{
    return Geometry::insetBy(rect, -k, -k);
}

// Taking the smaller coordinate and the absolute difference makes the drag direction irrelevant:
// (10, 40) and (4, 50) give x 4, y 40, width 6, height 10. A level or upright line has a side of 0
// here; the margin added by bounds() is what makes it clickable.
QRectF spanned(const QPointF& a, const QPointF& b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
}

QRectF strokeBounds(const PointList& points, double lineWidth)
{
    if (points.isEmpty())
        return Geometry::nullRect();
    // Starting from the first point rather than from 0 keeps the image's corner out of the box. A
    // single point with line width 4 ends as a 16 by 16 box around it.
    double minX = points.front().x();
    double maxX = minX;
    double minY = points.front().y();
    double maxY = minY;
    for (const QPointF& point : points) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    return outset(QRectF(minX, minY, maxX - minX, maxY - minY), 2 * lineWidth);
}

// Counts what a reader sees as characters, so an emoji made of several UTF-16 units adds 1 to the
// width estimate. Each step of the finder ends one character; an empty string has no step and
// gives 0.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QRectF textBounds(const Annotation::Text& text, double fontSize)
{
    // An estimate from character counts, not a laid-out text: the empty
    // string is one line, and a trailing line break adds an empty line.
    const QStringList lines = text.string.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, graphemeCount(line));
    // At font size 32, "Hello" over "you" is 5 × 32 × 0.6 = 96 wide and 2 × 32 × 1.25 = 80 high.
    // The minimum of 20 leaves an empty text something to click.
    const double width = std::max(double(longest) * fontSize * 0.6, 20.0);
    const double height = double(std::max<qsizetype>(lines.size(), 1)) * fontSize * 1.25;
    return QRectF(text.origin, QSizeF(width, height));
}

QPointF midpoint(const QPointF& a, const QPointF& b)
{
    return (a + b) / 2;
}

// Turns the direction by a quarter and moves 0.3 of the length away from the middle: (0, 0) to
// (100, 0) gives (50, -30). Swapping the ends puts the bow on the other side.
QPointF controlPoint(const QPointF& from, const QPointF& to)
{
    const QPointF d = to - from;
    return midpoint(from, to) + 0.3 * QPointF(d.y(), -d.x());
}

} // namespace

// The scale multiplies the whole sum, the fixed 12 included: line width 4 gives 32 at scale 1 and
// 64 at scale 2.
double Annotation::fontSize() const
{
    return (lineWidth * 5 + 12) * sizeScale;
}

double Annotation::counterRadius() const
{
    return (lineWidth * 2.5 + 12) * sizeScale;
}

// Does not look at the curved flag, so callers test it themselves. Shapes without two ends get (0,
// 0), which is no usable position.
QPointF Annotation::curveControlPoint() const
{
    if (const auto* arrow = as<Arrow>())
        return controlPoint(arrow->from, arrow->to);
    if (const auto* line = as<Line>())
        return controlPoint(line->from, line->to);
    return {};
}

QRectF Annotation::bounds() const
{
    return std::visit(
        [this](const auto& shape) -> QRectF {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Arrow>) {
                QRectF rect = spanned(shape.from, shape.to);
                // The bow leaves the box of the two ends: for a level arrow that box has no
                // height, while the control point lies 0.3 of the length beside it.
                if (curved)
                    rect = Geometry::united(rect, QRectF(curveControlPoint(), QSizeF(0, 0)));
                return outset(rect, 3 * lineWidth);
            } else if constexpr (std::is_same_v<T, Line>) {
                return outset(spanned(shape.from, shape.to), 3 * lineWidth);
            } else if constexpr (
                std::is_same_v<
                    T,
                    Rectangle> || std::is_same_v<T, Ellipse> || std::is_same_v<T, Pixelate> || std::is_same_v<T, Blur>) {
                return outset(shape.rect, lineWidth);
            } else if constexpr (std::is_same_v<T, Pen> || std::is_same_v<T, Highlighter>) {
                return strokeBounds(shape.points, lineWidth);
            } else if constexpr (std::is_same_v<T, Text>) {
                return textBounds(shape, fontSize());
            } else if constexpr (std::is_same_v<T, Counter>) {
                const double r = counterRadius();
                return QRectF(shape.center.x() - r, shape.center.y() - r, 2 * r, 2 * r);
            } else if constexpr (std::is_same_v<T, Magnifier>) {
                // Spans both circles and the space between them, so a click on the connector lines
                // hits too.
                return outset(Geometry::united(shape.source, shape.target), 2 * lineWidth);
            } else {
                // A newly added shape stops the build here until it is given its own bounds.
                static_assert(std::is_same_v<T, Spotlight> || std::is_same_v<T, Image>);
                return Geometry::standardized(shape.rect);
            }
        },
        shape);
}

// Tests the box, not the drawn outline: a click in the empty corner beside a diagonal arrow still
// hits it.
bool Annotation::isHit(const QPointF& point) const
{
    return Geometry::contains(bounds(), point);
}

void Annotation::offsetBy(double dx, double dy)
{
    const QPointF d(dx, dy);
    std::visit(
        [&d](auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Arrow> || std::is_same_v<T, Line>) {
                shape.from += d;
                shape.to += d;
            } else if constexpr (std::is_same_v<T, Pen> || std::is_same_v<T, Highlighter>) {
                // Writing through the loop detaches a point list shared with an undo snapshot, so
                // the snapshot keeps the old positions.
                for (QPointF& point : shape.points)
                    point += d;
            } else if constexpr (std::is_same_v<T, Text>) {
                shape.origin += d;
            } else if constexpr (std::is_same_v<T, Counter>) {
                shape.center += d;
            } else if constexpr (std::is_same_v<T, Magnifier>) {
                shape.source.translate(d);
                shape.target.translate(d);
            } else {
                // Takes the shapes that are placed by one rectangle alone; a new shape without a
                // rect member does not compile here.
                shape.rect.translate(d);
            }
        },
        shape);
}

namespace Magnifier {

// Finds the two outer tangents of the circles, as start and end of the first line, then of the
// second. Only the widths give the radii, so both rectangles are expected to be square.
std::optional<std::array<QPointF, 4>> connectorLines(const QRectF& source, const QRectF& target)
{
    const QPointF c1(Geometry::midX(source), Geometry::midY(source));
    const QPointF c2(Geometry::midX(target), Geometry::midY(target));
    const double r1 = Geometry::width(source) / 2;
    const double r2 = Geometry::width(target) / 2;
    const double d = std::hypot(c2.x() - c1.x(), c2.y() - c1.y());
    // With one circle inside the other there is no outer tangent. The test also keeps the division
    // below away from 0 and the acos argument within -1 to 1; written negated, it turns away NaN
    // as well.
    if (!(d > std::abs(r1 - r2) + 0.5))
        return std::nullopt;
    const double a = std::atan2(c2.y() - c1.y(), c2.x() - c1.x());
    // Both touching points of a tangent lie in the same direction from their centres. Radii 20 and
    // 40 at distance 100 give acos(-0.2), about 101.5 degrees, so the first circle is touched 4
    // behind its centre and the second 8 behind.
    const double b = std::acos((r1 - r2) / d);
    std::array<QPointF, 4> lines;
    int i = 0;
    for (const double theta : {a + b, a - b}) {
        const QPointF u(std::cos(theta), std::sin(theta));
        lines[std::size_t(i++)] = c1 + r1 * u;
        lines[std::size_t(i++)] = c2 + r2 * u;
    }
    return lines;
}

QRectF defaultTarget(const QRectF& source, double zoom, const QRectF& bounds)
{
    const double rs = Geometry::width(source) / 2;
    // The cap holds the diameter to 90 % of the shorter image side.
    const double radius = std::min(0.45 * std::min(Geometry::width(bounds), Geometry::height(bounds)), zoom * rs);
    const double gap = std::max(0.6 * rs, 16.0);
    // Dividing by the square root of 2 splits the distance evenly over x and y. A source 40 wide
    // at zoom 2 in a large image has radii 20 and 40 and a gap of 16: 76 in all, about 53.7 each
    // way.
    const double off = (rs + radius + gap) / 1.4142135623730951;
    double x = Geometry::midX(source) + off;
    double y = Geometry::midY(source) - off;
    // Upper right is preferred; each axis flips by itself when the circle would cross the right or
    // top edge. The flipped place is not tested again, the limits below pull it inside.
    if (x + radius > Geometry::maxX(bounds))
        x = Geometry::midX(source) - off;
    if (Geometry::minY(bounds) > y - radius)
        y = Geometry::midY(source) + off;
    // When the image is narrower than the circle the upper limit wins.
    x = std::min(Geometry::maxX(bounds) - radius, std::max(x, Geometry::minX(bounds) + radius));
    y = std::min(Geometry::maxY(bounds) - radius, std::max(y, Geometry::minY(bounds) + radius));
    // A source 4 wide at zoom 2 would give radius 4; the circle is made 16 wide instead.
    const double half = std::max(radius, 8.0);
    return QRectF(x - half, y - half, 2 * half, 2 * half);
}

} // namespace Magnifier
} // namespace stillwick
