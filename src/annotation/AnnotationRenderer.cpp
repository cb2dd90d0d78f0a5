// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationRenderer.h"

#include "annotation/Magnifier.h"
#include "foundation/Geometry.h"
#include "platform/imaging/Blur.h"
#include "platform/imaging/ImageMemory.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace stillwick::AnnotationRenderer {
namespace {

// Paints annotations with QPainter, either onto a caller's painter or, through flatten, onto a
// fresh copy of the base image. drawAnnotations walks the list in passes and hands single
// annotations to draw, which sets pen, brush and hints and then picks a routine by shape type.
// Several of those routines read the pen and brush back from the painter, so they depend on draw
// having run first. Pixelate and blur take their pixels from the base image through effectArea and
// cut, optionally by way of an EffectCache whose owner must call endPass after a drawing pass.
// Apart from the test switch for failing effects, calls here share nothing.
constexpr QImage::Format kBitmapFormat = QImage::Format_ARGB32_Premultiplied;
// A highlighter's pen is this many line widths wide.
constexpr double kMarkerWidth = 4;

// Atomic because drawing may run on several threads at once; relaxed order is enough since the
// flag guards no other data. It is read in cut alone, so a result already in an EffectCache is
// still found while the flag is set.
std::atomic<bool> g_effectsFail{false};

// The painter saves its state on construction and restores it when it goes.
class SavedState {
public:
    explicit SavedState(QPainter& painter) : m_painter(painter) { m_painter.save(); }
    ~SavedState() { m_painter.restore(); }
    // A copy would call restore a second time for one save and so pop a state belonging to the
    // caller.
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    QPainter& m_painter;
};

QRectF imageRect(const QImage& image)
{
    return QRectF(0, 0, image.width(), image.height());
}

// The whole pixels of the base image under an effect's area; empty when the
// area lies outside the image.
QRect effectArea(const QImage& image, const QRectF& rect)
{
    // Widening to whole pixels comes before clipping, so a pixel the rectangle only partly covers
    // is included. For example, x from 10.4 to 20.1 becomes 10 to 21, eleven columns.
    const QRectF r = Geometry::intersection(Geometry::integral(rect), imageRect(image));
    if (Geometry::isEmpty(r))
        return {};
    // The edges are whole numbers by now, so the rounding in toRect moves nothing.
    return r.toRect();
}

// The image's pixels under `area` in the renderer's format (large ones in
// large-page memory); null when they cannot be made.
QImage premultipliedCopy(const QImage& image, const QRect& area)
{
    QImage part = ImageMemory::copy(image, area);
    if (part.isNull())
        return part;
    // Opaque pixels are the same premultiplied or not.
    if (part.format() == QImage::Format_RGB32)
        part.reinterpretAsFormat(kBitmapFormat);
    else if (part.format() != kBitmapFormat)
        part.convertTo(kBitmapFormat);
    return part;
}

// The null result is how failure travels: pixelate and blur turn it into false, and draw then
// covers the area. flatten copies the base image through premultipliedCopy directly, so the test
// switch does not stop the export itself.
QImage cut(const QImage& image, const QRect& area)
{
    if (g_effectsFail.load(std::memory_order_relaxed))
        return {};
    return premultipliedCopy(image, area);
}

QFont textFont(QPainter& painter, double pixelSize, QFont::Weight weight)
{
    // The size is in image pixels; the device's resolution turns it into the
    // point size that gives exactly that many pixels.
    const QPaintDevice* device = painter.device();
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96.0;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(weight);
    // At 96 dpi a size of 32 pixels becomes 32 × 72 / 96 = 24 points. Going through points keeps
    // fractional sizes, which setPixelSize cannot take, and the lower bound keeps the size
    // positive, as setPointSizeF requires.
    font.setPointSizeF(std::max(pixelSize, 0.01) * 72.0 / dpi);
    font.setKerning(true);
    return font;
}

// Measurements shared by the drawing of the glyphs and the placing of things around them. The size
// is that of the whole block of lines, from the top of the first to the bottom of the last.
struct TextLayout {
    QStringList lines;
    double ascent = 0;
    double lineSpacing = 0;
    QSizeF size;
};

TextLayout layOut(const QString& string, const QFont& font, QPainter& painter)
{
    // Measured for the painter's own device, because textFont chose the point size from that
    // device's resolution; metrics for another resolution would not fit the glyphs.
    const QFontMetricsF metrics(font, painter.device());
    TextLayout layout;
    // Empty parts are kept so that a blank line still takes up its height. An empty string gives
    // one empty line, so the line count below is at least 1.
    layout.lines = string.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    layout.ascent = metrics.ascent();
    layout.lineSpacing = metrics.lineSpacing();
    double width = 0;
    for (const QString& line : layout.lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // The last line adds its height without the gap after it. With a height of 20 and a spacing of
    // 23, three lines measure 20 + 2 × 23 = 66.
    layout.size = QSizeF(width, metrics.height() + double(layout.lines.size() - 1) * layout.lineSpacing);
    return layout;
}

QPainterPath glyphs(const TextLayout& layout, const QFont& font, const QPointF& origin)
{
    QPainterPath path;
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        // addText wants a baseline while the origin is the top-left corner, hence the ascent. With
        // the origin at y = 100, an ascent of 15 and a spacing of 23, the baselines lie at 115 and
        // 138.
        const QPointF baseline(origin.x(), origin.y() + layout.ascent + double(i) * layout.lineSpacing);
        path.addText(baseline, font, layout.lines[i]);
    }
    return path;
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    // A radius past half a side would bend the corners into each other.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

void drawArrow(const Annotation& annotation, const Annotation::Arrow& arrow, QPainter& painter)
{
    const QPointF d = arrow.to - arrow.from;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 1)
        return;
    const double lw = annotation.lineWidth;
    const QPointF control = annotation.curveControlPoint();
    // The head points along the shaft's direction at the tip. A quadratic curve arrives at its end
    // along the line from its control point, so a curved arrow takes its direction from there
    // instead of from the start.
    const QPointF reference = annotation.curved ? control : arrow.from;
    // The head grows with the line width but takes at most 60 % of the arrow's length, so a short
    // arrow keeps some shaft. With a line width of 3 it is 22 long on an arrow of length 100, and
    // 12 on one of length 20.
    const double head = std::min(4 * lw + 10, 0.6 * length);
    const double headWidth = 0.8 * head;
    const QPointF toward = arrow.to - reference;
    // The lower bound avoids a division by zero when the control point falls on the tip.
    const QPointF u = toward / std::max(std::hypot(toward.x(), toward.y()), 0.001);
    const QPointF base = arrow.to - head * u;
    // The shaft ends inside the head, so its round cap is hidden.
    const QPointF shaftEnd = arrow.to - (head / 2) * u;

    QPainterPath shaft(arrow.from);
    if (annotation.curved)
        shaft.quadTo(control, shaftEnd);
    else
        shaft.lineTo(shaftEnd);
    painter.strokePath(shaft, painter.pen());

    // The direction turned by a quarter; it has the same unit length, so the base corners lie half
    // the head's width to either side of the shaft.
    const QPointF normal(-u.y(), u.x());
    QPainterPath triangle(arrow.to);
    triangle.lineTo(base + (headWidth / 2) * normal);
    triangle.lineTo(base - (headWidth / 2) * normal);
    triangle.closeSubpath();
    triangle.setFillRule(Qt::WindingFill);
    painter.fillPath(triangle, painter.brush());
}

// Compares the bounding box of the three points with the area, so it may say yes for a triangle
// that just misses. That costs one extra piece of path, whereas a wrong no would leave a gap in
// the stroke.
bool touches(const QRectF& area, QPointF a, QPointF b, QPointF c)
{
    // Closed intervals: a straight run along an axis has an empty rectangle.
    return std::max({a.x(), b.x(), c.x()}) >= area.left() && std::min({a.x(), b.x(), c.x()}) <= area.right()
        && std::max({a.y(), b.y(), c.y()}) >= area.top() && std::min({a.y(), b.y(), c.y()}) <= area.bottom();
}

// The pieces of smoothPath's curve that can reach `area`, in one path so
// that the pen covers their overlaps once, as it does the whole stroke's.
// A piece lies inside the triangle of its end and control points; where a
// piece is left out, the cut lies further from the area than the pen
// reaches, so inside the area the pixels come out as the whole stroke's.
void smoothPathWithin(const PointList& points, const QRectF& area, QPainterPath& path)
{
    // The pieces must stay the same as those smoothPath builds, or a partial repaint would not
    // match the full stroke. `open` tells whether the path currently ends where the next piece
    // begins; after a skipped piece a moveTo starts a new subpath, so no line bridges the gap. At
    // least two points are needed.
    const qsizetype n = points.size();
    bool open = false;
    const auto piece = [&](QPointF from, QPointF control, QPointF to, bool curve) {
        if (!touches(area, from, control, to)) {
            open = false;
            return;
        }
        if (!open)
            path.moveTo(from);
        open = true;
        if (curve)
            path.quadTo(control, to);
        else
            path.lineTo(to);
    };
    for (qsizetype i = 1; i <= n - 2; ++i) {
        const QPointF from = i == 1 ? points[0] : (points[i - 1] + points[i]) / 2;
        piece(from, points[i], (points[i] + points[i + 1]) / 2, true);
    }
    const QPointF from = n == 2 ? points[0] : (points[n - 2] + points[n - 1]) / 2;
    // The closing straight run has no control point, so its start is passed twice to give touches
    // its three points.
    piece(from, from, points[n - 1], false);
}

// Strokes longer than this are thinned to what the device can show.
constexpr qsizetype kThinAbove = 2048;

// The stroke's points without those closer than a quarter of a device pixel
// to the point kept before them: they change nothing that shows, and a
// stroke of millions of points would otherwise cost as many pieces of path.
// The first and last points stay.
PointList thinned(const PointList& points, double devicePerPixel)
{
    if (points.size() <= kThinAbove || devicePerPixel <= 0)
        return points;
    // A quarter of a device pixel expressed in image pixels: 0.5 when the image is shown at half
    // size, 0.125 at double size. Thinning therefore depends on the zoom and is done anew for each
    // drawing.
    const double reach = 0.25 / devicePerPixel;
    const double reach2 = reach * reach;
    PointList kept;
    kept.reserve(points.size());
    kept.append(points.front());
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        // The distance is taken from the last point kept, not from the previous one in the list.
        // Otherwise a slow stroke made of tiny steps would lose all its inner points, however far
        // it went.
        const QPointF d = points[i] - kept.back();
        if (d.x() * d.x() + d.y() * d.y() >= reach2)
            kept.append(points[i]);
    }
    kept.append(points.back());
    return kept;
}

void drawStroke(const PointList& given, QPainter& painter)
{
    if (given.isEmpty())
        return;
    const QTransform& device = painter.deviceTransform();
    // The determinant is the factor by which areas grow, so its root is the length scale: a zoom
    // of 2 has determinant 4 and gives 2. The absolute value allows for mirrored transforms.
    const double devicePerPixel = std::sqrt(std::abs(device.determinant()));
    const PointList points = thinned(given, devicePerPixel);
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPointF& point : points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    if (left == right && top == bottom) {
        // A stroke that never moved is a zero-length segment, which QPainter
        // strokes as nothing: round caps make it a dot, flat caps nothing.
        const QPen pen = painter.pen();
        if (pen.capStyle() == Qt::RoundCap) {
            const double radius = pen.widthF() / 2;
            QPainterPath dot;
            dot.addEllipse(points.front(), radius, radius);
            painter.fillPath(dot, pen.brush());
        }
        return;
    }
    QPainterPath path;
    // A long stroke drawn into a small clip (the piece a pointer move
    // repaints) is stroked only where it can show: stroking all of it is
    // what would take the time.
    const QRectF extent(QPointF(left, top), QPointF(right, bottom));
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    if (points.size() > 2 && !clip.isEmpty() && devicePerPixel > 0) {
        // The pen's reach (round joins and caps: half its width) and two
        // device pixels of antialiasing.
        const double reach = painter.pen().widthF() / 2 + 2 / devicePerPixel;
        const QRectF area = clip.adjusted(-reach, -reach, reach, reach);
        // A stroke that fits wholly in the widened clip gains nothing from cutting and goes on to
        // the plain path below. When no piece reaches the area, nothing can show and the return is
        // still right.
        if (!area.contains(extent)) {
            smoothPathWithin(points, area, path);
            if (!path.isEmpty())
                painter.strokePath(path, painter.pen());
            return;
        }
    }
    smoothPath(points, path);
    painter.strokePath(path, painter.pen());
}

// Paints in three layers: the disc, the ring on its edge, and the number on top. It replaces the
// painter's pen and brush and relies on the state saved in draw to bring them back.
void drawCounter(const Annotation& annotation, const Annotation::Counter& counter, QPainter& painter)
{
    const double radius = annotation.counterRadius();
    const QRectF disc(counter.center.x() - radius, counter.center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath circle;
    circle.addEllipse(disc);
    painter.fillPath(circle, painter.brush());

    QPen ring(QColor::fromRgbF(1, 1, 1, 0.9f), std::max(0.12 * radius, 1.5));
    ring.setCapStyle(Qt::RoundCap);
    ring.setJoinStyle(Qt::RoundJoin);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // Half of the ring's width of 0.12 radius, so the ring's outer edge falls on the disc's edge.
    // At a radius of 20 the ring is 2.4 wide and inset by 1.2; below a radius of 12.5 the minimum
    // width of 1.5 takes over.
    const double inset = 0.06 * radius;
    painter.drawEllipse(disc.adjusted(inset, inset, -inset, -inset));

    const QFont font = textFont(painter, 1.1 * radius, QFont::Bold);
    const TextLayout layout = layOut(QString::number(counter.number), font, painter);
    const QPointF origin = counter.center - QPointF(layout.size.width() / 2, layout.size.height() / 2);
    painter.fillPath(glyphs(layout, font, origin), contrastColor(annotation.color));
}

void drawMagnifier(const Annotation& annotation, const Annotation::Magnifier& magnifier, const QImage& image,
                   QPainter& painter)
{
    const double lw = annotation.lineWidth;
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(magnifier.source);

    // The connector may be absent. When present, its four points are two separate segments, put in
    // one path so that a single call strokes both.
    if (const auto lines = Magnifier::connectorLines(magnifier.source, magnifier.target)) {
        SavedState state(painter);
        QPen thin = painter.pen();
        thin.setWidthF(std::max(0.6 * lw, 1.0));
        QPainterPath segments;
        segments.moveTo((*lines)[0]);
        segments.lineTo((*lines)[1]);
        segments.moveTo((*lines)[2]);
        segments.lineTo((*lines)[3]);
        painter.strokePath(segments, thin);
    }

    const QRectF target = Geometry::standardized(magnifier.target);
    const QRectF source = Geometry::standardized(magnifier.source);
    {
        // The state is scoped so that the lens clip ends before the rim is drawn.
        SavedState state(painter);
        QPainterPath lens;
        lens.addEllipse(magnifier.target);
        painter.setClipPath(lens, Qt::IntersectClip);
        // White shows through wherever the source reaches past the image, or when its pixels
        // cannot be copied.
        painter.fillRect(target, Qt::white);
        const QRect area = effectArea(image, magnifier.source);
        if (!area.isEmpty()) {
            const QImage part = image.copy(area);
            if (!part.isNull()) {
                const double k = target.width() / std::max(source.width(), 0.001);
                // Places the clipped pixels by their offset from the unclipped source, so the view
                // does not shift at the image's edge. With a source at x = -10, 50 wide, and a
                // target at x = 300, 150 wide, the scale is 3; the area starts at 0 and lands at
                // 300 + 3 × 10 = 330, leaving 30 pixels white.
                const QRectF destination(target.x() + k * (area.x() - source.x()),
                                         target.y() + k * (area.y() - source.y()), k * area.width(), k * area.height());
                // Without smoothing, enlarged pixels stay sharp-edged blocks.
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.drawImage(destination, part);
            }
        }
    }

    QPen rim = painter.pen();
    rim.setWidthF(1.5 * lw);
    painter.setPen(rim);
    // The inset is half the rim's width, so the rim stays inside the target: a line width of 4
    // gives a rim of 6 inset by 3.
    painter.drawEllipse(target.adjusted(0.75 * lw, 0.75 * lw, -0.75 * lw, -0.75 * lw));
}

// Where a hiding effect could not be made, the area is covered opaquely
// rather than left readable: redaction counts it as hidden.
void coverOpaquely(const Annotation& annotation, const QImage& image, const QRectF& rect, QPainter& painter)
{
    // The same rounding and clipping as in pixelate and blur, so the cover hides exactly the
    // pixels the effect would have replaced.
    const QRect area = effectArea(image, rect);
    if (!area.isEmpty())
        painter.fillRect(area, annotation.color.toQColor());
}

QList<Spot> spotsOf(const QList<Annotation>& annotations)
{
    QList<Spot> spots;
    for (const Annotation& annotation : annotations) {
        // Standardized here because drawSpotlight derives its corner radius from the width and
        // height as they are.
        if (const auto* spotlight = annotation.as<Annotation::Spotlight>())
            spots.append({Geometry::standardized(spotlight->rect), spotlight->oval});
    }
    return spots;
}

} // namespace

QColor contrastColor(const AnnotationColor& color)
{
    // Pure yellow comes to 0.886 and gets the near-black; pure red comes to 0.299 and gets white.
    // Exactly 0.6 counts as dark.
    const double luminance = 0.299 * color.red + 0.587 * color.green + 0.114 * color.blue;
    return luminance > 0.6 ? AnnotationColors::black.toQColor() : QColor(Qt::white);
}

void setEffectsFailForTesting(bool fail)
{
    g_effectsFail.store(fail, std::memory_order_relaxed);
}

std::optional<QImage> flatten(const QImage& image, const QList<Annotation>& annotations,
                              const std::optional<QRectF>& crop)
{
    if (image.isNull())
        return std::nullopt;
    // The colour space travels with the pixels; none counts as sRGB.
    QImage result = premultipliedCopy(image, image.rect());
    if (result.isNull())
        return std::nullopt;
    {
        // The inner scope destroys the painter, and so finishes the painting, before the result is
        // returned or cut.
        QPainter painter(&result);
        if (!painter.isActive())
            return std::nullopt;
        drawAnnotations(annotations, image, painter);
    }
    if (!crop)
        return result;
    const QRectF r = Geometry::intersection(Geometry::integral(*crop), imageRect(image));
    // The rectangle is already clipped to the image, so having the image's size means being the
    // whole image, and no second copy is needed.
    if (Geometry::isEmpty(r) || r.size() == QSizeF(image.size()))
        return result;
    QImage part = ImageMemory::copy(result, r.toRect());
    if (part.isNull())
        return std::nullopt;
    return part;
}

EffectCache::Key EffectCache::key(const QImage& image, const QRect& area, Effect effect)
{
    // cacheKey changes when an image's pixels are modified, so an edited image misses its old
    // entries. The area is in whole pixels, so rectangles that widen to the same pixels share an
    // entry, while the effect keeps pixelate and blur apart.
    return {image.cacheKey(), area.x(), area.y(), area.width(), area.height(), int(effect)};
}

QImage EffectCache::find(const QImage& image, const QRect& area, Effect effect)
{
    const auto it = m_entries.find(key(image, area, effect));
    if (it == m_entries.end())
        return {};
    // Finding an entry is what keeps it through the next endPass. The returned QImage shares its
    // pixels with the entry, so a hit copies no bitmap.
    it->second.used = true;
    return it->second.result;
}

void EffectCache::store(const QImage& image, const QRect& area, Effect effect, const QImage& result)
{
    m_entries[key(image, area, effect)] = Entry{result, true};
}

void EffectCache::endPass()
{
    // An entry stored in one pass survives that pass's end with its mark cleared; if the next pass
    // does not find it, the next call erases it. erase already returns the following entry, so
    // that branch must not advance again.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->second.used) {
            it = m_entries.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

void drawAnnotations(const QList<Annotation>& annotations, const QImage& image, QPainter& painter, EffectCache* cache)
{
    for (const Annotation& annotation : annotations) {
        if (annotation.as<Annotation::Pixelate>() || annotation.as<Annotation::Blur>())
            draw(annotation, image, painter, cache);
    }
    const QList<Spot> spots = spotsOf(annotations);
    if (!spots.isEmpty())
        drawSpotlight(spots, painter, image.width(), image.height());
    // Takes every shape the earlier passes did not. A new kind of hiding effect has to be named
    // both in the first loop's condition and in this one, or it would be painted above the dimming
    // and the marks.
    for (const Annotation& annotation : annotations) {
        if (!annotation.as<Annotation::Pixelate>() && !annotation.as<Annotation::Blur>()
            && !annotation.as<Annotation::Spotlight>())
            draw(annotation, image, painter);
    }
}

void draw(const Annotation& annotation, const QImage& image, QPainter& painter, EffectCache* cache)
{
    // Lets the branches below change pen, brush, hints, clip and composition mode freely without
    // affecting the next annotation.
    SavedState state(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = annotation.color.toQColor();
    QPen pen(color, annotation.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(color);
    const double lw = annotation.lineWidth;

    // The chain has no final else: a shape type without a branch still compiles and draws nothing.
    std::visit(
        [&](const auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Annotation::Arrow>) {
                drawArrow(annotation, shape, painter);
            } else if constexpr (std::is_same_v<T, Annotation::Line>) {
                QPainterPath path(shape.from);
                path.lineTo(shape.to);
                painter.strokePath(path, pen);
            } else if constexpr (std::is_same_v<T, Annotation::Rectangle>) {
                QPainterPath path = roundedRect(Geometry::standardized(shape.rect), lw);
                if (annotation.filled) {
                    path.setFillRule(Qt::WindingFill);
                    painter.fillPath(path, color);
                } else {
                    painter.strokePath(path, pen);
                }
            } else if constexpr (std::is_same_v<T, Annotation::Ellipse>) {
                QPainterPath path;
                path.addEllipse(Geometry::standardized(shape.rect));
                if (annotation.filled)
                    painter.fillPath(path, color);
                else
                    painter.strokePath(path, pen);
            } else if constexpr (std::is_same_v<T, Annotation::Pen>) {
                drawStroke(shape.points, painter);
            } else if constexpr (std::is_same_v<T, Annotation::Highlighter>) {
                QPen marker(annotation.color.toQColor(0.4), kMarkerWidth * lw, Qt::SolidLine, Qt::FlatCap,
                            Qt::RoundJoin);
                painter.setPen(marker);
                // Multiplying can only darken what lies beneath, so dark text stays readable under
                // the marker. The stroke is painted as one path, so places where it crosses itself
                // are not darkened twice.
                painter.setCompositionMode(QPainter::CompositionMode_Multiply);
                drawStroke(shape.points, painter);
            } else if constexpr (std::is_same_v<T, Annotation::Text>) {
                drawText(shape.string, annotation, painter, shape.origin);
            } else if constexpr (std::is_same_v<T, Annotation::Counter>) {
                drawCounter(annotation, shape, painter);
            } else if constexpr (std::is_same_v<T, Annotation::Pixelate>) {
                // True also covers an area outside the image, where there is nothing to hide;
                // false leads to the opaque cover.
                if (!pixelate(image, painter, shape.rect, cache))
                    coverOpaquely(annotation, image, shape.rect, painter);
            } else if constexpr (std::is_same_v<T, Annotation::Blur>) {
                if (!blur(image, painter, shape.rect, cache))
                    coverOpaquely(annotation, image, shape.rect, painter);
            } else if constexpr (std::is_same_v<T, Annotation::Magnifier>) {
                drawMagnifier(annotation, shape, image, painter);
            } else if constexpr (std::is_same_v<T, Annotation::Spotlight>) {
                drawSpotlight({{Geometry::standardized(shape.rect), shape.oval}}, painter, image.width(),
                              image.height());
            } else if constexpr (std::is_same_v<T, Annotation::Image>) {
                if (shape.asset && !shape.asset->image().isNull()) {
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    painter.drawImage(Geometry::standardized(shape.rect), shape.asset->image());
                }
            }
        },
        annotation.shape);
}

std::optional<double> strokeReach(const Annotation& annotation)
{
    // These widths must follow the pens set in draw. A line width of 5 reaches 2.5 for a pen and
    // 10 for a highlighter.
    if (annotation.as<Annotation::Pen>())
        return annotation.lineWidth / 2;
    if (annotation.as<Annotation::Highlighter>())
        return kMarkerWidth * annotation.lineWidth / 2;
    return std::nullopt;
}

void smoothPath(const PointList& points, QPainterPath& path)
{
    const qsizetype n = points.size();
    if (n == 0)
        return;
    path.moveTo(points[0]);
    if (n == 1) {
        path.lineTo(points[0]);
        return;
    }
    if (n == 2) {
        path.lineTo(points[1]);
        return;
    }
    // Neighbouring curves meet at a midpoint and both run along the segment it lies on, so the
    // joint has no corner. Four points A, B, C, D give a curve from A around B to the middle of
    // BC, one around C to the middle of CD, and then a straight run to D.
    for (qsizetype i = 1; i <= n - 2; ++i)
        path.quadTo(points[i], (points[i] + points[i + 1]) / 2);
    path.lineTo(points[n - 1]);
}

void drawText(const QString& string, const Annotation& annotation, QPainter& painter, const QPointF& origin)
{
    if (string.isEmpty())
        return;
    const double fontSize = annotation.fontSize();
    const QFont font = textFont(painter, fontSize, QFont::DemiBold);
    const TextLayout layout = layOut(string, font, painter);
    const QPainterPath text = glyphs(layout, font, origin);
    const QColor color = annotation.color.toQColor();
    SavedState state(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (annotation.textStyle) {
    case TextStyle::outlined: {
        // Filled, then outlined at 2.5 % of the font size in the contrast
        // colour, so light text stays readable on light ground and dark on dark.
        painter.fillPath(text, color);
        QColor outline = contrastColor(annotation.color);
        outline.setAlphaF(0.85f);
        QPen pen(outline, 0.025 * fontSize, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(text, pen);
        break;
    }
    case TextStyle::plain:
        painter.fillPath(text, color);
        break;
    case TextStyle::label: {
        // The padding is full at the sides and half above and below: at a font size of 20 the box
        // extends 7 left and right and 3.5 up and down. The text stays at the origin, so the box
        // reaches outside it.
        const double p = 0.35 * fontSize;
        const QRectF box(origin.x() - p, origin.y() - p / 2, layout.size.width() + 2 * p, layout.size.height() + p);
        QPainterPath background;
        background.addRoundedRect(box, p, p);
        background.setFillRule(Qt::WindingFill);
        painter.fillPath(background, color);
        painter.fillPath(text, contrastColor(annotation.color));
        break;
    }
    }
}

bool pixelate(const QImage& image, QPainter& painter, const QRectF& rect, EffectCache* cache)
{
    const QRect area = effectArea(image, rect);
    if (area.isEmpty())
        return true;
    // The cache holds the small image with one pixel per block, so a hit skips both the copy and
    // the averaging and only the enlarging remains.
    QImage small = cache ? cache->find(image, area, EffectCache::Effect::pixelate) : QImage();
    if (small.isNull()) {
        const QImage part = cut(image, area);
        if (part.isNull())
            return false;
        // An area of 120 × 90 gives blocks of 30, in 4 columns and 3 rows; one of 100 × 20 is
        // raised to blocks of 10. Rounding the counts down stretches blocks instead of leaving a
        // remainder, so 100 × 90 has 3 columns of 33.3. An area smaller than a block becomes one
        // flat colour.
        const double block = std::clamp(std::min(area.width(), area.height()) / 3.0, 10.0, 48.0);
        const int columns = std::max(1, int(std::floor(area.width() / block)));
        const int rows = std::max(1, int(std::floor(area.height() / block)));
        // Each small pixel is the mean of its block; drawn back without
        // smoothing it becomes one flat block.
        small = part.scaled(columns, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (small.isNull())
            return false;
        if (cache)
            cache->store(image, area, EffectCache::Effect::pixelate, small);
    }
    SavedState state(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(area), small);
    return true;
}

bool blur(const QImage& image, QPainter& painter, const QRectF& rect, EffectCache* cache)
{
    const QRect area = effectArea(image, rect);
    if (area.isEmpty())
        return true;
    QImage part = cache ? cache->find(image, area, EffectCache::Effect::blur) : QImage();
    if (part.isNull()) {
        part = cut(image, area);
        if (part.isNull())
            return false;
        // A shorter side of 50 gives 20, one of 20 is raised from 8 to 12, and one of 200 is held
        // at 60. The blur works in place on the cut-out copy, so it must come before the store,
        // which keeps the finished pixels.
        const double sigma = std::clamp(std::min(area.width(), area.height()) / 2.5, 12.0, 60.0);
        Blur::gaussian(part, sigma);
        if (cache)
            cache->store(image, area, EffectCache::Effect::blur, part);
    }
    SavedState state(painter);
    painter.drawImage(QRectF(area), part);
    return true;
}

void drawSpotlight(const QList<Spot>& spots, QPainter& painter, double width, double height)
{
    if (spots.isEmpty())
        return;
    QPainterPath clear;
    for (const Spot& spot : spots) {
        QPainterPath path;
        // The corner radius is a quarter of the shorter side up to 12: a side of 40 gives 10, one
        // of 100 gives 12.
        if (spot.oval)
            path.addEllipse(spot.rect);
        else
            path.addRoundedRect(spot.rect, std::min(0.25 * std::min(spot.rect.width(), spot.rect.height()), 12.0),
                                std::min(0.25 * std::min(spot.rect.width(), spot.rect.height()), 12.0));
        // One spot needs no union; overlapping ones are merged so that their
        // common part is not darkened by the even-odd fill below.
        clear = clear.isEmpty() ? path : clear.united(path);
    }
    const QRectF extent(0, 0, width, height);
    QPainterPath dimmed;
    dimmed.addRect(extent);
    dimmed.addPath(clear);
    // Under this rule a point inside both the full rectangle and a spot is enclosed twice and
    // stays clear, while a point in the rectangle alone is enclosed once and is darkened.
    dimmed.setFillRule(Qt::OddEvenFill);
    SavedState state(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // The part of a spot that sticks out of the image is enclosed once and would be darkened too;
    // the clip keeps it unpainted, which shows on a canvas larger than the image.
    painter.setClipRect(extent, Qt::IntersectClip);
    painter.fillPath(dimmed, QColor::fromRgbF(0, 0, 0, 0.55f));
}

} // namespace stillwick::AnnotationRenderer
