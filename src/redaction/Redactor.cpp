// SPDX-License-Identifier: GPL-3.0-or-later
#include "redaction/Redactor.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationRenderer.h"

namespace stillwick {

namespace Redactor {

// Runs a detector over an image and either draws covers over what it found or turns the findings
// into suggestions for the editor. redact() waits for the scan, then flattens one cover per
// finding into a new picture. reviewScan() wraps the same kind of detector for the document and
// changes no pixels.
QCoro::Task<std::pair<QImage, int>> redact(QImage image, RedactionStyle style, Detect detect)
{
    // A named task: GCC 12 mishandles temporaries inside co_await expressions.
    QCoro::Task<std::vector<RedactionDetector::Detection>> detecting = detect(image);
    const std::vector<RedactionDetector::Detection> found = co_await detecting;
    if (found.empty())
        co_return std::pair<QImage, int>{image, 0};

    // Every finding gets its cover, empty and overlapping ones too: nothing
    // is judged as already hidden here.
    QList<Annotation> covers;
    covers.reserve(qsizetype(found.size()));
    for (const RedactionDetector::Detection& detection : found)
        covers.append(Annotation::hiding(QRectF(detection.rect), style));
    const std::optional<QImage> flattened = AnnotationRenderer::flatten(image, covers, std::nullopt);
    // Both a missing and a null result throw, so the caller never gets the uncovered image back
    // after something was found.
    if (!flattened || flattened->isNull())
        throw Failure();
    // Counts findings, not separate areas: two overlapping ones count as 2.
    co_return std::pair<QImage, int>{*flattened, int(found.size())};
}

} // namespace Redactor

QList<RedactionDetection> reviewSuggestions(const std::vector<RedactionDetector::Detection>& detections)
{
    QList<RedactionDetection> suggestions;
    suggestions.reserve(qsizetype(detections.size()));
    for (const RedactionDetector::Detection& detection : detections) {
        // The detector's order and ids are kept, so a suggestion can be matched to its finding.
        suggestions.append({detection.id, rawValue(detection.kind), QRectF(detection.rect), detection.text});
    }
    return suggestions;
}

AnnotationDocument::RedactionScan reviewScan(Redactor::Detect detect)
{
    // The detector is captured by copy because the returned scan outlives this call.
    return [detect](QImage image) -> QCoro::Task<QList<RedactionDetection>> {
        QCoro::Task<std::vector<RedactionDetector::Detection>> detecting = detect(image);
        const std::vector<RedactionDetector::Detection> found = co_await detecting;
        co_return reviewSuggestions(found);
    };
}

} // namespace stillwick
