// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationRenderer.h"
#include "annotation/RedactionDetection.h"
#include "editor/canvas/CanvasLayout.h"

#include <QColor>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <optional>

class QPainter;

namespace stillwick {

class AnnotationDocument;
class EditorModel;

// The canvas's drawing pass, in the order the scene stacks up: the shown
// area's white backing with its shadow, the image, the annotations (with the
// draft), the sensitive-info suggestions, the selection's outline and
// handles, and the crop overlay. Chrome is sized in view points, so it keeps
// its size on screen at every zoom. The painter arrives in view points; the
// pass sets up image pixels itself.
namespace CanvasPainter {

struct Scene {
    const AnnotationDocument* document = nullptr;
    // The tool and the review's panel of the editor showing the document.
    const EditorModel* editor = nullptr;
    CanvasTransform transform;
    // The part of the image shown, in pixels.
    QRectF shown;
    std::optional<Annotation> draft;
    std::optional<QRectF> draftCrop;
    QColor accent;
};

// Pixels of the image shrunk to the size a layout draws it at, made on a
// worker thread, since a good shrink of a 5K picture takes a while; until it
// is there (and whenever the size changes) the image is drawn through the
// painter's own smoothing. `ready` runs on the main thread when a shrink
// arrives.
class ScaledImage : public QObject {
    Q_OBJECT
public:
    explicit ScaledImage(QObject* parent = nullptr);
    ~ScaledImage() override;
    // The shrunk image when it matches; else starts making it and gives null.
    QImage at(const QImage& image, QSize size);

Q_SIGNALS:
    void ready();

private:
    // Keeps the finished shrink as the current one.
    void takePending();

    qint64 m_key = 0;
    QSize m_size;
    QImage m_scaled;
    QFutureWatcher<QImage>* m_pending = nullptr;
    qint64 m_pendingKey = 0;
    QSize m_pendingSize;
};

// What the layer below the draft and the chrome is made of, taken from the
// document on the main thread, so that it can be drawn on any thread.
struct BaseLayer {
    QImage image;
    QList<Annotation> annotations; // without the text being typed
    // The image shrunk to its size on screen; null: the painter scales it,
    // unless the image is too large to scale while the main thread waits:
    // then only its white backing shows until the shrink is there.
    QImage shrunk;
    bool awaitsShrink = false;
    CanvasTransform transform;
    QRectF shown;
};
// Starts shrinking the image for the scene, so that the paint that needs it
// finds it there. Main thread.
void prepareShrink(const Scene& scene, ScaledImage& scaled, qreal devicePixelRatio);
// The layer of the scene for a device of `devicePixelRatio`. `scaled` may be
// null. Main thread.
BaseLayer baseLayer(const Scene& scene, ScaledImage* scaled, qreal devicePixelRatio, bool withDraft);
// Backing, image and annotations. `effects` may be null. Any thread.
void drawBaseLayer(QPainter& painter, const BaseLayer& layer, AnnotationRenderer::EffectCache* effects);
// Both in one: the layer of the scene drawn at once.
void drawBase(QPainter& painter, const Scene& scene, ScaledImage* scaled, AnnotationRenderer::EffectCache* effects,
              bool withDraft);
// The draft alone, in image pixels over the base.
void drawDraft(QPainter& painter, const Scene& scene);
// Suggestions, selection and crop overlay.
void drawChrome(QPainter& painter, const Scene& scene);
// The whole pass at once.
void draw(QPainter& painter, const Scene& scene, ScaledImage* scaled = nullptr,
          AnnotationRenderer::EffectCache* effects = nullptr);

// Drafts of these shapes lie below other marks, so they are drawn with the
// base layer rather than over it.
bool draftBelongsToBase(const Annotation& draft);

} // namespace CanvasPainter
} // namespace stillwick
