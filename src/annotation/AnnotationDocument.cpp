// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationDocument.h"

#include "annotation/AnnotationRenderer.h"
#include "annotation/AnnotationResize.h"
#include "foundation/Async.h"
#include "foundation/Geometry.h"
#include "foundation/Log.h"

#include <algorithm>

namespace stillwick {
namespace {

// Assigns when the value differs under `equal`; true when it did.
template <typename T, typename Equal = std::equal_to<>> bool change(T& field, const T& value, Equal equal = {})
{
    // When `equal` holds, the field keeps its old value, even if the new one differs in a way the
    // comparison ignores. The setters below emit their signal only when this returns true.
    if (equal(field, value))
        return false;
    field = value;
    return true;
}

bool sameCrop(const std::optional<QRectF>& a, const std::optional<QRectF>& b)
{
    // With at least one side missing, the two are equal only if both are missing.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return Geometry::equal(*a, *b);
}

// Images are compared by identity, as the pixels' owner sees them: two
// copies of one image are equal, two images of equal pixels are not.
bool sameImage(const QImage& a, const QImage& b)
{
    return a.cacheKey() == b.cacheKey();
}

bool isEmptyText(const Annotation& annotation)
{
    const auto* text = annotation.as<Annotation::Text>();
    return text && text->string.isEmpty();
}

} // namespace

// A scale below 1 is raised to 1, so 0 becomes 1. The members are initialized directly, without
// the setters, so no change signal is emitted here.
AnnotationDocument::AnnotationDocument(QImage image, QUrl fileURL, double pointScale, QObject* parent)
    : QObject(parent), m_image(std::move(image)), m_fileURL(std::move(fileURL)), m_pointScale(std::max(pointScale, 1.0))
{
}

AnnotationDocument::~AnnotationDocument() = default;

// --- Properties -----------------------------------------------------------------

void AnnotationDocument::setImage(const QImage& image)
{
    if (!change(m_image, image, sameImage))
        return;
    // Emitted before the suggestions go, so a handler of imageChanged() can still see those of the
    // previous picture. They are dropped next because their rectangles belong to that picture.
    Q_EMIT imageChanged();
    forgetSuggestions();
}

void AnnotationDocument::setFileURL(const QUrl& url)
{
    if (change(m_fileURL, url))
        Q_EMIT fileURLChanged();
}

void AnnotationDocument::setAnnotations(const QList<Annotation>& annotations)
{
    if (change(m_annotations, annotations))
        Q_EMIT annotationsChanged();
}

void AnnotationDocument::setCrop(const std::optional<QRectF>& crop)
{
    if (change(m_crop, crop, sameCrop))
        Q_EMIT cropChanged();
}

void AnnotationDocument::setSelectedID(const std::optional<QUuid>& id)
{
    if (change(m_selectedID, id))
        Q_EMIT selectedIDChanged();
}

void AnnotationDocument::setEditingTextID(const std::optional<QUuid>& id)
{
    if (change(m_editingTextID, id))
        Q_EMIT editingTextIDChanged();
}

void AnnotationDocument::setIsDetectingRedactions(bool detecting)
{
    if (change(m_isDetectingRedactions, detecting))
        Q_EMIT isDetectingRedactionsChanged();
}

void AnnotationDocument::setRedactionSuggestions(const std::optional<QList<RedactionDetection>>& suggestions)
{
    if (change(m_redactionSuggestions, suggestions))
        Q_EMIT redactionSuggestionsChanged();
}

void AnnotationDocument::setSkippedSuggestionIDs(const QSet<QUuid>& ids)
{
    if (change(m_skippedSuggestionIDs, ids))
        Q_EMIT skippedSuggestionIDsChanged();
}

void AnnotationDocument::setRevision(qint64 revision)
{
    if (change(m_revision, revision))
        Q_EMIT revisionChanged();
}

void AnnotationDocument::setSavedRevision(qint64 revision)
{
    if (change(m_savedRevision, revision))
        Q_EMIT savedRevisionChanged();
}

// --- Lookup ---------------------------------------------------------------------

qsizetype AnnotationDocument::indexOf(const QUuid& id) const
{
    // A linear search that gives the first match, or -1. Callers must check for -1 before they use
    // the index.
    for (qsizetype i = 0; i < m_annotations.size(); ++i) {
        if (m_annotations[i].id == id)
            return i;
    }
    return -1;
}

std::optional<Annotation> AnnotationDocument::annotation(const std::optional<QUuid>& id) const
{
    if (!id)
        return std::nullopt;
    const qsizetype index = indexOf(*id);
    if (index < 0)
        return std::nullopt;
    // A copy: changing it leaves the document as it is. updateAnnotation() writes changes back.
    return m_annotations[index];
}

std::optional<Annotation> AnnotationDocument::hitTest(const QPointF& point) const
{
    // Walks from the end of the list, where addAnnotation() appends, so the latest addition wins
    // where bounds overlap.
    for (qsizetype i = m_annotations.size() - 1; i >= 0; --i) {
        if (m_annotations[i].isHit(point))
            return m_annotations[i];
    }
    return std::nullopt;
}

bool AnnotationDocument::selectionIsSpotlight() const
{
    const std::optional<Annotation> selected = annotation(m_selectedID);
    return selected && selected->as<Annotation::Spotlight>();
}

std::optional<Annotation> AnnotationDocument::selectedMagnifier() const
{
    std::optional<Annotation> selected = annotation(m_selectedID);
    if (selected && selected->as<Annotation::Magnifier>())
        return selected;
    return std::nullopt;
}

qint64 AnnotationDocument::nextCounterNumber() const
{
    // Starts from the first counter found rather than from 0, so negative numbers work too.
    // Counters 2 and 5 give 6, without filling the gap; a lone -3 gives -2; no counters give 1.
    std::optional<qint64> highest;
    for (const Annotation& annotation : m_annotations) {
        if (const auto* counter = annotation.as<Annotation::Counter>())
            highest = std::max(highest.value_or(counter->number), counter->number);
    }
    return highest ? *highest + 1 : 1;
}

// --- Edits without an undo step -------------------------------------------------

void AnnotationDocument::replaceAt(qsizetype index, const Annotation& annotation)
{
    // The index must be valid, as the callers here ensure through indexOf(). An edit that changes
    // nothing neither detaches the list nor emits a signal.
    if (m_annotations[index] == annotation)
        return;
    // Detaches the list from the snapshots that share it: the other entries
    // are copied by reference, their strokes stay shared.
    m_annotations[index] = annotation;
    Q_EMIT annotationsChanged();
}

void AnnotationDocument::addAnnotation(const Annotation& annotation)
{
    // Neither records an undo step nor raises the revision. A caller that wants the addition to be
    // undoable calls pushUndo() first, as insertImage() does.
    m_annotations.append(annotation);
    Q_EMIT annotationsChanged();
}

void AnnotationDocument::moveAnnotation(const QUuid& id, double dx, double dy)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || (dx == 0 && dy == 0))
        return;
    Annotation moved = m_annotations[index];
    moved.offsetBy(dx, dy);
    replaceAt(index, moved);
}

void AnnotationDocument::resizeImageAnnotation(const QUuid& id, const QPointF& point)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || !m_annotations[index].as<Annotation::Image>())
        return;
    Annotation resized = m_annotations[index];
    auto* image = resized.as<Annotation::Image>();
    // The stored rectangle may have a negative width or height, so it is standardized before the
    // resize works with it.
    image->rect = resizeImageRect(Geometry::standardized(image->rect), point, 16);
    replaceAt(index, resized);
}

void AnnotationDocument::updateAnnotation(const QUuid& id, const std::function<void(Annotation&)>& change)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || !change)
        return;
    // Here `change` is the caller's function and hides the helper of that name above. It edits a
    // copy, so replaceAt() can compare old with new. It must not add or remove annotations in this
    // document, because `index` is used again afterwards.
    Annotation updated = m_annotations[index];
    change(updated);
    replaceAt(index, updated);
}

void AnnotationDocument::removeAnnotation(const QUuid& id)
{
    // Removes each entry with this id. The signal goes out before the selection is cleared, so a
    // handler may meet a selected id for which annotation() finds nothing.
    const qsizetype removed =
        m_annotations.removeIf([&id](const Annotation& annotation) { return annotation.id == id; });
    if (removed > 0)
        Q_EMIT annotationsChanged();
    if (m_selectedID == id)
        setSelectedID(std::nullopt);
    if (m_editingTextID == id)
        setEditingTextID(std::nullopt);
}

void AnnotationDocument::replaceImage(const QImage& image)
{
    // No undo step is recorded, and the annotations and crop stay as they are. setImage() also
    // drops the suggestions and any scan still running.
    setImage(image);
}

// --- Edits with their own undo step -----------------------------------------------

void AnnotationDocument::removeAllAnnotations()
{
    if (m_annotations.isEmpty())
        return;
    // Comes before the edits because it snapshots the state that undo() brings back. The check
    // above keeps an already empty document from gaining a step that does nothing.
    pushUndo();
    setAnnotations({});
    setSelectedID(std::nullopt);
    setEditingTextID(std::nullopt);
}

std::optional<QUuid> AnnotationDocument::insertImage(const QImage& image, const std::optional<QPointF>& center,
                                                     double sourceScale, const AnnotationColor& color, double lineWidth)
{
    if (image.isNull())
        return std::nullopt;
    // Source pixels are divided by the picture's own scale and multiplied by the document's. A
    // 1600 × 1200 picture at scale 2 is 800 × 600, and becomes 1600 × 1200 again in a document of
    // scale 2.
    const double scale = std::max(sourceScale, 1.0);
    double naturalWidth = image.width() / scale;
    double naturalHeight = image.height() / scale;
    if (m_pointScale > 1) {
        naturalWidth *= m_pointScale;
        naturalHeight *= m_pointScale;
    }
    const double baseWidth = m_image.width();
    const double baseHeight = m_image.height();
    // Shrinks the picture to at most 60 % of the base image in both directions and never enlarges
    // it. For 1600 × 1200 on a base of 2000 × 1000 the candidates are 1, 0.75 and 0.5, so it ends
    // up 800 × 600. The inner maxima keep the divisors at 1 or more.
    const double fit =
        std::min({1.0, 0.6 * baseWidth / std::max(naturalWidth, 1.0), 0.6 * baseHeight / std::max(naturalHeight, 1.0)});
    const double width = naturalWidth * fit;
    const double height = naturalHeight * fit;
    const QPointF c = center.value_or(QPointF(baseWidth / 2, baseHeight / 2));
    // Keeps the picture inside the base image when the centre lies near or beyond an edge. At 800
    // × 600 on 2000 × 1000, the default centre gives the corner (600, 200), while a centre of (0,
    // 0) gives (0, 0) instead of (-400, -300).
    const double x = std::min(std::max(baseWidth - width, 0.0), std::max(c.x() - width / 2, 0.0));
    const double y = std::min(std::max(baseHeight - height, 0.0), std::max(c.y() - height / 2, 0.0));

    const Annotation annotation(Annotation::Image{ImageAsset::make(image), QRectF(x, y, width, height)}, color,
                                lineWidth);
    pushUndo();
    addAnnotation(annotation);
    return annotation.id;
}

bool AnnotationDocument::applyImageTransform(const ImageTransform& transform)
{
    const std::optional<QImage> transformed = transformImage(m_image, transform);
    if (!transformed)
        return false;
    // The size before the transform: the annotations and the crop are still in the old
    // coordinates, and are converted with it.
    const int oldWidth = m_image.width();
    const int oldHeight = m_image.height();
    // Every part is made before anything changes: a picture that cannot be
    // transformed cancels the whole transform instead of leaving its mark
    // behind at the old place.
    QList<Annotation> annotations;
    annotations.reserve(m_annotations.size());
    for (const Annotation& annotation : std::as_const(m_annotations)) {
        std::optional<Annotation> carried = transformAnnotation(annotation, transform, oldWidth, oldHeight);
        if (!carried)
            return false;
        annotations.append(std::move(*carried));
    }
    // Nothing can return false from here on, so a failed transform leaves no undo step. The
    // snapshot holds the old picture, which lets undo() take back the picture, marks and crop
    // together.
    pushUndo();
    setAnnotations(annotations);
    if (m_crop)
        setCrop(transformRect(transform, *m_crop, oldWidth, oldHeight));
    setImage(*transformed);
    setSelectedID(std::nullopt);
    setEditingTextID(std::nullopt);
    return true;
}

// --- Covering for redaction -------------------------------------------------------

bool AnnotationDocument::isCoveredByHide(const QRectF& rect) const
{
    // One annotation has to cover the rectangle alone; two that cover it jointly do not count. A
    // tolerance of 2 pixels is allowed on each side: a cover from x = 10 to 50 accepts a rectangle
    // from 8 to 52.
    for (const Annotation& annotation : m_annotations) {
        const std::optional<QRectF> hidden = annotation.hiddenRect();
        if (hidden && Geometry::contains(Geometry::insetBy(*hidden, -2, -2), rect))
            return true;
    }
    return false;
}

int AnnotationDocument::addHideAnnotations(const QList<QRectF>& rects, RedactionStyle style)
{
    QList<QRectF> needed;
    // The check runs against the annotations present before this call. Two equal rectangles in
    // `rects` therefore both pass and both get a cover.
    for (const QRectF& rect : rects) {
        if (!Geometry::isEmpty(rect) && !isCoveredByHide(rect))
            needed.append(rect);
    }
    if (needed.isEmpty())
        return 0;
    // One step for the whole batch, so a single undo() removes the covers together.
    // applySuggestions() relies on this when it notes the depth of the stack.
    pushUndo();
    for (const QRectF& rect : std::as_const(needed))
        addAnnotation(Annotation::hiding(rect, style));
    return int(needed.size());
}

QList<RedactionDetection> AnnotationDocument::acceptedSuggestions() const
{
    QList<RedactionDetection> accepted;
    if (!m_redactionSuggestions)
        return accepted;
    // A suggestion counts as accepted until toggleSuggestion() puts its id among the skipped ones.
    for (const RedactionDetection& suggestion : *m_redactionSuggestions) {
        if (!m_skippedSuggestionIDs.contains(suggestion.id))
            accepted.append(suggestion);
    }
    return accepted;
}

void AnnotationDocument::toggleSuggestion(const QUuid& id)
{
    // Works on a copy so that the setter can see the difference and emit its signal. remove()
    // returns false when the id was absent, and then it is inserted.
    QSet<QUuid> skipped = m_skippedSuggestionIDs;
    if (!skipped.remove(id))
        skipped.insert(id);
    setSkippedSuggestionIDs(skipped);
}

void AnnotationDocument::forgetSuggestions()
{
    // Makes a running scan out of date: scanForReview() compares this number with the one it
    // started with and discards its result when they differ.
    ++m_imageGeneration;
    m_appliedReviewDepth.reset();
    // Read before the flag is cleared, since the early return below depends on whether a scan was
    // under way.
    const bool wasDetecting = m_isDetectingRedactions;
    setIsDetectingRedactions(false);
    if (change(m_redactionDetectionFailed, false))
        Q_EMIT redactionDetectionFailedChanged();
    if (!m_redactionSuggestions && !wasDetecting)
        return;
    setRedactionSuggestions(std::nullopt);
    setSkippedSuggestionIDs({});
}

void AnnotationDocument::findRedactionSuggestions(RedactionScan scan)
{
    // A missing list means not scanned yet, while an empty list is a finished scan with nothing to
    // offer. The latter also stops here, so the picture is not scanned again until the suggestions
    // are forgotten.
    if (m_redactionSuggestions || m_isDetectingRedactions || !scan)
        return;
    if (change(m_redactionDetectionFailed, false))
        Q_EMIT redactionDetectionFailedChanged();
    // Set before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension. A scan that finished straight away would otherwise have its cleared flag set
    // again.
    setIsDetectingRedactions(true);
    // The document is passed as a QPointer because it may be destroyed while the scan is
    // suspended. The image and generation are passed as they are now, so later edits do not alter
    // what is being scanned.
    detach(scanForReview(QPointer<AnnotationDocument>(this), std::move(scan), m_image, m_imageGeneration),
           QStringLiteral("Looking for sensitive information"), log::Editor());
}

QCoro::Task<void> AnnotationDocument::scanForReview(QPointer<AnnotationDocument> self, RedactionScan scan, QImage image,
                                                    quint64 generation)
{
    std::optional<QList<RedactionDetection>> found;
    // Catches a failure both in the call that creates the task and in the awaited work. Either one
    // leaves `found` empty.
    try {
        QCoro::Task<QList<RedactionDetection>> scanning = scan(image);
        found = co_await scanning;
    } catch (...) {
        found.reset();
    }
    // Closed, or looking at another picture by now.
    if (!self || self->m_imageGeneration != generation)
        co_return;
    if (!found) {
        // Left unknown, so that the next start tries again. Failed before it
        // stops: whoever watches the scan end sees why.
        if (change(self->m_redactionDetectionFailed, true))
            Q_EMIT self->redactionDetectionFailedChanged();
        self->setIsDetectingRedactions(false);
        co_return;
    }
    // The covers are checked now rather than at the start, so areas hidden by hand during the scan
    // are not offered.
    QList<RedactionDetection> offered;
    for (const RedactionDetection& detection : std::as_const(*found)) {
        if (!self->isCoveredByHide(detection.rect))
            offered.append(detection);
    }
    // Stored before the scan is reported as over, so that a handler of
    // isDetectingRedactionsChanged() finds the suggestions in place.
    self->setRedactionSuggestions(offered);
    self->setIsDetectingRedactions(false);
}

int AnnotationDocument::applySuggestions(RedactionStyle style)
{
    const QList<RedactionDetection> accepted = acceptedSuggestions();
    QList<QRectF> rects;
    QSet<QUuid> acceptedIDs;
    for (const RedactionDetection& suggestion : accepted) {
        rects.append(suggestion.rect);
        acceptedIDs.insert(suggestion.id);
    }
    const int added = addHideAnnotations(rects, style);
    // The size just after the push marks the step that holds the covers. With 3 steps before, it
    // becomes 4; undoing that step leaves 3, which undo() recognizes as below 4.
    if (added > 0)
        m_appliedReviewDepth = m_undoStack.size();
    // Accepted suggestions leave the list even when an existing cover made a new one unnecessary,
    // so the returned count can be lower than the number removed. Skipped ones stay on offer. The
    // list may become empty but stays present, which prevents a fresh scan.
    if (m_redactionSuggestions) {
        QList<RedactionDetection> remaining;
        for (const RedactionDetection& suggestion : std::as_const(*m_redactionSuggestions)) {
            if (!acceptedIDs.contains(suggestion.id))
                remaining.append(suggestion);
        }
        setRedactionSuggestions(remaining);
    }
    return added;
}

// --- History ----------------------------------------------------------------------

AnnotationDocument::Snapshot AnnotationDocument::snapshot() const
{
    // Cheap to take, because QList and QImage share their data until one copy changes. The
    // selection and the text being edited are not part of it, so restore() clears both.
    return {m_annotations, m_crop, m_image};
}

void AnnotationDocument::restore(const Snapshot& snapshot)
{
    setAnnotations(snapshot.annotations);
    setCrop(snapshot.crop);
    setImage(snapshot.image);
    setSelectedID(std::nullopt);
    setEditingTextID(std::nullopt);
    // The revision moves forward even when going back. Saved at 5, an edit makes it 6 and undoing
    // that makes it 7, so it does not return to the saved number.
    setRevision(m_revision + 1);
}

void AnnotationDocument::pushUndo()
{
    // Must run before the edit, since it stores the current state. Past the limit the oldest step
    // goes.
    m_undoStack.append(snapshot());
    if (m_undoStack.size() > undoLimit) {
        m_undoStack.removeFirst();
        // The applied review's step moves down with the others; once it falls
        // off the history it can no longer be undone.
        if (m_appliedReviewDepth && --*m_appliedReviewDepth <= 0)
            m_appliedReviewDepth.reset();
    }
    Q_EMIT undoStackChanged();
    // The undone states no longer follow from the document once a new edit begins.
    m_redoStack.clear();
    Q_EMIT redoStackChanged();
    setRevision(m_revision + 1);
}

void AnnotationDocument::undo()
{
    if (m_undoStack.isEmpty())
        return;
    const Snapshot previous = m_undoStack.takeLast();
    Q_EMIT undoStackChanged();
    // The current state goes to the redo stack before restore() overwrites it. redo() mirrors this
    // order.
    m_redoStack.append(snapshot());
    Q_EMIT redoStackChanged();
    restore(previous);
    // The covers of an applied review are gone again: the areas they hid
    // must be offered again, so the next review scans anew.
    if (m_appliedReviewDepth && m_undoStack.size() < *m_appliedReviewDepth) {
        m_appliedReviewDepth.reset();
        // A running scan is left alone, as its result will replace the suggestions when it ends.
        if (!m_isDetectingRedactions) {
            setRedactionSuggestions(std::nullopt);
            setSkippedSuggestionIDs({});
        }
    }
}

void AnnotationDocument::redo()
{
    if (m_redoStack.isEmpty())
        return;
    const Snapshot next = m_redoStack.takeLast();
    Q_EMIT redoStackChanged();
    // No limit is needed here: redo() puts back a step that undo() took off, so the stack cannot
    // outgrow what pushUndo() allowed. The depth of an applied review is not brought back, but
    // isCoveredByHide() keeps the restored covers' areas out of a new scan's offers.
    m_undoStack.append(snapshot());
    Q_EMIT undoStackChanged();
    restore(next);
}

// --- Saving and output -------------------------------------------------------------

void AnnotationDocument::markSaved()
{
    setSavedRevision(m_revision);
}

std::optional<QImage> AnnotationDocument::renderedImage() const
{
    // Empty texts are left out of the picture alone: the filter works on a copy, and the document
    // keeps them.
    QList<Annotation> drawn = m_annotations;
    drawn.removeIf(isEmptyText);
    return AnnotationRenderer::flatten(m_image, drawn, m_crop);
}

ProjectFile::Contents AnnotationDocument::projectContents() const
{
    // Unlike renderedImage(), this keeps the parts separate and editable: the whole base image,
    // the crop as a rectangle not yet applied, and the annotations including empty texts.
    ProjectFile::Contents contents;
    contents.image = m_image;
    contents.annotations = m_annotations;
    contents.crop = m_crop;
    contents.pointScale = m_pointScale;
    return contents;
}

void AnnotationDocument::loadProject(const QList<Annotation>& annotations, const std::optional<QRectF>& crop)
{
    // Goes through the setters without pushUndo(), and the history is emptied afterwards, so the
    // load itself cannot be undone. The image is not touched and must already be the project's
    // own.
    setAnnotations(annotations);
    setCrop(crop);
    m_undoStack.clear();
    m_appliedReviewDepth.reset();
    Q_EMIT undoStackChanged();
    m_redoStack.clear();
    Q_EMIT redoStackChanged();
    // The loaded state counts as saved, whatever number the revision has reached.
    setSavedRevision(m_revision);
}

} // namespace stillwick
