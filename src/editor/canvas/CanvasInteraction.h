// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationResize.h"
#include "annotation/Magnifier.h"
#include "editor/canvas/CanvasLayout.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace stillwick {

class AnnotationDocument;
class EditorModel;

// What the pointer and the keys do on the editor's canvas, apart from any
// widget: one drag (a press, its moves, the release) selects, moves and
// resizes annotations, drags magnifier parts, draws a live draft of a new
// shape and adds it on release, places texts and step counters, and draws or
// edits the crop; the letter keys pick tools. Each gesture or key records at
// most one undo step, before it changes anything. Points arrive in view
// points and are turned into image pixels with the canvas's transform.
class CanvasInteraction {
public:
    struct CropDrag {
        CropEditing::Part part;
        QRectF original; // standardized
        QPointF start;
    };
    struct Moving {
        QUuid id;
        QPointF last;
    };
    struct MagnifierDrag {
        QUuid id;
        Magnifier::Part part;
        QPointF last;
    };
    struct Resizing {
        QUuid id;
        AnnotationResize::Handle handle;
    };

    // A drag shorter than this (pixels, press to release) adds nothing.
    static constexpr double minimumDrawDistance = 3;
    // A new crop must be wider and taller than this (pixels).
    static constexpr double minimumCropSide = 8;
    // Grab radii in view points.
    static constexpr double handleRadius = 12;
    static constexpr double magnifierHandleRadius = 10;

    explicit CanvasInteraction(EditorModel& model);

    // --- The drag: every change (the first one on the press), then the end.
    void dragChanged(QPointF startView, QPointF locationView, const CanvasTransform& transform);
    void dragEnded(QPointF locationView, QPointF translationView, const CanvasTransform& transform);

    // Ends text editing; a text left blank (only white space) goes.
    void commitText();

    // A key press: true when the canvas used it. `text` is what the key
    // types; modifiers other than the keypad's make a press not a tool key.
    bool handleKey(int key, const QString& text, Qt::KeyboardModifiers modifiers);

    // The state the drawing pass shows.
    const std::optional<Annotation>& draft() const { return m_draft; }
    const std::optional<QRectF>& draftCrop() const { return m_draftCrop; }
    const std::optional<CropDrag>& cropDrag() const { return m_cropDrag; }
    const std::optional<Moving>& moving() const { return m_moving; }
    const std::optional<MagnifierDrag>& magnifierDrag() const { return m_magnifierDrag; }
    const std::optional<QUuid>& resizingImageID() const { return m_resizingImageID; }
    const std::optional<Resizing>& resizing() const { return m_resizing; }
    bool gestureStarted() const { return m_gestureStarted; }

    // Moves one handle of the annotation to `point`: an end of an arrow or
    // line, a corner of a rectangle-like shape, the size of a text or counter.
    static void resizeAnnotation(Annotation& annotation, AnnotationResize::Handle handle, QPointF point);
    // Drags one part of a magnifier: moves a circle by `delta`, or sizes it
    // around its centre out to `point` (at least 8 pixels).
    static void dragMagnifier(Annotation& annotation, Magnifier::Part part, QPointF delta, QPointF point);
    // The part of the magnifier under `point`; handles within 10 view points.
    static std::optional<Magnifier::Part> magnifierPart(const Annotation::Magnifier& magnifier, QPointF point,
                                                        double scale);
    // Where a circle's rim handle is: 45 degrees towards the bottom-right.
    static QPointF circleHandle(const QRectF& circle);

private:
    void drawDraft(QPointF start, QPointF p);
    void selectChanged(QPointF start, QPointF p, double scale);
    void cropChanged(QPointF start, QPointF p, double scale);
    // A new annotation with the editor's colour and stroke.
    Annotation newAnnotation(Annotation::Shape shape) const;

    EditorModel& m_model;
    AnnotationDocument& m_document;
    std::optional<Annotation> m_draft;
    std::optional<QRectF> m_draftCrop;
    std::optional<CropDrag> m_cropDrag;
    std::optional<Moving> m_moving;
    std::optional<MagnifierDrag> m_magnifierDrag;
    std::optional<QUuid> m_resizingImageID;
    std::optional<Resizing> m_resizing;
    bool m_gestureStarted = false;
};

} // namespace stillwick
