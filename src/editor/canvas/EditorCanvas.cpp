// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/canvas/EditorCanvas.h"

#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "editor/canvas/CanvasTextField.h"
#include "foundation/Async.h"
#include "foundation/Geometry.h"
#include "foundation/Log.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imaging/ImageMemory.h"
#include "platform/workspace/ClipboardReader.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace stillwick {
namespace {

// The picture formats a paste takes from another program, PNG first.
QList<QByteArray> pictureFormats()
{
    // PNG is put in by hand to lead the list, and the check in the loop keeps it from coming twice
    // when Qt names it too.
    QList<QByteArray> formats{QByteArrayLiteral("image/png")};
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) {
        if (!formats.contains(type))
            formats.append(type);
    }
    return formats;
}

// The first file on this machine in a text/uri-list.
QString firstLocalFile(const QByteArray& uriList)
{
    for (const QByteArray& line : uriList.split('\n')) {
        // Lines of a uri-list end in CR LF. Splitting at LF leaves the CR behind, and trimming
        // takes it off; lines starting with # are comments in that format.
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(entry);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

// Space between dropped pictures, in image pixels.
constexpr double kDropStep = 24;

// Past this much to draw (points of strokes, characters of text, a little
// for every mark, the pixels of pictures), drawing the marks takes long
// enough that the main thread must not wait for it.
constexpr qint64 kBackgroundDrawing = 50000;
// A layer of more pixels than this (a window over most of a 5K or 8K
// screen) is drawn off the main thread whatever it shows: filling its fresh
// memory alone takes longer than a frame.
constexpr qint64 kLargestLayerOnMainThread = qint64(2560) * 1600;
// A picture is drawn smoothed from all its pixels: 64 of them cost about
// what one point of a stroke does, so a 4K picture alone is drawn in the
// background and a 1000-pixel-square one is not.
constexpr qint64 kPixelsPerPoint = 64;

// A rough sum to hold against kBackgroundDrawing. A pen stroke of 1000 points costs 16 + 1000 =
// 1016; a picture of 3840 × 2160 costs 16 + 8294400 / 64 = 129616 and is over the limit by itself.
// The width is widened to 64 bits before the multiplication, so large pictures do not overflow.
qint64 drawingCost(const QList<Annotation>& annotations)
{
    qint64 cost = 0;
    for (const Annotation& annotation : annotations) {
        cost += 16;
        if (const auto* pen = annotation.as<Annotation::Pen>())
            cost += pen->points.size();
        else if (const auto* marker = annotation.as<Annotation::Highlighter>())
            cost += marker->points.size();
        else if (const auto* text = annotation.as<Annotation::Text>())
            cost += text->string.size();
        else if (const auto* picture = annotation.as<Annotation::Image>(); picture && picture->asset)
            cost += qint64(picture->asset->image().width()) * picture->asset->image().height() / kPixelsPerPoint;
    }
    return cost;
}

} // namespace

// Sorts the signals by how much they make stale. A new image, crop, tool or zoom moves the picture
// and needs a relayout; changed marks, or an arrived shrink, need the base layer drawn anew;
// selection and suggestions lie above the layer and need just a repaint. A new signal has to go to
// the right one of the three, or the canvas shows an old layer or draws too much.
EditorCanvas::EditorCanvas(EditorModel& model, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_model(model),
      m_document(model.document()),
      m_interaction(model),
      m_textField(new CanvasTextField(viewport())),
      m_scaled(new CanvasPainter::ScaledImage(this)),
      m_layerEffects(std::make_shared<AnnotationRenderer::EffectCache>()),
      m_beep([] { QApplication::beep(); })
{
    setObjectName(QStringLiteral("editorCanvas"));
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Qt no longer clears the viewport before a paint, so paintEvent has to cover the area it is
    // asked for, background included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    viewport()->setCursor(Qt::CrossCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textField->hide();

    const auto changedBase = [this] {
        invalidateBase();
        viewport()->update();
    };
    const auto changedLayout = [this] {
        invalidateBase();
        relayout();
    };
    const auto changedChrome = [this] { viewport()->update(); };
    AnnotationDocument& document = m_document;
    connect(&document, &AnnotationDocument::imageChanged, this, changedLayout);
    connect(&document, &AnnotationDocument::cropChanged, this, changedLayout);
    connect(&model, &EditorModel::toolChanged, this, changedLayout);
    connect(&model, &EditorModel::zoomChanged, this, changedLayout);
    // Worked out here once because the signal below reports later changes only. The result is
    // kept, as drawsInBackground asks for it at each paint and adding up the marks each time would
    // be wasteful.
    m_heavy = drawingCost(document.annotations()) > kBackgroundDrawing;
    connect(&document, &AnnotationDocument::annotationsChanged, this, [this, changedBase] {
        m_heavy = drawingCost(m_document.annotations()) > kBackgroundDrawing;
        changedBase();
        updateTextField();
    });
    connect(&document, &AnnotationDocument::editingTextIDChanged, this, [this, changedBase] {
        changedBase();
        updateTextField();
    });
    for (auto signal : {&AnnotationDocument::selectedIDChanged, &AnnotationDocument::redactionSuggestionsChanged,
                        &AnnotationDocument::skippedSuggestionIDsChanged})
        connect(&document, signal, this, changedChrome);
    connect(&model, &EditorModel::isReviewingRedactionsChanged, this, changedChrome);
    connect(m_scaled, &CanvasPainter::ScaledImage::ready, this, changedBase);

    connect(m_textField, &CanvasTextField::textEdited, this, [this](const QString& text) {
        const std::optional<QUuid> id = m_document.editingTextID();
        if (!id)
            return;
        // Typing records no undo step: the step was recorded when editing began.
        m_document.updateAnnotation(*id, [&](Annotation& annotation) {
            if (auto* shape = annotation.as<Annotation::Text>())
                shape->string = text;
        });
    });
    connect(m_textField, &CanvasTextField::submitted, this, [this] { m_interaction.commitText(); });
}

EditorCanvas::~EditorCanvas() = default;

// --- Layout ---------------------------------------------------------------------

std::optional<QRectF> EditorCanvas::displayedCrop() const
{
    // With the crop tool in hand the whole image is shown, so the crop can be drawn larger again.
    // An empty crop counts as none, which keeps a zero-sized area out of the scale calculations.
    if (m_model.tool() == AnnotationTool::crop || !m_document.crop())
        return std::nullopt;
    const QRectF crop = Geometry::standardized(*m_document.crop());
    if (Geometry::isEmpty(crop))
        return std::nullopt;
    return crop;
}

QRectF EditorCanvas::shownArea() const
{
    return displayedCrop().value_or(QRectF(0, 0, m_document.image().width(), m_document.image().height()));
}

// Worked out afresh from the viewport's size, the zoom and the scroll bars, so it is right only
// once those are set. Code that changes several of them, like relayout, must ask for it last.
CanvasTransform EditorCanvas::transform() const
{
    const QSizeF area = viewport()->size();
    if (const std::optional<double> zoom = m_model.zoom())
        return CanvasLayout::zoomed(*zoom, area, shownArea(), m_document.pointScale(),
                                    QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    return CanvasLayout::fitted(area, shownArea(), m_document.pointScale());
}

double EditorCanvas::currentFitScale() const
{
    // The area without scroll bars, as the fitted layout has it.
    return CanvasLayout::fitScale(maximumViewportSize(), shownArea(), m_document.pointScale());
}

void EditorCanvas::relayout()
{
    // Changing the bars' policies or ranges can resize the viewport, and resizeEvent calls back
    // into this method. The inner call returns at once; the outer one picks up the new size in its
    // second pass.
    if (m_relayingOut)
        return;
    m_relayingOut = true;
    const QPointF middle(viewport()->width() / 2.0, viewport()->height() / 2.0);
    // The image point in the middle of the view stays there when the zoom
    // changes.
    const QPointF anchor = m_baseTransform.toImage(middle);
    if (const std::optional<double> zoom = m_model.zoom()) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const QRectF shown = shownArea();
        const QSizeF content = CanvasLayout::zoomedContentSize(*zoom, shown, m_document.pointScale());
        const double s = CanvasLayout::zoomedScale(*zoom, m_document.pointScale());
        // Showing a scroll bar narrows the view, which may call for the other.
        for (int pass = 0; pass < 2; ++pass) {
            const QSize area = viewport()->size();
            const QPointF centre(area.width() / 2.0, area.height() / 2.0);
            // The range must be set before the value, which is clamped to it. Content 1000.2 wide
            // in a view of 800 gives 1001 - 800 = 201; content that fits gives 0, and the bar
            // stays away.
            horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(content.width())) - area.width()));
            verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content.height())) - area.height()));
            horizontalScrollBar()->setPageStep(area.width());
            verticalScrollBar()->setPageStep(area.height());
            horizontalScrollBar()->setSingleStep(20);
            verticalScrollBar()->setSingleStep(20);
            // Where the anchor lies in the scrolled content, less half the view. With the anchor
            // at 500, the shown area starting at 100, a scale of 2 and half a view of 400, the
            // value is 800 + margin - 400. Near an edge the clamping wins and the anchor moves off
            // the middle.
            horizontalScrollBar()->setValue(
                int(std::lround((anchor.x() - shown.x()) * s + CanvasLayout::margin - centre.x())));
            verticalScrollBar()->setValue(
                int(std::lround((anchor.y() - shown.y()) * s + CanvasLayout::margin - centre.y())));
        }
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Set while the guard is still up, so that a signal leading back to relayout ends there.
    m_model.setFitScale(currentFitScale());
    // The bars and the viewport have settled by now, so this is the layout the next relayout takes
    // its anchor from.
    m_baseTransform = transform();
    m_relayingOut = false;
    invalidateBase();
    updateTextField();
    // The shrink for the new scale is under way before the paint asks.
    if (isVisible())
        CanvasPainter::prepareShrink(scene(), *m_scaled, viewport()->devicePixelRatioF());
    viewport()->update();
}

void EditorCanvas::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void EditorCanvas::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    relayout();
    setFocus(Qt::OtherFocusReason);
}

void EditorCanvas::scrollContentsBy(int, int)
{
    // The old pixels are not shifted: the layer is drawn anew at the new offset. The transform is
    // stored so that a later zoom keeps the middle as scrolled to, and the text field, a child
    // widget, is moved along by hand.
    m_baseTransform = transform();
    invalidateBase();
    updateTextField();
    viewport()->update();
}

// Marks the layer stale for both ways of drawing. The main thread's way looks at m_baseValid. The
// background's way compares versions: a job begun at version 7 brings back a layer of version 7,
// and if a change made it 8 meanwhile, the next paint sees the difference and starts another job.
void EditorCanvas::invalidateBase()
{
    m_baseValid = false;
    ++m_baseVersion;
}

bool EditorCanvas::isLargeLayer(QSize pixels)
{
    // Multiplied in 64 bits. The limit itself, 4096000 pixels, still counts as small; 3840 × 2160
    // = 8294400 is large.
    return qint64(pixels.width()) * pixels.height() > kLargestLayerOnMainThread;
}

bool EditorCanvas::drawsInBackground() const
{
    // Counted in device pixels: a view of 1920 × 1080 points at a ratio of 2 is a layer of 3840 ×
    // 2160 and goes to the background even with no marks.
    return m_heavy || isLargeLayer(viewport()->size() * viewport()->devicePixelRatioF());
}

bool EditorCanvas::isLayerCurrent() const
{
    const QSize pixels = viewport()->size() * viewport()->devicePixelRatioF();
    // The same three conditions under which paintInBackground shows the layer as it is; the two
    // must be kept in step.
    return m_layerVersion == m_baseVersion && m_layerTransform == transform() && m_base.size() == pixels;
}

void EditorCanvas::paintInBackground(QPainter& painter, const CanvasPainter::Scene& current, const QColor& background)
{
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize pixels = viewport()->size() * dpr;
    if (m_layerVersion == m_baseVersion && m_layerTransform == current.transform && m_base.size() == pixels) {
        painter.drawImage(QPointF(0, 0), m_base);
    } else {
        startLayer(current, pixels, dpr, background);
        painter.fillRect(viewport()->rect(), background);
        // The scale is a divisor just below, and it is not above zero while no layer has been
        // recorded with a usable transform.
        if (!m_base.isNull() && m_layerTransform.scale > 0) {
            // The last layer, where its image now lies.
            const double k = current.transform.scale / m_layerTransform.scale;
            // The layer's size in view points, grown by the change of scale. Its place follows the
            // same way: going from scale 1 and offset 100 to scale 2 and offset 40, k is 2 and the
            // layer is put at 40 - 200 = -160, so what lay at 100 in it lands at 40.
            const QSizeF size = QSizeF(m_base.size()) / m_base.devicePixelRatio() * k;
            painter.drawImage(QRectF(QPointF(current.transform.offsetX - m_layerTransform.offsetX * k,
                                             current.transform.offsetY - m_layerTransform.offsetY * k),
                                     size),
                              m_base);
        } else if (!isLargeLayer(pixels)) {
            // The image alone, until its marks are drawn.
            CanvasPainter::BaseLayer bare = CanvasPainter::baseLayer(current, m_scaled, dpr, false);
            bare.annotations.clear();
            CanvasPainter::drawBaseLayer(painter, bare, nullptr);
        }
    }
    // The layer is made without the draft, so moving the pointer costs a draw of the draft and not
    // a new layer.
    CanvasPainter::drawDraft(painter, current);
}

void EditorCanvas::startLayer(const CanvasPainter::Scene& current, QSize pixels, qreal dpr, const QColor& background)
{
    // One job at a time: changes that come in quick succession do not pile up jobs whose results
    // would be out of date.
    if (m_layerJob)
        return; // the layer for what is shown then follows when it ends
    // What the job is drawn for is noted at its start. Reading these when it ends would pass off
    // an old layer as current if something changed in between.
    m_jobVersion = m_baseVersion;
    m_jobTransform = current.transform;
    m_jobPixels = pixels;
    // Collected here because the document may be read on the main thread only; the job gets the
    // values and not the scene, which points at the document.
    const CanvasPainter::BaseLayer layer = CanvasPainter::baseLayer(current, m_scaled, dpr, false);
    // This cache is for the jobs, of which one runs at a time, while paints on the main thread use
    // m_effects, so no two threads draw through the same cache. The shared pointer keeps it alive
    // for a job that outlives the canvas.
    const std::shared_ptr<AnnotationRenderer::EffectCache> effects = m_layerEffects;
    m_layerJob = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so that a job that ends very quickly is not missed.
    connect(m_layerJob, &QFutureWatcherBase::finished, this, &EditorCanvas::layerFinished);
    // The job holds its own copies: it may end after the canvas has gone.
    m_layerJob->setFuture(runInBackground([layer, pixels, dpr, background, effects] {
        QImage image = ImageMemory::allocate(pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return image;
        image.setDevicePixelRatio(dpr);
        QPainter painter(&image);
        // The image has its pixel ratio set, so the painter works in view points and the rectangle
        // is divided by the ratio.
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixels) / dpr), background);
        CanvasPainter::drawBaseLayer(painter, layer, effects.get());
        effects->endPass();
        return image;
    }));
}

void EditorCanvas::layerFinished()
{
    const QImage layer = m_layerJob->result();
    // The watcher is still sending its signal, so it is deleted later. The pointer is cleared at
    // once, or startLayer would take the job as running and the paint asked for below could start
    // no new one.
    m_layerJob->deleteLater();
    m_layerJob = nullptr;
    // m_base is shared with the main thread's way of drawing. If the canvas has gone back to that
    // while the job ran, the late layer is dropped, since m_baseValid could pass it off as the
    // present one.
    if (drawsInBackground() && !layer.isNull()) {
        m_base = layer;
        m_layerVersion = m_jobVersion;
        m_layerTransform = m_jobTransform;
    }
    // Draws it, or asks for the one that is now wanted.
    viewport()->update();
}

// --- Drawing ------------------------------------------------------------------------

CanvasPainter::Scene EditorCanvas::scene() const
{
    // The scene points at the document and the model instead of copying them, so it is made for
    // one paint on the main thread and not kept.
    CanvasPainter::Scene scene;
    scene.document = &m_document;
    scene.editor = &m_model;
    scene.transform = transform();
    scene.shown = shownArea();
    scene.draft = m_interaction.draft();
    scene.draftCrop = m_interaction.draftCrop();
    scene.accent = palette().color(QPalette::Highlight);
    return scene;
}

// Draws the whole pass straight into the given painter, neither using nor changing m_base. The
// background must be the same shade as in paintEvent for the two to match.
void EditorCanvas::render(QPainter& painter)
{
    painter.fillRect(QRect(QPoint(0, 0), viewport()->size()), palette().color(QPalette::Window).darker(112));
    CanvasPainter::draw(painter, scene(), m_scaled, &m_effects);
    m_effects.endPass();
}

// Picks one of three ways to get the base on screen, then puts the chrome on top. Heavy or large
// content goes through the background layer; a draft that lies under other marks has the base
// drawn directly with it; otherwise a layer is kept in m_base, so a moving draft costs one image
// and the draft itself.
void EditorCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // Only the part asked for: what lies outside is not drawn at all.
    painter.setClipRect(event->rect());
    const CanvasPainter::Scene current = scene();
    const QColor background = palette().color(QPalette::Window).darker(112);
    if (drawsInBackground()) {
        paintInBackground(painter, current, background);
    } else if (current.draft && CanvasPainter::draftBelongsToBase(*current.draft)) {
        // A hiding or spotlight draft lies under the other marks: the whole
        // base is drawn with it.
        painter.fillRect(viewport()->rect(), background);
        CanvasPainter::drawBase(painter, current, m_scaled, &m_effects, true);
        m_effects.endPass();
        // The draft went into the viewport and not into m_base. Marking the layer stale makes the
        // first paint after the draft is gone draw it anew.
        invalidateBase();
    } else {
        const qreal dpr = viewport()->devicePixelRatioF();
        const QSize pixels = viewport()->size() * dpr;
        // The size is compared besides the flag because moving to a screen with another pixel
        // ratio changes the device pixels without a call to invalidateBase.
        if (!m_baseValid || m_base.size() != pixels || !(m_baseTransform == current.transform)) {
            if (m_base.size() != pixels)
                m_base = ImageMemory::allocate(pixels, QImage::Format_ARGB32_Premultiplied);
            m_base.setDevicePixelRatio(dpr);
            QPainter layer(&m_base);
            layer.fillRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())), background);
            CanvasPainter::drawBase(layer, current, m_scaled, &m_effects, false);
            m_effects.endPass();
            m_baseTransform = current.transform;
            m_baseValid = true;
            // The layer is also entered as the background's latest. If the next mark makes the
            // drawing heavy, paintInBackground then has this one to show, stretched if need be,
            // while the first job runs.
            m_layerTransform = current.transform;
            m_layerVersion = m_baseVersion;
        }
        painter.drawImage(QPointF(0, 0), m_base);
        CanvasPainter::drawDraft(painter, current);
    }
    // Drawn at each paint and kept out of the layer, which is why a new selection needs no
    // invalidateBase.
    CanvasPainter::drawChrome(painter, current);
}

// --- Text field -----------------------------------------------------------------------

void EditorCanvas::updateTextField()
{
    const std::optional<Annotation> edited = m_document.annotation(m_document.editingTextID());
    const auto* text = edited ? edited->as<Annotation::Text>() : nullptr;
    if (!text) {
        if (m_textField->isVisible()) {
            // Asked before hiding, because a hidden widget loses the focus. The canvas takes it
            // over so that keys keep reaching it after the typing ends.
            const bool hadFocus = m_textField->editor()->hasFocus();
            m_textField->hide();
            if (hadFocus)
                setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    const CanvasTransform t = transform();
    // The font follows the zoom: letters of 20 image pixels at a scale of 1.5 are typed at 30, the
    // size they are drawn at.
    m_textField->setLook(edited->fontSize() * t.scale, edited->color.toQColor(), palette().color(QPalette::Highlight));
    // While the user types, the annotation already holds the field's text, so this call does
    // nothing and the caret stays put.
    m_textField->setText(text->string);
    // The editor sits inside the field by the padding, so the field is moved back by it: a text
    // origin at (200, 100) puts the field at (198, 98) and the letters on the origin.
    const QPointF at = t.toView(text->origin) - QPointF(CanvasTextField::padding, CanvasTextField::padding);
    m_textField->move(at.toPoint());
    // This method runs at each scroll and each change of the marks, so the focus is given just
    // when the field appears and not pulled back each time.
    if (!m_textField->isVisible()) {
        m_textField->show();
        m_textField->focusText();
    }
}

// --- Pointer ----------------------------------------------------------------------------

void EditorCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_pressAt = event->position();
    // A press is handed on as a drag that has not moved yet, with start and location the same.
    m_interaction.dragChanged(*m_pressAt, *m_pressAt, transform());
    viewport()->update();
}

void EditorCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // m_pressAt is set by a left press on the canvas, so a move that belongs to a press elsewhere
    // or to another button does nothing.
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    dragChanged(*m_pressAt, event->position());
}

namespace {

// What a freehand draft looks like before a move, for telling whether the
// move only added a point to it.
struct Freehand {
    Annotation::Kind kind;
    AnnotationColor color;
    double reach = 0;
    qsizetype count = 0;
};

// The result points into the draft, so it must not be kept past the next change to it; freehand
// notes the number of points instead.
const PointList* freehandPoints(const Annotation& draft)
{
    if (const auto* pen = draft.as<Annotation::Pen>())
        return &pen->points;
    if (const auto* marker = draft.as<Annotation::Highlighter>())
        return &marker->points;
    return nullptr;
}

std::optional<Freehand> freehand(const std::optional<Annotation>& draft)
{
    if (!draft)
        return std::nullopt;
    const PointList* points = freehandPoints(*draft);
    const std::optional<double> reach = AnnotationRenderer::strokeReach(*draft);
    if (!points || !reach)
        return std::nullopt;
    return Freehand{draft->kind(), draft->color, *reach, points->size()};
}

} // namespace

// Passes the move on and gives back the area marked for repainting. The draft is compared before
// and after: if a stroke merely grew by one point, a small rectangle is enough, and a stroke with
// as many points as before needs none. For a new draft, another shape or another look the whole
// viewport is redrawn.
QRect EditorCanvas::dragChanged(QPointF start, QPointF location)
{
    const CanvasTransform t = transform();
    const std::optional<Freehand> before = freehand(m_interaction.draft());
    m_interaction.dragChanged(start, location, t);
    const std::optional<Freehand> after = freehand(m_interaction.draft());
    if (before && after && before->kind == after->kind && before->color == after->color
        && before->reach == after->reach) {
        if (after->count == before->count)
            return {};
        if (after->count == before->count + 1) {
            // One more point changes the curve only from the middle of the
            // last three points on: the piece that ended at the old last
            // point bends towards the new one, and a piece is added. Both lie
            // in those points' rectangle; the pen reaches beyond it, and
            // antialiasing one device pixel further.
            const PointList& points = *freehandPoints(*m_interaction.draft());
            QPointF low = points.back(), high = low;
            for (qsizetype i = std::max<qsizetype>(0, points.size() - 3); i < points.size(); ++i) {
                low = QPointF(std::min(low.x(), points[i].x()), std::min(low.y(), points[i].y()));
                high = QPointF(std::max(high.x(), points[i].x()), std::max(high.y(), points[i].y()));
            }
            const double reach = after->reach;
            const QRectF changed = QRectF(low, high).adjusted(-reach, -reach, reach, reach);
            // Rounded outwards, widened for antialiasing and cut to the viewport. Last points (10,
            // 10), (14, 12) and (20, 11) with a reach of 3 give 7 to 23 across and 7 to 15 down;
            // at scale 1 with no offset, 5 to 25 and 5 to 17 are repainted.
            const QRect dirty = t.toView(changed).toAlignedRect().adjusted(-2, -2, 2, 2) & viewport()->rect();
            viewport()->update(dirty);
            return dirty;
        }
    }
    viewport()->update();
    return viewport()->rect();
}

void EditorCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressAt || event->button() != Qt::LeftButton)
        return;
    // The press is cleared before dragEnded runs, so nothing that call sets off finds a drag still
    // open. A press at (10, 10) let go at (40, 25) is passed on as a movement of (30, 15).
    const QPointF start = *std::exchange(m_pressAt, std::nullopt);
    m_interaction.dragEnded(event->position(), event->position() - start, transform());
    viewport()->update();
}

bool EditorCanvas::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // The value is a relative growth: two events of 0.1 give factors of 1.1 and together 1.21.
        // Other gestures go on to the scroll area.
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Each event carries the growth since the previous one, so the
            // steps of one pinch multiply.
            m_model.setZoom(CanvasLayout::pinched(m_model.zoom(), currentFitScale(), 1 + gesture->value()));
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// --- Keys, paste, drop, menu -------------------------------------------------------------

void EditorCanvas::keyPressEvent(QKeyEvent* event)
{
    // Tested before the interaction gets the key, so paste works whatever tool is in hand.
    if (event->matches(QKeySequence::Paste)) {
        pasteImage();
        return;
    }
    if (m_interaction.handleKey(event->key(), event->text(), event->modifiers())) {
        viewport()->update();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void EditorCanvas::beep()
{
    if (m_beep)
        m_beep();
}

void EditorCanvas::pasteImage()
{
    detach(paste(), QStringLiteral("Pasting"), log::Editor());
}

// Takes a file first, then picture data, and beeps if neither gives a picture. The canvas can be
// closed during each wait, so self is checked after every co_await before a member is touched.
QCoro::Task<void> EditorCanvas::paste()
{
    QPointer<EditorCanvas> self(this);
    QString file;
    QByteArray bytes;
    QImage offered;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const qint64 limit = ImageLimits::stills().bytes;
    // Asked once and kept: the clipboard may change hands during the waits, and the retry further
    // down must go by where the first read came from.
    const bool elsewhere = workspace::isClipboardElsewhere();
    if (!elsewhere) {
        // A copy of this process's own is at hand, its picture as it is.
        const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
        if (!data) {
            beep();
            co_return;
        }
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                file = url.toLocalFile();
                break;
            }
        }
        // The picture data is taken even when a file was found, so decode can fall back on it if
        // the file does not read.
        if (data->hasFormat(QStringLiteral("image/png")))
            bytes = data->data(QStringLiteral("image/png"));
        if (bytes.isEmpty() && data->hasImage())
            offered = qvariant_cast<QImage>(data->imageData());
    } else {
        // Another program's is asked for off the main thread: a picture's
        // megabytes, or an owner slow to answer, would hold up every window.
        // A file copied elsewhere comes as its address.
        QList<QByteArray> formats = pictureFormats();
        formats.prepend(QByteArrayLiteral("text/uri-list"));
        const std::optional<workspace::ClipboardData> held = co_await workspace::readClipboard(formats, limit);
        if (!self)
            co_return;
        if (held && held->format == "text/uri-list")
            file = firstLocalFile(held->bytes);
        else if (held)
            bytes = held->bytes;
    }

    // Decoded off the main thread and within the limits of every picture.
    struct Pasted {
        QImage image;
        bool fromFile = false;
    };
    // Holds copies of what was read and not the canvas, so it can finish on its worker after the
    // canvas is gone.
    auto decode = [file, bytes, offered] {
        if (!file.isEmpty()) {
            const QImage fromFile = ImageDecoder::read(file);
            if (!fromFile.isNull())
                return Pasted{fromFile, true};
        }
        return Pasted{bytes.isEmpty() ? offered : ImageDecoder::decode(bytes), false};
    };
    Pasted pasted = co_await runInBackground(std::move(decode));
    if (!self)
        co_return;
    // Needed just for another program's clipboard, where the first read brought back one format,
    // the file's address. For this process's own, decode has already tried the other picture data.
    if (pasted.image.isNull() && !file.isEmpty() && elsewhere) {
        // A file that did not read: the picture the program offers besides.
        const std::optional<workspace::ClipboardData> held = co_await workspace::readClipboard(pictureFormats(), limit);
        if (!self || !held) {
            if (self)
                beep();
            co_return;
        }
        pasted = co_await runInBackground([bytes = held->bytes] { return Pasted{ImageDecoder::decode(bytes), false}; });
        if (!self)
            co_return;
    }
    if (pasted.image.isNull()) {
        beep();
        co_return;
    }
    // A picture from a file gets the document's pixels per point, as dropped ones do. One that
    // comes as clipboard data goes by its own ratio: 800 pixels at a ratio of 2 are taken as 400
    // points.
    if (pasted.fromFile) {
        m_model.insertImage(pasted.image, std::nullopt, m_document.pointScale());
        co_return;
    }
    const QImage& image = pasted.image;
    qCInfo(log::Editor, "Pasted a picture of %d \u00d7 %d pixels", image.width(), image.height());
    // The pasted picture's pixels per point, as its owner set them.
    m_model.insertImage(image, std::nullopt, image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0);
}

// Gives true when at least one picture went in, and false when none could be read or the canvas
// has gone. Files that are no picture are passed over, and the rest keep their order.
QCoro::Task<bool> EditorCanvas::dropImages(QList<QUrl> urls, QPointF viewportPoint)
{
    // Where the pointer let go, in the layout on screen then.
    QPointF point = transform().toImage(viewportPoint);
    auto read = [urls] {
        QList<QImage> images;
        for (const QUrl& url : urls) {
            if (!url.isLocalFile())
                continue;
            const QImage image = ImageDecoder::read(url.toLocalFile());
            if (!image.isNull())
                images.append(image);
        }
        return images;
    };
    QPointer<EditorCanvas> self(this);
    const QList<QImage> images = co_await runInBackground(std::move(read));
    if (!self || images.isEmpty())
        co_return false;
    for (const QImage& image : images) {
        m_model.insertImage(image, point, m_document.pointScale());
        // Moves on per picture inserted, so an unreadable file leaves no gap: three dropped at
        // (100, 100) go to 100, 124 and 148 on both axes.
        point += QPointF(kDropStep, kDropStep);
    }
    co_return true;
}

void EditorCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void EditorCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void EditorCanvas::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // dragEnterEvent lets any address in; links to other machines are turned away here, where the
    // addresses are looked at one by one. One local file among them is enough to go on.
    if (std::none_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        event->ignore();
        return;
    }
    // Taken at once; what turns out to be no picture beeps once read.
    event->acceptProposedAction();
    QPointer<EditorCanvas> self(this);
    // What the coroutine needs comes in as parameters, which are copied into its frame. Captures
    // would live in the lambda itself, which is gone when dropEvent returns, while the coroutine
    // still waits for the files.
    auto drop = [](QPointer<EditorCanvas> canvas, QList<QUrl> dropped, QPointF at) -> QCoro::Task<void> {
        const bool inserted = co_await canvas->dropImages(std::move(dropped), at);
        // The canvas may have been closed during the reading, and then there is nothing to beep.
        if (!inserted && canvas)
            canvas->beep();
    };
    detach(drop(self, urls, event->position()), QStringLiteral("Dropping pictures"), log::Editor());
}

void EditorCanvas::addContextMenuItems(QMenu* menu)
{
    QAction* deleteSelected = menu->addAction(QStringLiteral("Delete Selected"));
    deleteSelected->setEnabled(m_document.selectedID().has_value());
    connect(deleteSelected, &QAction::triggered, this, [this] {
        // Asked again when the item is chosen, as the selection may have changed while the menu
        // was open. The undo step is recorded before the removal, so that it holds the mark.
        if (const std::optional<QUuid> selected = m_document.selectedID()) {
            m_document.pushUndo();
            m_document.removeAnnotation(*selected);
        }
    });
    QAction* deleteAll = menu->addAction(QStringLiteral("Delete All Annotations"));
    deleteAll->setEnabled(!m_document.annotations().isEmpty());
    connect(deleteAll, &QAction::triggered, this, [this] { m_document.removeAllAnnotations(); });
}

void EditorCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    // popup returns at once with the menu still open, so the menu cannot live on the stack; it
    // deletes itself on closing, or goes with the canvas if that comes first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addContextMenuItems(menu);
    menu->popup(event->globalPos());
}

} // namespace stillwick
