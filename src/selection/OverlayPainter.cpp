// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/OverlayPainter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace stillwick::OverlayPainter {

namespace {

constexpr double loupeRadius = 10;
// Room around every drawn shape for antialiasing and the crosshair's shadow.
constexpr int margin = 4;

QColor black(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

QColor white(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

// The measuring colour, a vivid pink.
QColor pink(double alpha)
{
    return QColor::fromRgbF(1.0f, 45 / 255.0f, 85 / 255.0f, float(alpha));
}

QColor accent(double alpha)
{
    QColor color = QGuiApplication::palette().color(QPalette::Highlight);
    color.setAlphaF(float(alpha));
    return color;
}

// The text's runs in order: each digit on its own, everything else as it
// comes; `fn(run, isDigit)`.
template <typename Fn> void forEachRun(const QString& text, Fn fn)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isDigit())
            continue;
        if (i > start)
            fn(QStringView(text).mid(start, i - start), false);
        fn(QStringView(text).mid(i, 1), true);
        start = i + 1;
    }
    if (start < text.size())
        fn(QStringView(text).mid(start), false);
}

// The width every digit takes: the widest digit's. Labels change their
// numbers with every pointer move, and with figures of their own widths
// (most fonts' default) the text would shift as they change.
double figureWidth(const QFontMetricsF& metrics)
{
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

void drawText(QPainter& painter, QPointF topLeft, const QString& text)
{
    const QFontMetricsF metrics(labelFont());
    const double figure = figureWidth(metrics);
    painter.setPen(Qt::white);
    painter.setFont(labelFont());
    double x = topLeft.x();
    const double baseline = topLeft.y() + metrics.ascent();
    forEachRun(text, [&](QStringView run, bool isDigit) {
        const QString piece = run.toString();
        const double advance = metrics.horizontalAdvance(piece);
        // A digit sits in the middle of its cell.
        painter.drawText(QPointF(isDigit ? x + (figure - advance) / 2 : x, baseline), piece);
        x += isDigit ? figure : advance;
    });
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

// Darkens the part of `clip` outside the hole, in at most four rectangles
// around it. The hole's edges are snapped to whole points, so the pieces meet
// without seams and fill along the raster engine's fast path.
void paintDim(QPainter& painter, const OverlayScene& scene, const QRect& clip)
{
    const OverlayScene::Dim& dim = *scene.dim;
    const QRect bounds = scene.bounds.toAlignedRect();
    const QColor color = black(dim.alpha);
    if (!dim.hole) {
        painter.fillRect(bounds.intersected(clip), color);
        return;
    }
    const QRectF h = dim.hole->normalized();
    const int left = std::clamp(int(std::round(h.left())), bounds.left(), bounds.right() + 1);
    const int right = std::clamp(int(std::round(h.right())), left, bounds.right() + 1);
    const int top = std::clamp(int(std::round(h.top())), bounds.top(), bounds.bottom() + 1);
    const int bottom = std::clamp(int(std::round(h.bottom())), top, bounds.bottom() + 1);
    const QRect pieces[] = {
        QRect(QPoint(bounds.left(), bounds.top()), QPoint(bounds.right(), top - 1)),
        QRect(QPoint(bounds.left(), bottom), QPoint(bounds.right(), bounds.bottom())),
        QRect(QPoint(bounds.left(), top), QPoint(left - 1, bottom - 1)),
        QRect(QPoint(right, top), QPoint(bounds.right(), bottom - 1)),
    };
    for (const QRect& piece : pieces) {
        const QRect visible = piece.intersected(clip);
        if (!visible.isEmpty())
            painter.fillRect(visible, color);
    }
}

void paintHighlight(QPainter& painter, const QRectF& h)
{
    painter.fillRect(h, accent(0.18));
    // A 2-point line just inside the window's visible part.
    painter.setPen(QPen(accent(1), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(h.adjusted(1, 1, -1, -1));
}

void paintFrame(QPainter& painter, const QRectF& r)
{
    // A 1-point line just outside the area.
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
}

void paintLabel(QPainter& painter, const OverlayScene::Label& label)
{
    fillRounded(painter, label.box, 5, black(0.75));
    drawText(painter, label.box.topLeft() + QPointF(8, 4), label.text);
}

// The crosshair's two lines as images: a white line on a soft black shadow
// of radius 2. Blitting an image along a line keeps a 4K display's repaint
// cheap; blending a tall, thin fill goes through the raster engine's span
// path, which spreads every call over threads.
struct CrosshairStrips {
    QImage verticalShadow, verticalLine, horizontalShadow, horizontalLine;
};

// Drawing happens on the main thread only, so one cache is enough.
const CrosshairStrips& crosshairStrips(QSize size)
{
    static QSize cachedSize;
    static CrosshairStrips strips;
    if (size == cachedSize)
        return strips;
    cachedSize = size;
    // Shadow alpha by distance from the line.
    constexpr float shadow[] = {0.2f, 0.55f, 0.8f, 0.55f, 0.2f};
    auto strip = [](int w, int h, auto alphaAt, QColor color) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                QColor c = color;
                c.setAlphaF(alphaAt(x, y));
                image.setPixel(x, y, qPremultiply(c.rgba()));
            }
        }
        return image;
    };
    const int w = std::max(1, size.width());
    const int h = std::max(1, size.height());
    strips.verticalShadow = strip(
        5, h, [&](int x, int) { return shadow[x]; }, Qt::black);
    strips.horizontalShadow = strip(
        w, 5, [&](int, int y) { return shadow[y]; }, Qt::black);
    strips.verticalLine = strip(
        1, h, [](int, int) { return 0.9f; }, Qt::white);
    strips.horizontalLine = strip(
        w, 1, [](int, int) { return 0.9f; }, Qt::white);
    return strips;
}

void paintCrosshair(QPainter& painter, const OverlayScene& scene)
{
    const QRect b = scene.bounds.toAlignedRect();
    const CrosshairStrips& strips = crosshairStrips(b.size());
    // The line runs through the middle of the point under the cursor.
    const int x = int(std::floor(scene.crosshair->x()));
    const int y = int(std::floor(scene.crosshair->y()));
    painter.drawImage(QPoint(x - 2, b.top()), strips.verticalShadow);
    painter.drawImage(QPoint(b.left(), y - 2), strips.horizontalShadow);
    painter.drawImage(QPoint(x, b.top()), strips.verticalLine);
    painter.drawImage(QPoint(b.left(), y), strips.horizontalLine);
}

void paintLoupe(QPainter& painter, const OverlayScene::Loupe& loupe, const QImage& frozen)
{
    painter.save();
    QPainterPath rounded;
    rounded.addRoundedRect(loupe.square, loupeRadius, loupeRadius);
    painter.setClipPath(rounded, Qt::IntersectClip);
    painter.fillRect(loupe.square, Qt::black);
    if (!loupe.sample.isEmpty() && !frozen.isNull()) {
        // Big, sharp pixels: no smoothing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(loupe.sampleTarget, frozen, QRectF(loupe.sample));
    }
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(loupe.centreCell.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(loupe.centreCell.adjusted(0.5, 0.5, -0.5, -0.5));

    painter.setPen(QPen(white(0.8), 1));
    painter.drawRoundedRect(loupe.square, loupeRadius, loupeRadius);

    fillRounded(painter, loupe.pill, 5, black(0.75));
    const QSizeF size = textSize(loupe.text);
    drawText(painter, loupe.pill.center() - QPointF(size.width() / 2, size.height() / 2), loupe.text);
}

void paintMeasureBox(QPainter& painter, const QRectF& box)
{
    painter.fillRect(box, pink(0.12));
    // A 1-point line just inside the box.
    painter.setPen(QPen(pink(1), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
}

void paintEdgeLines(QPainter& painter, const OverlayScene::EdgeLines& e)
{
    constexpr double tick = 5;
    const QLineF lines[] = {
        {e.left, e.y, e.right, e.y},
        {e.x, e.top, e.x, e.bottom},
        {e.left, e.y - tick, e.left, e.y + tick},
        {e.right, e.y - tick, e.right, e.y + tick},
        {e.x - tick, e.top, e.x + tick, e.top},
        {e.x - tick, e.bottom, e.x + tick, e.bottom},
    };
    // A pink line on a light halo, to stand out on any colour.
    painter.setPen(QPen(white(0.85), 3, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(lines, 6);
    painter.setPen(QPen(pink(1), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(lines, 6);
}

void paintMeasureLabel(QPainter& painter, const OverlayScene::Label& label)
{
    fillRounded(painter, label.box, 5, pink(0.9));
    drawText(painter, label.box.topLeft() + QPointF(6, 3), label.text);
}

void paintHint(QPainter& painter, const OverlayScene::Hint& hint)
{
    fillRounded(painter, hint.pill, hint.pill.height() / 2, black(0.7));
    drawText(painter, hint.pill.topLeft() + QPointF(12, 5), hint.text);
}

QRegion area(const QRectF& rect)
{
    return QRegion(rect.toAlignedRect().adjusted(-margin, -margin, margin, margin));
}

// The thin ring a frame or outline covers, not the rectangle inside it.
QRegion ring(const QRectF& rect)
{
    const QRect outer = rect.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    const QRect inner = rect.toAlignedRect().adjusted(margin, margin, -margin, -margin);
    return inner.isValid() ? QRegion(outer).subtracted(QRegion(inner)) : QRegion(outer);
}

QRegion crosshairArea(QPointF c, const QRectF& bounds)
{
    const QRect b = bounds.toAlignedRect();
    const int x = int(std::floor(c.x()));
    const int y = int(std::floor(c.y()));
    QRegion region(QRect(x - margin, b.top(), 2 * margin + 1, b.height()));
    return region.united(QRect(b.left(), y - margin, b.width(), 2 * margin + 1));
}

QRegion edgeLinesArea(const OverlayScene::EdgeLines& e)
{
    // The lines, their ticks and the halo around them.
    constexpr double reach = 6;
    return area(QRectF(QPointF(e.left - reach, e.y - reach), QPointF(e.right + reach, e.y + reach)))
        .united(area(QRectF(QPointF(e.x - reach, e.top - reach), QPointF(e.x + reach, e.bottom + reach))));
}

QRegion loupeArea(const OverlayScene::Loupe& loupe)
{
    return area(loupe.square).united(area(loupe.pill));
}

// Grows every rectangle of a region by the margin.
QRegion grown(const QRegion& region)
{
    QRegion result;
    for (const QRect& r : region)
        result += r.adjusted(-margin, -margin, margin, margin);
    return result;
}

QRegion dimDifference(const std::optional<OverlayScene::Dim>& before, const std::optional<OverlayScene::Dim>& after,
                      const QRectF& bounds)
{
    if (before == after)
        return {};
    if (before && after && before->alpha == after->alpha && before->hole && after->hole) {
        // Only the pixels that went in or out of the hole change.
        return grown(QRegion(before->hole->toAlignedRect()).xored(QRegion(after->hole->toAlignedRect())));
    }
    return QRegion(bounds.toAlignedRect());
}

template <typename T, typename AreaOf>
void addIfChanged(QRegion& dirty, const std::optional<T>& before, const std::optional<T>& after, AreaOf areaOf)
{
    if (before == after)
        return;
    if (before)
        dirty += areaOf(*before);
    if (after)
        dirty += areaOf(*after);
}

} // namespace

const QFont& labelFont()
{
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        return f;
    }();
    return font;
}

QSizeF textSize(const QString& text)
{
    return textSize(text, labelFont());
}

QSizeF textSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double figure = figureWidth(metrics);
    double width = 0;
    forEachRun(text, [&](QStringView run, bool isDigit) {
        width += isDigit ? figure : metrics.horizontalAdvance(run.toString());
    });
    return QSizeF(width, metrics.height());
}

void paint(QPainter& painter, const OverlayScene& scene, const QImage& frozen, const QRegion& region)
{
    // One rectangle at a time: a plain rectangular clip keeps the raster
    // engine on its fast paths, which a clip of many rectangles does not.
    for (const QRect& r : region) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        if (scene.dim)
            paintDim(painter, scene, r);
        if (scene.highlight && area(*scene.highlight).intersects(r))
            paintHighlight(painter, *scene.highlight);
        if (scene.frame && ring(*scene.frame).intersects(r))
            paintFrame(painter, *scene.frame);
        if (scene.measureBox && area(*scene.measureBox).intersects(r))
            paintMeasureBox(painter, *scene.measureBox);
        if (scene.label && area(scene.label->box).intersects(r))
            paintLabel(painter, *scene.label);
        if (scene.edgeLines && edgeLinesArea(*scene.edgeLines).intersects(r))
            paintEdgeLines(painter, *scene.edgeLines);
        if (scene.measureLabel && area(scene.measureLabel->box).intersects(r))
            paintMeasureLabel(painter, *scene.measureLabel);
        if (scene.crosshair && crosshairArea(*scene.crosshair, scene.bounds).intersects(r))
            paintCrosshair(painter, scene);
        if (scene.loupe && loupeArea(*scene.loupe).intersects(r))
            paintLoupe(painter, *scene.loupe, frozen);
        if (scene.hint && area(scene.hint->pill).intersects(r))
            paintHint(painter, *scene.hint);
        painter.restore();
    }
}

QRegion dirtyRegion(const OverlayScene& before, const OverlayScene& after)
{
    if (before.bounds != after.bounds)
        return QRegion(after.bounds.toAlignedRect()).united(before.bounds.toAlignedRect());
    const QRectF& bounds = after.bounds;
    QRegion dirty = dimDifference(before.dim, after.dim, bounds);
    addIfChanged(dirty, before.highlight, after.highlight, area);
    addIfChanged(dirty, before.frame, after.frame, ring);
    addIfChanged(dirty, before.label, after.label, [](const OverlayScene::Label& l) { return area(l.box); });
    addIfChanged(dirty, before.crosshair, after.crosshair, [&](QPointF c) { return crosshairArea(c, bounds); });
    addIfChanged(dirty, before.loupe, after.loupe, loupeArea);
    addIfChanged(dirty, before.hint, after.hint, [](const OverlayScene::Hint& h) { return area(h.pill); });
    if (before.measureBox && after.measureBox && before.measureBox != after.measureBox) {
        // A growing box changes only along its edges and where it moved.
        dirty += grown(QRegion(before.measureBox->toAlignedRect()).xored(QRegion(after.measureBox->toAlignedRect())));
        dirty += ring(*before.measureBox);
        dirty += ring(*after.measureBox);
    } else {
        addIfChanged(dirty, before.measureBox, after.measureBox, area);
    }
    addIfChanged(dirty, before.edgeLines, after.edgeLines, edgeLinesArea);
    addIfChanged(dirty, before.measureLabel, after.measureLabel,
                 [](const OverlayScene::Label& l) { return area(l.box); });
    return dirty.intersected(bounds.toAlignedRect());
}

} // namespace stillwick::OverlayPainter
