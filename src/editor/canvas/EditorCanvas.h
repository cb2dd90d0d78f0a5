// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationRenderer.h"
#include "editor/canvas/CanvasInteraction.h"
#include "editor/canvas/CanvasLayout.h"
#include "editor/canvas/CanvasPainter.h"

#include <QAbstractScrollArea>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace stillwick {

class AnnotationDocument;
class EditorModel;
class CanvasTextField;

// The editor's drawing surface under the toolbar: the image fitted to the
// area (at most actual size), or at the document's zoom in a scrolled area;
// the annotations, the draft of the shape being drawn, the sensitive-info
// suggestions, the selection's handles and the crop overlay; the pointer
// gesture of every tool, the tool keys, the in-place text field, paste, drop
// and the context menu. It reads and changes only its document.
class EditorCanvas : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit EditorCanvas(EditorModel& model, QWidget* parent = nullptr);
    ~EditorCanvas() override;

    AnnotationDocument& document() const { return m_document; }
    EditorModel& model() const { return m_model; }
    CanvasInteraction& interaction() { return m_interaction; }

    // The document's crop, standardized, while the tool is not Crop and the
    // crop is not empty; else none (the whole image is shown).
    std::optional<QRectF> displayedCrop() const;
    // The shown part of the image in pixels.
    QRectF shownArea() const;
    // The current layout's transform (image pixels to viewport points).
    CanvasTransform transform() const;
    // The fit scale of the current canvas size, in zoom units.
    double currentFitScale() const;

    // Puts the image on the clipboard into the document: a copied image
    // file's picture first, else the clipboard's image; beeps when neither.
    // The picture is decoded in the background: it comes in a moment.
    void pasteImage();
    // Inserts the pictures of the files (others skipped) centred on the
    // viewport point, each next one 24 pixels further right and down; false
    // when none could be read. The files are read in the background.
    QCoro::Task<bool> dropImages(QList<QUrl> urls, QPointF viewportPoint);
    // The two items of the context menu, added to `menu`.
    void addContextMenuItems(QMenu* menu);

    CanvasTextField* textField() const { return m_textField; }
    // What the system beep does (tests count it).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // The drawing pass for this scene into `painter` (tests and benches).
    void render(QPainter& painter);

    // The drag that began at `start` is now at `location` (viewport points):
    // the gesture goes on, and the part of the viewport it changed is marked
    // for repainting and returned (empty when nothing shows a change).
    QRect dragChanged(QPointF start, QPointF location);

    // Whether the image and its marks are drawn on the thread pool as a
    // layer: when the marks take long to draw (a pen of many thousand
    // points, pages of text) or the canvas is large enough that a layer's
    // fresh memory alone takes longer than a frame. And whether that layer
    // is drawn for what is shown now.
    bool drawsInBackground() const;
    bool isLayerCurrent() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();
    void invalidateBase();
    QCoro::Task<void> paste();
    static bool isLargeLayer(QSize pixels);
    void paintInBackground(QPainter& painter, const CanvasPainter::Scene& current, const QColor& background);
    void startLayer(const CanvasPainter::Scene& current, QSize pixels, qreal dpr, const QColor& background);
    void layerFinished();
    void updateTextField();
    CanvasPainter::Scene scene() const;
    void beep();

    EditorModel& m_model;
    AnnotationDocument& m_document;
    CanvasInteraction m_interaction;
    CanvasTextField* m_textField;
    CanvasPainter::ScaledImage* m_scaled;
    AnnotationRenderer::EffectCache m_effects;
    // The layer under the draft and the chrome, as last drawn.
    QImage m_base;
    bool m_baseValid = false;
    CanvasTransform m_baseTransform;
    // For documents drawn in the background: what the document and layout
    // were (a count of changes) when m_base was drawn, and the one layer
    // being drawn; a newer one waits for it. Until the layer for what is
    // shown is there, the last one stands in, moved and scaled to fit.
    bool m_heavy = false;
    quint64 m_baseVersion = 0;
    quint64 m_layerVersion = ~quint64(0);
    CanvasTransform m_layerTransform;
    QFutureWatcher<QImage>* m_layerJob = nullptr;
    quint64 m_jobVersion = 0;
    CanvasTransform m_jobTransform;
    QSize m_jobPixels;
    std::shared_ptr<AnnotationRenderer::EffectCache> m_layerEffects;
    // The drag under way: where it began, in viewport points.
    std::optional<QPointF> m_pressAt;
    bool m_relayingOut = false;
    std::function<void()> m_beep;
};

} // namespace stillwick
