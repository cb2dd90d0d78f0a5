// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/canvas/CanvasPainter.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationResize.h"
#include "editor/canvas/CanvasInteraction.h"
#include "editor/EditorModel.h"
#include "foundation/Async.h"
#include "foundation/Geometry.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace stillwick::CanvasPainter {
namespace {

// Past this many pixels, a smooth scaling of the whole image takes longer
// than a frame: it waits for its shrink instead.
constexpr qint64 kLargestScaledAtOnce = qint64(4096) * 4096;

// Sets up image pixels and the clip to the shown area.
void enterImageSpace(QPainter& painter, const Scene& scene)
{
    const double s = scene.transform.scale;
    painter.translate(scene.transform.offsetX, scene.transform.offsetY);
    painter.scale(s, s);
    painter.setClipRect(scene.shown, Qt::IntersectClip);
}

// A shadow 4 points down, blurred over 16, under the backing: square rings
// around the backing whose darkness falls off outwards, as a blur's would.
// It is drawn as four strips of pixels made here: filling the rings one by
// one, the painter would hand each to other threads in pieces and wait.
constexpr int kShadowBlur = 16;

void drawShadow(QPainter& painter, const QRectF& viewRect)
{
    const QRectF lowered = viewRect.translated(0, 4);
    const int left = qRound(lowered.left());
    const int top = qRound(lowered.top());
    const int right = qRound(lowered.right());
    const int bottom = qRound(lowered.bottom());
    if (right <= left || bottom <= top)
        return;
    // Premultiplied black at `d` pixels (0 to kShadowBlur) from the shadow's
    // rectangle; 0 within it.
    std::array<quint32, kShadowBlur + 1> shade{};
    for (int d = 0; d <= kShadowBlur; ++d) {
        const double fall = 1.0 - double(d) / (kShadowBlur + 1);
        shade[std::size_t(d)] = quint32(qRound(0.25 * 0.5 * fall * fall * 255)) << 24;
    }
    // How far a pixel lies from the picture, counting the nearer of the
    // two directions as corners do: the rings are square.
    const auto distance = [&](int x, int y) {
        const int dx = std::max({left - x, x - (right - 1), 0});
        const int dy = std::max({top - y, y - (bottom - 1), 0});
        return std::max(dx, dy);
    };
    const auto strip = [&](QRect area) {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < area.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < area.width(); ++x)
                line[x] = shade[std::size_t(distance(area.x() + x, area.y() + y))];
        }
        painter.drawImage(area.topLeft(), image);
    };
    // Under the picture's lower edge the shadow is at its darkest, as the
    // picture casts it; elsewhere within it the picture lies on top.
    const int underneath = std::max(top, qRound(viewRect.bottom()));
    if (underneath < bottom)
        painter.fillRect(QRect(left, underneath, right - left, bottom - underneath), QColor(0, 0, 0, qAlpha(shade[0])));
    const int outerLeft = left - kShadowBlur;
    const int outerWidth = right - left + 2 * kShadowBlur;
    strip(QRect(outerLeft, top - kShadowBlur, outerWidth, kShadowBlur));
    strip(QRect(outerLeft, bottom, outerWidth, kShadowBlur));
    // The sides: every line the same, so one is made and copied.
    for (const int x : {outerLeft, right}) {
        QImage side(kShadowBlur, bottom - top, QImage::Format_ARGB32_Premultiplied);
        auto* first = reinterpret_cast<quint32*>(side.scanLine(0));
        for (int i = 0; i < kShadowBlur; ++i)
            first[i] = shade[std::size_t(distance(x + i, top))];
        for (int y = 1; y < side.height(); ++y)
            std::memcpy(side.scanLine(y), first, sizeof(quint32) * kShadowBlur);
        painter.drawImage(QPoint(x, top), side);
    }
}

void drawHandle(QPainter& painter, QPointF centre, double side, double lineWidth, const QColor& accent)
{
    const QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    painter.fillRect(square, Qt::white);
    painter.setPen(QPen(accent, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(square);
}

QList<Annotation> drawnAnnotations(const Scene& scene, bool withDraft)
{
    const AnnotationDocument& document = *scene.document;
    QList<Annotation> drawn = document.annotations();
    if (const std::optional<QUuid> editing = document.editingTextID())
        drawn.removeIf([&](const Annotation& annotation) { return annotation.id == *editing; });
    if (withDraft && scene.draft)
        drawn.append(*scene.draft);
    return drawn;
}

// The size the image is drawn at in device pixels, when that is smaller
// than the image.
std::optional<QSize> shrunkSize(const Scene& scene, qreal devicePixelRatio)
{
    const double s = scene.transform.scale;
    const QImage& image = scene.document->image();
    if (!(s < 1) || image.isNull())
        return std::nullopt;
    return QSize(qMax(1, qRound(image.width() * s * devicePixelRatio)),
                 qMax(1, qRound(image.height() * s * devicePixelRatio)));
}

} // namespace

ScaledImage::ScaledImage(QObject* parent) : QObject(parent) {}

// A shrink under way holds only its own copies of the picture and the size,
// so it may finish after the canvas has gone: closing does not wait for it.
ScaledImage::~ScaledImage() = default;

QImage ScaledImage::at(const QImage& image, QSize size)
{
    if (m_key == image.cacheKey() && m_size == size && !m_scaled.isNull())
        return m_scaled;
    if (m_pending && m_pendingKey == image.cacheKey() && m_pendingSize == size) {
        // Done already, though its signal has not come through the event
        // loop yet: a paint in between draws from it rather than from the
        // full picture.
        if (!m_pending->future().isFinished())
            return {};
        takePending();
        return m_scaled;
    }
    if (m_pending) {
        m_pending->disconnect(this);
        m_pending->deleteLater();
    }
    m_pending = new QFutureWatcher<QImage>(this);
    m_pendingKey = image.cacheKey();
    m_pendingSize = size;
    QFutureWatcher<QImage>* watcher = m_pending;
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        if (watcher != m_pending)
            return; // taken by a paint already
        takePending();
        Q_EMIT ready();
    });
    watcher->setFuture(
        runInBackground([image, size] { return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
    return {};
}

void ScaledImage::takePending()
{
    m_scaled = m_pending->result();
    m_key = m_pendingKey;
    m_size = m_pendingSize;
    m_pending->disconnect(this);
    m_pending->deleteLater();
    m_pending = nullptr;
}

bool draftBelongsToBase(const Annotation& draft)
{
    return draft.as<Annotation::Pixelate>() || draft.as<Annotation::Blur>() || draft.as<Annotation::Spotlight>();
}

void prepareShrink(const Scene& scene, ScaledImage& scaled, qreal devicePixelRatio)
{
    // A larger image is shown only once its shrink is there, which the
    // first paint starts: started sooner, one would be started for every
    // size a growing window passes through.
    const QImage& image = scene.document->image();
    if (qint64(image.width()) * image.height() > kLargestScaledAtOnce)
        return;
    if (const std::optional<QSize> size = shrunkSize(scene, devicePixelRatio))
        scaled.at(image, *size);
}

BaseLayer baseLayer(const Scene& scene, ScaledImage* scaled, qreal devicePixelRatio, bool withDraft)
{
    BaseLayer layer;
    layer.image = scene.document->image();
    layer.annotations = drawnAnnotations(scene, withDraft);
    layer.transform = scene.transform;
    layer.shown = scene.shown;
    if (const std::optional<QSize> size = shrunkSize(scene, devicePixelRatio); size && scaled) {
        layer.shrunk = scaled->at(layer.image, *size);
        layer.awaitsShrink =
            layer.shrunk.isNull() && qint64(layer.image.width()) * layer.image.height() > kLargestScaledAtOnce;
    }
    return layer;
}

void drawBaseLayer(QPainter& painter, const BaseLayer& layer, AnnotationRenderer::EffectCache* effects)
{
    const QImage& image = layer.image;
    const CanvasTransform& t = layer.transform;
    const double s = t.scale;
    const QRectF shownView = t.toView(layer.shown);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawShadow(painter, shownView);
    painter.fillRect(shownView, Qt::white);

    // The image. Shrunk, it comes from a copy made at its size on screen,
    // lined up with device pixels; enlarged, its pixels show as squares.
    const QRectF imageView = t.toView(QRectF(0, 0, image.width(), image.height()));
    painter.save();
    painter.setClipRect(shownView, Qt::IntersectClip);
    if (!layer.shrunk.isNull()) {
        painter.drawImage(imageView, layer.shrunk);
    } else if (!layer.awaitsShrink) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, s < 1);
        painter.drawImage(imageView, image);
    }
    painter.restore();

    painter.translate(t.offsetX, t.offsetY);
    painter.scale(s, s);
    painter.setClipRect(layer.shown, Qt::IntersectClip);
    AnnotationRenderer::drawAnnotations(layer.annotations, image, painter, effects);
    painter.restore();
}

void drawBase(QPainter& painter, const Scene& scene, ScaledImage* scaled, AnnotationRenderer::EffectCache* effects,
              bool withDraft)
{
    drawBaseLayer(painter, baseLayer(scene, scaled, painter.device()->devicePixelRatioF(), withDraft), effects);
}

void drawDraft(QPainter& painter, const Scene& scene)
{
    if (!scene.draft)
        return;
    painter.save();
    enterImageSpace(painter, scene);
    AnnotationRenderer::draw(*scene.draft, scene.document->image(), painter);
    painter.restore();
}

void drawChrome(QPainter& painter, const Scene& scene)
{
    const AnnotationDocument& document = *scene.document;
    const double s = scene.transform.scale;
    painter.save();
    enterImageSpace(painter, scene);
    painter.setRenderHint(QPainter::Antialiasing);

    // Sensitive-info suggestions: ticked ones strong and solid, the others
    // faint and dashed.
    if (scene.editor->isReviewingRedactions() && document.redactionSuggestions()) {
        QSet<QUuid> accepted;
        for (const RedactionDetection& detection : document.acceptedSuggestions())
            accepted.insert(detection.id);
        for (const RedactionDetection& detection : *document.redactionSuggestions()) {
            const bool on = accepted.contains(detection.id);
            painter.fillRect(detection.rect, QColor::fromRgbF(1, 0.58f, 0, on ? 0.28f : 0.06f));
            // Qt measures dashes in pen widths.
            QPen pen(QColor::fromRgbF(1, 0.5f, 0, on ? 1 : 0.45f), 2 / s);
            if (!on)
                pen.setDashPattern({2.5, 2}); // 5 and 4 points
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(detection.rect);
        }
    }

    // The selection.
    if (const std::optional<Annotation> selected = document.annotation(document.selectedID())) {
        const double line = 1.5 / s;
        if (const auto* image = selected->as<Annotation::Image>()) {
            const QRectF rect = Geometry::standardized(image->rect);
            painter.setPen(QPen(scene.accent, line));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect);
            drawHandle(painter, rect.bottomRight(), 10 / s, line, scene.accent);
        } else if (const auto* magnifier = selected->as<Annotation::Magnifier>()) {
            drawHandle(painter, CanvasInteraction::circleHandle(magnifier->source), 9 / s, line, scene.accent);
            drawHandle(painter, CanvasInteraction::circleHandle(magnifier->target), 9 / s, line, scene.accent);
        } else {
            // Qt measures dashes in pen widths: 4 and 3 points.
            QPen dashed(scene.accent, line);
            dashed.setDashPattern({4 / 1.5, 3 / 1.5});
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(Geometry::insetBy(selected->bounds(), -4 / s, -4 / s));
            for (const AnnotationResize::HandlePosition& handle : AnnotationResize::handles(*selected))
                drawHandle(painter, handle.position, 9 / s, line, scene.accent);
        }
    }

    // The crop overlay of the Crop tool.
    if (scene.editor->tool() == AnnotationTool::crop) {
        std::optional<QRectF> crop = scene.draftCrop ? scene.draftCrop : document.crop();
        if (crop) {
            const QRectF r = Geometry::standardized(*crop);
            const QRectF whole(0, 0, document.image().width(), document.image().height());
            QPainterPath outside;
            outside.addRect(whole);
            outside.addRect(r);
            outside.setFillRule(Qt::OddEvenFill);
            painter.fillPath(outside, QColor::fromRgbF(0, 0, 0, 0.5));
            painter.setPen(QPen(Qt::white, 1.5 / s));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
            for (const QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                drawHandle(painter, corner, 10 / s, 1.5 / s, scene.accent);
        }
    }
    painter.restore();
}

void draw(QPainter& painter, const Scene& scene, ScaledImage* scaled, AnnotationRenderer::EffectCache* effects)
{
    drawBase(painter, scene, scaled, effects, true);
    drawChrome(painter, scene);
}

} // namespace stillwick::CanvasPainter
