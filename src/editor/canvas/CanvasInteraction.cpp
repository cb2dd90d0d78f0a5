// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/canvas/CanvasInteraction.h"

#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "foundation/Geometry.h"

#include <cmath>
#include <numbers>

namespace stillwick {
namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Puts the smaller coordinates first, so the direction of the drag does not matter: from (30, 40)
// to (10, 15) gives x 10, y 15, width 20 and height 25, never a negative size.
QRectF spanned(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

QRectF circleAround(QPointF centre, double r)
{
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
}

QPointF centreOf(const QRectF& rect)
{
    return QPointF(Geometry::midX(rect), Geometry::midY(rect));
}

} // namespace

// Only references are kept, so the model and its document must outlive this object.
CanvasInteraction::CanvasInteraction(EditorModel& model) : m_model(model), m_document(model.document()) {}

Annotation CanvasInteraction::newAnnotation(Annotation::Shape shape) const
{
    // The stroke width is multiplied by the picture's pixels per point, since annotations are
    // measured in image pixels: a width of 4 at a point scale of 2 is stored as 8.
    Annotation annotation(std::move(shape), m_model.color(), width(m_model.strokeLevel()) * m_document.pointScale());
    // A draft is built anew on each move of the drag. Handing its id on keeps it the same
    // annotation from the first move until it is added on release.
    if (m_draft)
        annotation.id = m_draft->id;
    return annotation;
}

// --- Changes ------------------------------------------------------------------------

void CanvasInteraction::dragChanged(QPointF startView, QPointF locationView, const CanvasTransform& transform)
{
    // The first change of a gesture ends any text editing before a tool acts, so a blank text is
    // gone before the select tool hit-tests. The flag keeps this to once per drag; dragEnded
    // clears it.
    if (!m_gestureStarted) {
        m_gestureStarted = true;
        commitText();
    }
    // Both points are converted on every change, and the press point stays the same throughout.
    // The tools can therefore work from the whole drag rather than from the last move alone.
    const QPointF start = transform.toImage(startView);
    const QPointF p = transform.toImage(locationView);
    switch (m_model.tool()) {
    case AnnotationTool::text:
    case AnnotationTool::counter:
        break; // they act on release
    case AnnotationTool::select:
        selectChanged(start, p, transform.scale);
        break;
    case AnnotationTool::crop:
        cropChanged(start, p, transform.scale);
        break;
    default:
        drawDraft(start, p);
        break;
    }
}

// Replaces the draft with one made from the press point and the current point. The document is not
// touched and no undo step is recorded here; dragEnded does both if the drag was long enough.
void CanvasInteraction::drawDraft(QPointF start, QPointF p)
{
    const QRectF r = spanned(start, p);
    switch (m_model.tool()) {
    case AnnotationTool::arrow: {
        Annotation arrow = newAnnotation(Annotation::Arrow{start, p});
        arrow.curved = m_model.curvedArrows();
        m_draft = arrow;
        break;
    }
    case AnnotationTool::line:
        m_draft = newAnnotation(Annotation::Line{start, p});
        break;
    case AnnotationTool::rectangle:
    case AnnotationTool::ellipse: {
        Annotation shape = m_model.tool() == AnnotationTool::rectangle ? newAnnotation(Annotation::Rectangle{r})
                                                                       : newAnnotation(Annotation::Ellipse{r});
        shape.filled = m_model.fillShapes();
        m_draft = shape;
        break;
    }
    case AnnotationTool::pen:
    case AnnotationTool::highlighter: {
        // The draft's points are taken over rather than copied, so a long
        // stroke grows by one point, not by a copy of all of them.
        PointList points;
        if (m_draft) {
            if (auto* pen = m_draft->as<Annotation::Pen>())
                points = std::move(pen->points);
            else if (auto* marker = m_draft->as<Annotation::Highlighter>())
                points = std::move(marker->points);
        }
        // A new stroke begins at the press point, which also guarantees that back() below has a
        // point to read.
        if (points.isEmpty())
            points.append(start);
        // Measured from the last point kept, not from the last event, so slow movement still adds
        // up: after (10, 10), a move to (10.4, 10) is skipped and one to (11, 10) is appended.
        if (distance(points.back(), p) >= 1)
            points.append(p);
        // Moving the points out left the draft itself in place, so newAnnotation still finds its
        // id here.
        m_draft = m_model.tool() == AnnotationTool::pen ? newAnnotation(Annotation::Pen{std::move(points)})
                                                        : newAnnotation(Annotation::Highlighter{std::move(points)});
        break;
    }
    case AnnotationTool::hide:
        switch (m_model.hideStyle()) {
        case RedactionStyle::blur:
            m_draft = newAnnotation(Annotation::Blur{r});
            break;
        case RedactionStyle::pixelate:
            m_draft = newAnnotation(Annotation::Pixelate{r});
            break;
        // The black box has no shape of its own: it is a plain rectangle whose fill and colour are
        // set here, whatever the editor's current fill and colour are.
        case RedactionStyle::blackBox: {
            Annotation box = newAnnotation(Annotation::Rectangle{r});
            box.filled = true;
            box.color = AnnotationColors::black;
            m_draft = box;
            break;
        }
        }
        break;
    case AnnotationTool::magnifier: {
        // The circle is centred on the press and reaches out to the pointer, but is at least 8
        // pixels in radius, so even a tiny drag shows a usable lens.
        const double radius = std::max(distance(start, p), 8.0);
        const QRectF source = circleAround(start, radius);
        const QRectF bounds(0, 0, m_document.image().width(), m_document.image().height());
        m_draft = newAnnotation(
            Annotation::Magnifier{source, Magnifier::defaultTarget(source, m_model.magnifierZoom(), bounds)});
        break;
    }
    case AnnotationTool::spotlight:
        m_draft = newAnnotation(Annotation::Spotlight{r, m_model.spotlightOval()});
        break;
    default:
        break;
    }
}

// The first change decides what is grabbed, in this order: the corner of a selected image, a
// resize handle of the selection, a part of a selected magnifier, then whatever lies under the
// press. The choice is stored in one of four members, and later changes only apply it until
// dragEnded clears them.
void CanvasInteraction::selectChanged(QPointF start, QPointF p, double scale)
{
    const std::optional<Annotation> selected = m_document.annotation(m_document.selectedID());
    const bool grabbing = m_moving || m_magnifierDrag;
    if (!m_resizingImageID && !grabbing && selected) {
        if (const auto* image = selected->as<Annotation::Image>()) {
            const QRectF rect = Geometry::standardized(image->rect);
            // The grab radius is in view points, so dividing by the scale keeps it the same size
            // on screen: at scale 0.5, 12 points cover 24 image pixels.
            if (distance(QPointF(Geometry::maxX(rect), Geometry::maxY(rect)), start) <= handleRadius / scale) {
                m_document.pushUndo();
                m_resizingImageID = selected->id;
            }
        }
    }
    if (!m_resizing && !m_resizingImageID && !grabbing && selected) {
        if (const auto handle = AnnotationResize::hitTest(*selected, start, handleRadius / scale)) {
            m_document.pushUndo();
            m_resizing = Resizing{selected->id, *handle};
        }
    }
    // A resize places the handle at the pointer's absolute position, so unlike a move it needs no
    // record of the previous point.
    if (m_resizing) {
        const Resizing resizing = *m_resizing;
        m_document.updateAnnotation(resizing.id,
                                    [&](Annotation& annotation) { resizeAnnotation(annotation, resizing.handle, p); });
        return;
    }
    if (m_resizingImageID) {
        m_document.resizeImageAnnotation(*m_resizingImageID, p);
        return;
    }
    if (!m_moving && !m_magnifierDrag) {
        const auto partOf = [&](const Annotation& annotation) -> std::optional<Magnifier::Part> {
            const auto* magnifier = annotation.as<Annotation::Magnifier>();
            return magnifier ? magnifierPart(*magnifier, start, scale) : std::nullopt;
        };
        // The selected magnifier is tried before the general hit test, so its handles and circles
        // stay within reach even where another annotation lies under the press.
        if (const auto part = selected ? partOf(*selected) : std::nullopt) {
            m_document.pushUndo();
            m_magnifierDrag = MagnifierDrag{selected->id, *part, start};
        } else if (const std::optional<Annotation> hit = m_document.hitTest(start)) {
            m_document.pushUndo();
            m_document.setSelectedID(hit->id);
            if (const auto hitPart = partOf(*hit))
                m_magnifierDrag = MagnifierDrag{hit->id, *hitPart, start};
            else
                m_moving = Moving{hit->id, start};
        } else {
            // A press on nothing clears the selection and stores no grab, so the rest of the drag
            // moves nothing.
            m_document.setSelectedID(std::nullopt);
        }
    }
    if (m_magnifierDrag) {
        const MagnifierDrag drag = *m_magnifierDrag;
        m_document.updateAnnotation(
            drag.id, [&](Annotation& annotation) { dragMagnifier(annotation, drag.part, p - drag.last, p); });
        // The last point advances after each step, so only the new movement is applied next time:
        // from 10 to 14 moves by 4, then on to 15 moves by 1.
        m_magnifierDrag->last = p;
    } else if (m_moving) {
        m_document.moveAnnotation(m_moving->id, p.x() - m_moving->last.x(), p.y() - m_moving->last.y());
        m_moving->last = p;
    }
}

void CanvasInteraction::cropChanged(QPointF start, QPointF p, double scale)
{
    const double width = m_document.image().width();
    const double height = m_document.image().height();
    const QRectF bounds(0, 0, width, height);
    // An existing crop can be grabbed only before a new one has been started. Once a draft crop
    // exists, the drag goes on drawing it.
    if (!m_cropDrag && !m_draftCrop && m_document.crop()) {
        const QRectF crop = Geometry::standardized(*m_document.crop());
        if (const auto part = CropEditing::hitTest(start, crop, handleRadius / scale)) {
            m_document.pushUndo();
            m_cropDrag = CropDrag{*part, crop, start};
        }
    }
    if (!m_cropDrag) {
        // A new crop stays a draft until release, so the document's crop and its undo history are
        // unchanged while it is drawn. Adjusting an existing crop, below, changes the document
        // live, after the undo step above.
        m_draftCrop = rect(m_model.cropRatio(), start, p, bounds);
        return;
    }
    const QRectF o = m_cropDrag->original;
    if (m_cropDrag->part == CropEditing::Part::move) {
        // The position is worked out from the original crop and the whole drag, then held inside
        // the picture. In a picture 100 wide, a crop at x 60 and 30 wide, dragged right by 20,
        // stops at 70 instead of 80.
        const double x = std::min(std::max(o.x() + p.x() - m_cropDrag->start.x(), 0.0), width - o.width());
        const double y = std::min(std::max(o.y() + p.y() - m_cropDrag->start.y(), 0.0), height - o.height());
        m_document.setCrop(QRectF(x, y, o.width(), o.height()));
        return;
    }
    // The corner opposite the dragged one stays fixed. It is read from the original crop, because
    // the document's crop changes with every move.
    QPointF anchor;
    switch (m_cropDrag->part) {
    case CropEditing::Part::topLeft:
        anchor = QPointF(Geometry::maxX(o), Geometry::maxY(o));
        break;
    case CropEditing::Part::topRight:
        anchor = QPointF(Geometry::minX(o), Geometry::maxY(o));
        break;
    case CropEditing::Part::bottomLeft:
        anchor = QPointF(Geometry::maxX(o), Geometry::minY(o));
        break;
    default:
        anchor = QPointF(Geometry::minX(o), Geometry::minY(o));
        break;
    }
    // The pointer may leave the picture during the drag; clamping keeps the dragged corner on its
    // edge.
    const QPointF q(std::clamp(p.x(), 0.0, width), std::clamp(p.y(), 0.0, height));
    m_document.setCrop(rect(m_model.cropRatio(), anchor, q, bounds));
}

// --- The end --------------------------------------------------------------------------

void CanvasInteraction::dragEnded(QPointF locationView, QPointF translationView, const CanvasTransform& transform)
{
    m_gestureStarted = false;
    const QPointF p = transform.toImage(locationView);
    // The press-to-release distance is turned into image pixels: 5 view points at scale 2 are 2.5
    // pixels, too short to add a shape, while at scale 0.5 they are 10.
    const double moved = std::hypot(translationView.x(), translationView.y()) / transform.scale;
    // The draft is taken out before the switch, so it disappears whether or not it is added, and a
    // text or counter made below does not inherit its id.
    std::optional<Annotation> draft = std::exchange(m_draft, std::nullopt);
    switch (m_model.tool()) {
    case AnnotationTool::select:
        // The document was already updated during the drag and its undo step recorded when
        // something was grabbed, so only the grab is let go.
        m_moving.reset();
        m_magnifierDrag.reset();
        m_resizingImageID.reset();
        m_resizing.reset();
        break;
    case AnnotationTool::text: {
        const std::optional<Annotation> hit = m_document.hitTest(p);
        m_document.pushUndo();
        QUuid id;
        // Releasing on an existing text reopens it; anywhere else an empty text is added at that
        // point. Either way its id goes to the document as the text being edited, until commitText
        // ends it.
        if (hit && hit->as<Annotation::Text>()) {
            id = hit->id;
        } else {
            Annotation text = newAnnotation(Annotation::Text{p, QString()});
            text.textStyle = m_model.textStyle();
            m_document.addAnnotation(text);
            id = text.id;
        }
        m_document.setEditingTextID(id);
        break;
    }
    case AnnotationTool::counter:
        m_document.pushUndo();
        m_document.addAnnotation(newAnnotation(Annotation::Counter{p, m_document.nextCounterNumber()}));
        break;
    case AnnotationTool::magnifier:
        // The distance is checked even though the draft is never smaller than 8 pixels in radius;
        // otherwise a plain click would add a magnifier.
        if (draft && moved > minimumDrawDistance) {
            m_document.pushUndo();
            m_document.addAnnotation(*draft);
            // Switching to the select tool with the new magnifier selected lets the next drag
            // adjust its circles at once.
            m_model.setTool(AnnotationTool::select);
            m_document.setSelectedID(draft->id);
        }
        break;
    case AnnotationTool::crop: {
        m_cropDrag.reset();
        // A draft exists only when a new crop was drawn. An adjusted crop is already in the
        // document and needs nothing more here.
        const std::optional<QRectF> crop = std::exchange(m_draftCrop, std::nullopt);
        if (crop && crop->width() > minimumCropSide && crop->height() > minimumCropSide) {
            m_document.pushUndo();
            m_document.setCrop(*crop);
        }
        break;
    }
    default:
        if (draft && moved > minimumDrawDistance) {
            m_document.pushUndo();
            m_document.addAnnotation(*draft);
        }
        break;
    }
}

void CanvasInteraction::commitText()
{
    const std::optional<QUuid> id = m_document.editingTextID();
    if (!id)
        return;
    // Editing ends before the text is looked up or removed, so the document is never left editing
    // an annotation that has gone.
    m_document.setEditingTextID(std::nullopt);
    const std::optional<Annotation> edited = m_document.annotation(id);
    if (!edited)
        return;
    if (const auto* text = edited->as<Annotation::Text>(); text && text->string.trimmed().isEmpty())
        m_document.removeAnnotation(*id);
}

// --- Keys ------------------------------------------------------------------------------

bool CanvasInteraction::handleKey(int key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    // While a text is edited, every key but Escape is left unused, so letters do not switch tools
    // and Backspace does not delete the annotation.
    if (m_document.editingTextID()) {
        if (key != Qt::Key_Escape)
            return false;
        commitText();
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (const std::optional<QUuid> selected = m_document.selectedID()) {
            m_document.pushUndo();
            m_document.removeAnnotation(*selected);
        }
        // The key counts as used even with nothing selected, but an undo step is recorded only
        // when something is removed.
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_model.tool() == AnnotationTool::crop
        && m_document.crop()) {
        m_model.setTool(AnnotationTool::select);
        return true;
    }
    if (key == Qt::Key_Escape) {
        m_document.setSelectedID(std::nullopt);
        return true;
    }
    // Keypad keys count as plain ones, but Shift, Ctrl and the like rule out a tool key. Lowering
    // the case below therefore serves letters typed with Caps Lock.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held != Qt::NoModifier || text.isEmpty())
        return false;
    const QString letter = text.left(1).toLower();
    // The hide tool has two keys: this one picks pixelate, while its own shortcut in the loop
    // below goes back to blur.
    if (letter == QLatin1String("x")) {
        m_model.setHideStyle(RedactionStyle::pixelate);
        m_model.setTool(AnnotationTool::hide);
        return true;
    }
    for (const AnnotationTool tool : allCases<AnnotationTool>()) {
        if (shortcutKey(tool) != letter)
            continue;
        if (tool == AnnotationTool::hide)
            m_model.setHideStyle(RedactionStyle::blur);
        m_model.setTool(tool);
        return true;
    }
    return false;
}

// --- Shape edits ----------------------------------------------------------------------------

void CanvasInteraction::resizeAnnotation(Annotation& annotation, AnnotationResize::Handle handle, QPointF point)
{
    using AnnotationResize::Handle;
    const auto endOf = [&](auto& segment) {
        if (handle == Handle::start)
            segment.from = point;
        else
            segment.to = point;
    };
    const auto cornerOf = [&](QRectF& rect) { rect = AnnotationResize::resize(handle, rect, point); };
    // Each shape type compiles only its own branch, since the fields differ from type to type.
    // Types without a branch, such as pen strokes, are left unchanged.
    std::visit(
        [&](auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Annotation::Arrow> || std::is_same_v<T, Annotation::Line>) {
                endOf(shape);
            } else if constexpr (
                std::is_same_v<
                    T,
                    Annotation::
                        Rectangle> || std::is_same_v<T, Annotation::Ellipse> || std::is_same_v<T, Annotation::Pixelate> || std::is_same_v<T, Annotation::Blur> || std::is_same_v<T, Annotation::Spotlight>) {
                cornerOf(shape.rect);
            } else if constexpr (std::is_same_v<T, Annotation::Text>) {
                // The height from the text's origin to the pointer is shared among its lines at
                // 1.25 times the font size, and the size is kept within 8 and 400. With two lines,
                // 100 pixels give 40; at line width 4 the base size is 32, so sizeScale becomes
                // 1.25.
                const double lines = std::max<qsizetype>(shape.string.split(QLatin1Char('\n')).size(), 1);
                const double f = std::max(point.y() - shape.origin.y(), 6.0) / (lines * 1.25);
                const double size = f <= 8 ? 8 : std::min(f, 400.0);
                annotation.sizeScale = size / std::max(annotation.lineWidth * 5 + 12, 1.0);
            } else if constexpr (std::is_same_v<T, Annotation::Counter>) {
                // The handle is taken to lie diagonally from the centre, so the distance is
                // divided by about the square root of 2 to get the radius. At line width 4 the
                // base radius is 22, so a pointer about 62.2 pixels away gives 44 and a scale of
                // 2.
                const double f = distance(point, shape.center) / 1.414;
                const double radius = f <= 8 ? 8 : std::min(f, 300.0);
                annotation.sizeScale = radius / std::max(annotation.lineWidth * 2.5 + 12, 1.0);
            }
        },
        annotation.shape);
}

void CanvasInteraction::dragMagnifier(Annotation& annotation, Magnifier::Part part, QPointF delta, QPointF point)
{
    auto* magnifier = annotation.as<Annotation::Magnifier>();
    if (!magnifier)
        return;
    // Sizing uses the pointer's absolute distance from the centre and ignores the delta, so the
    // centre stays put.
    const auto sized = [&](QRectF& circle) {
        const QPointF centre = centreOf(circle);
        circle = circleAround(centre, std::max(distance(point, centre), 8.0));
    };
    switch (part) {
    case Magnifier::Part::source:
        magnifier->source.translate(delta);
        break;
    case Magnifier::Part::target:
        magnifier->target.translate(delta);
        break;
    case Magnifier::Part::sourceHandle:
        sized(magnifier->source);
        break;
    case Magnifier::Part::targetHandle:
        sized(magnifier->target);
        break;
    }
}

QPointF CanvasInteraction::circleHandle(const QRectF& circle)
{
    // Equal steps right and down of radius over the square root of 2 land on the rim: a circle 20
    // wide centred on (50, 50) has its handle near (57.07, 57.07).
    const double offset = circle.width() / 2 / std::numbers::sqrt2;
    const QPointF centre = centreOf(circle);
    return QPointF(centre.x() + offset, centre.y() + offset);
}

std::optional<Magnifier::Part> CanvasInteraction::magnifierPart(const Annotation::Magnifier& magnifier, QPointF point,
                                                                double scale)
{
    const double radius = magnifierHandleRadius / scale;
    // Handles come before circles, because each sits on its rim and its grab area overlaps the
    // inside. The target comes before the source, so it wins where the two overlap.
    if (distance(point, circleHandle(magnifier.target)) <= radius)
        return Magnifier::Part::targetHandle;
    if (distance(point, circleHandle(magnifier.source)) <= radius)
        return Magnifier::Part::sourceHandle;
    if (distance(point, centreOf(magnifier.target)) <= magnifier.target.width() / 2)
        return Magnifier::Part::target;
    if (distance(point, centreOf(magnifier.source)) <= magnifier.source.width() / 2)
        return Magnifier::Part::source;
    return std::nullopt;
}

} // namespace stillwick
