// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"
#include "annotation/ImageTransform.h"
#include "annotation/ProjectFile.h"
#include "annotation/RedactionDetection.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace stillwick {

// The editable state of one picture: the base image, the annotations, the
// crop, the selection, the suggestions of the sensitive-info scan, and the
// undo history with the revision that tells whether there are unsaved
// changes. What an editor window shows and draws with (tool, options, zoom,
// the review's panel) is its own, beside the document.
//
// Observation: every property has its own change signal, emitted only when
// an assigned value differs from the stored one (images by identity of their
// pixel data, rectangles by their standardized edges, annotation lists
// element by element). The undo and redo stacks signal on every assignment.
//
// Undo: every undoable change is one pushUndo() followed by plain edits, so a
// whole gesture is one step. A snapshot holds the image and the annotation
// list by reference: the list, and the points of every stroke in it, are
// shared with the document until one side changes, so a step costs what the
// gesture changed, never a copy of the pixels or of long strokes.
//
// Belongs to the thread that made it (the GUI thread); every operation is
// synchronous. Rendering (AnnotationRenderer), transforms (ImageTransform)
// and files (ProjectFile) are plain functions usable from any thread.
class AnnotationDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(QUrl fileURL READ fileURL WRITE setFileURL NOTIFY fileURLChanged)
    Q_PROPERTY(double pointScale READ pointScale CONSTANT)
    Q_PROPERTY(bool isDetectingRedactions READ isDetectingRedactions WRITE setIsDetectingRedactions NOTIFY
                   isDetectingRedactionsChanged)
    Q_PROPERTY(bool redactionDetectionFailed READ redactionDetectionFailed NOTIFY redactionDetectionFailedChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(qint64 savedRevision READ savedRevision NOTIFY savedRevisionChanged)

public:
    // The most undo steps kept; older ones are dropped.
    static constexpr qsizetype undoLimit = 200;

    // One recorded state. Shares the image and the list with the document.
    struct Snapshot {
        QList<Annotation> annotations;
        std::optional<QRectF> crop;
        QImage image;
    };

    // `pointScale` is the image's pixels per point; values below 1 count as 1.
    AnnotationDocument(QImage image, QUrl fileURL, double pointScale, QObject* parent = nullptr);
    ~AnnotationDocument() override;

    // --- Properties ---------------------------------------------------------

    const QImage& image() const { return m_image; }
    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl& url);
    double pointScale() const { return m_pointScale; }

    // In creation order: later entries are drawn above earlier ones (within
    // the renderer's layers) and win hit tests.
    const QList<Annotation>& annotations() const { return m_annotations; }
    std::optional<QRectF> crop() const { return m_crop; }
    void setCrop(const std::optional<QRectF>& crop);
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QUuid>& id);
    std::optional<QUuid> editingTextID() const { return m_editingTextID; }
    void setEditingTextID(const std::optional<QUuid>& id);

    // The sensitive-info scan's findings in the base image. The document
    // runs the scan it is given (text recognition) and keeps what it found;
    // the editor's review shows them and ticks them.
    bool isDetectingRedactions() const { return m_isDetectingRedactions; }
    void setIsDetectingRedactions(bool detecting);
    // None until a scan has finished.
    const std::optional<QList<RedactionDetection>>& redactionSuggestions() const { return m_redactionSuggestions; }
    void setRedactionSuggestions(const std::optional<QList<RedactionDetection>>& suggestions);
    const QSet<QUuid>& skippedSuggestionIDs() const { return m_skippedSuggestionIDs; }
    void setSkippedSuggestionIDs(const QSet<QUuid>& ids);

    // Oldest first.
    const QList<Snapshot>& undoStack() const { return m_undoStack; }
    const QList<Snapshot>& redoStack() const { return m_redoStack; }
    // Counts undoable changes and undo/redo steps; never decreases.
    qint64 revision() const { return m_revision; }
    qint64 savedRevision() const { return m_savedRevision; }
    bool hasUnsavedChanges() const { return m_revision != m_savedRevision; }

    // --- Lookup --------------------------------------------------------------

    // The first annotation with the id; none for no id or no match.
    std::optional<Annotation> annotation(const std::optional<QUuid>& id) const;
    // The topmost annotation whose bounds contain the point.
    std::optional<Annotation> hitTest(const QPointF& point) const;
    bool selectionIsSpotlight() const;
    std::optional<Annotation> selectedMagnifier() const;
    // One more than the highest counter number, 1 without counters (numbers
    // of deleted counters are not reused).
    qint64 nextCounterNumber() const;

    // --- Edits without an undo step (call pushUndo first) --------------------

    void addAnnotation(const Annotation& annotation);
    void moveAnnotation(const QUuid& id, double dx, double dy);
    // Drags an image annotation's bottom-right corner to the point, keeping
    // its origin and aspect ratio, at least 16 pixels wide. Other shapes stay.
    void resizeImageAnnotation(const QUuid& id, const QPointF& point);
    // Applies the change to the first annotation with the id.
    void updateAnnotation(const QUuid& id, const std::function<void(Annotation&)>& change);
    // Removes every annotation with the id, and the selection or text editing
    // that named it.
    void removeAnnotation(const QUuid& id);
    // Replaces the base image (a picture stitched on); the annotations and
    // the crop keep their coordinates.
    void replaceImage(const QImage& image);

    // --- Edits that record their own undo step ---------------------------------

    void removeAllAnnotations();
    // Adds `image` as an image annotation in `color` and `lineWidth`, at most
    // 60 % of the base image's width and height, centred on `center` (the
    // image's centre when none) but kept inside, as one step. `sourceScale`
    // is the inserted image's pixels per point. Returns the new annotation's
    // id; a null image adds nothing.
    std::optional<QUuid> insertImage(const QImage& image, const std::optional<QPointF>& center, double sourceScale,
                                     const AnnotationColor& color, double lineWidth);
    // Rotates, flips or resizes the base image with every annotation and the
    // crop. When the image or any annotation's picture cannot be transformed,
    // nothing changes and no step is recorded; returns false then.
    bool applyImageTransform(const ImageTransform& transform);

    // --- Covering for redaction --------------------------------------------

    // True when some hiding annotation's standardized rectangle, grown by 2
    // pixels on every side, contains `rect` (equal counts as contained).
    bool isCoveredByHide(const QRectF& rect) const;
    // Appends a hiding annotation in `style` over each rectangle that is not
    // empty and not covered yet, as one undo step. Returns how many it added;
    // none added, no step.
    int addHideAnnotations(const QList<QRectF>& rects, RedactionStyle style);
    // The suggestions (none: empty) not in skippedSuggestionIDs, in order.
    QList<RedactionDetection> acceptedSuggestions() const;
    // Unticks a ticked suggestion and ticks an unticked one.
    void toggleSuggestion(const QUuid& id);

    // Finds what the review offers in an image; may throw. The scan runs off
    // the GUI thread; the document is told on its own thread.
    using RedactionScan = std::function<QCoro::Task<QList<RedactionDetection>>(QImage image)>;
    // Scans the current base image once, unless its suggestions are known or
    // a scan is running. A scan that ends after the review was cancelled still
    // keeps its suggestions for the next opening.
    void findRedactionSuggestions(RedactionScan scan);
    // True when the last scan failed; the suggestions then stay unknown so
    // the next start scans again.
    bool redactionDetectionFailed() const { return m_redactionDetectionFailed; }
    // Covers the accepted suggestions in `style` as one undo step and takes
    // them off the list (skipped ones stay). Returns how many covers it added.
    int applySuggestions(RedactionStyle style);

    // --- History ------------------------------------------------------------

    void pushUndo();
    void undo();
    void redo();

    // --- Saving and output --------------------------------------------------

    void markSaved();
    // The annotations (without texts that have no characters) flattened onto
    // the image and cut to the crop; none when the bitmap cannot be made.
    std::optional<QImage> renderedImage() const;
    // What the project writer stores (no capture date: the sidecar writer
    // stamps it).
    ProjectFile::Contents projectContents() const;
    // Installs what a project held, with an empty history, marked saved.
    void loadProject(const QList<Annotation>& annotations, const std::optional<QRectF>& crop);

Q_SIGNALS:
    void imageChanged();
    void fileURLChanged();
    void annotationsChanged();
    void cropChanged();
    void selectedIDChanged();
    void editingTextIDChanged();
    void isDetectingRedactionsChanged();
    void redactionSuggestionsChanged();
    void skippedSuggestionIDsChanged();
    void redactionDetectionFailedChanged();
    void undoStackChanged();
    void redoStackChanged();
    void revisionChanged();
    void savedRevisionChanged();

private:
    Snapshot snapshot() const;
    void restore(const Snapshot& snapshot);
    void setImage(const QImage& image);
    void setAnnotations(const QList<Annotation>& annotations);
    void setRevision(qint64 revision);
    void setSavedRevision(qint64 revision);
    // The index of the first annotation with the id, or -1.
    qsizetype indexOf(const QUuid& id) const;
    void replaceAt(qsizetype index, const Annotation& annotation);
    // Suggestions are rectangles in the pixels of the image they were found
    // in: a new base image makes them meaningless.
    void forgetSuggestions();
    static QCoro::Task<void> scanForReview(QPointer<AnnotationDocument> self, RedactionScan scan, QImage image,
                                           quint64 generation);

    QImage m_image;
    QUrl m_fileURL;
    double m_pointScale;
    QList<Annotation> m_annotations;
    std::optional<QRectF> m_crop;
    std::optional<QUuid> m_selectedID;
    std::optional<QUuid> m_editingTextID;
    bool m_isDetectingRedactions = false;
    std::optional<QList<RedactionDetection>> m_redactionSuggestions;
    QSet<QUuid> m_skippedSuggestionIDs;
    bool m_redactionDetectionFailed = false;
    // Counts base images; a scan of an earlier one is dropped.
    quint64 m_imageGeneration = 0;
    // The undo depth right after an applied review; undoing below it
    // uncovers those areas, so the next review scans again.
    std::optional<qsizetype> m_appliedReviewDepth;
    QList<Snapshot> m_undoStack;
    QList<Snapshot> m_redoStack;
    qint64 m_revision = 0;
    qint64 m_savedRevision = 0;
};

} // namespace stillwick
