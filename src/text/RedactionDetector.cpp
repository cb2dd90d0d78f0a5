// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/RedactionDetector.h"

#include "foundation/Async.h"
#include "platform/vision/VisionRequests.h"
#include "text/TextRecognizer.h"

#include <cmath>

namespace stillwick::RedactionDetector {
namespace {

// Margins around a match, as fractions of the text's height: letters reach
// above and below their boxes, and a box that hugs the glyphs leaves their
// edges readable under a blur.
constexpr double kTextSideMargin = 0.15;
constexpr double kTextTopBottomMargin = 0.2;
// Around a face, as fractions of its own width and height: hair and ears.
constexpr double kFaceMargin = 0.12;

double area(const QRect& rect)
{
    return double(rect.width()) * double(rect.height());
}

} // namespace

QRectF pixelBox(const QRectF& normalised, QSize size)
{
    const double width = size.width();
    const double height = size.height();
    return QRectF(normalised.x() * width, (1.0 - (normalised.y() + normalised.height())) * height,
                  normalised.width() * width, normalised.height() * height);
}

QRect coverRect(const QRectF& pixels, double dx, double dy, QSize size)
{
    const QRectF grown = pixels.adjusted(-dx, -dy, dx, dy);
    const QRectF clipped = grown.intersected(QRectF(0, 0, size.width(), size.height()));
    if (clipped.isEmpty())
        return {};
    const int left = int(std::floor(clipped.left()));
    const int top = int(std::floor(clipped.top()));
    const int right = int(std::ceil(clipped.right()));
    const int bottom = int(std::ceil(clipped.bottom()));
    return QRect(left, top, right - left, bottom - top);
}

std::vector<Detection> detectInImage(const QImage& image, const SensitiveTextMatcher::CustomPatternSet& patterns,
                                     vision::Priority priority)
{
    vision::RecognizeTextRequest textRequest;
    textRequest.usesLanguageCorrection = false;
    // Lines are found as text capture finds them, blocks and columns apart:
    // found by their ink alone, a terminal's first line runs into the title
    // bar above it and its last into the cursor block under it, and neither
    // is read.
    textRequest.findsColumns = true;
    vision::DetectFaceRectanglesRequest faceRequest;
    vision::ImageRequestHandler handler(image, priority);
    handler.perform(&textRequest, nullptr, &faceRequest);

    const QSize size = image.size();
    std::vector<Detection> detections;
    for (const vision::RecognizedTextObservation& observation : textRequest.results) {
        const auto candidates = observation.topCandidates(1);
        if (candidates.empty())
            continue;
        const vision::RecognizedText& candidate = candidates.front();
        for (const SensitiveTextMatcher::Match& match : SensitiveTextMatcher::matches(candidate.string, patterns)) {
            // Without the box of the range, the whole line is covered: more
            // hidden rather than nothing.
            const QRectF normalised = candidate.boundingBox(match.start, match.end).value_or(observation.boundingBox);
            const QRectF pixels = pixelBox(normalised, size);
            const QRect rect =
                coverRect(pixels, kTextSideMargin * pixels.height(), kTextTopBottomMargin * pixels.height(), size);
            detections.push_back(
                {QUuid::createUuid(), match.kind, rect, candidate.string.mid(match.start, match.end - match.start)});
        }
    }
    for (const vision::FaceObservation& face : faceRequest.results) {
        const QRectF pixels = pixelBox(face.boundingBox, size);
        const QRect rect = coverRect(pixels, kFaceMargin * pixels.width(), kFaceMargin * pixels.height(), size);
        detections.push_back({QUuid::createUuid(), SensitiveKind::face, rect, QString()});
    }
    return detections;
}

std::vector<Detection> detectInTiles(const QImage& image, const SensitiveTextMatcher::CustomPatternSet& patterns,
                                     vision::Priority priority)
{
    std::vector<Detection> all;
    for (const QRect& tile : textTiles(image.width(), image.height())) {
        // A screen is one tile: read as it is, not copied.
        const QImage crop = tile == image.rect() ? image : image.copy(tile);
        if (crop.isNull())
            continue;
        for (Detection& detection : detectInImage(crop, patterns, priority)) {
            detection.rect.translate(tile.topLeft());
            all.push_back(std::move(detection));
        }
    }
    return dedupe(all);
}

std::vector<Detection> dedupe(const std::vector<Detection>& detections)
{
    std::vector<Detection> kept;
    for (const Detection& detection : detections) {
        bool duplicate = false;
        for (const Detection& earlier : kept) {
            if (earlier.kind != detection.kind)
                continue;
            const QRect overlap = earlier.rect.intersected(detection.rect);
            if (!overlap.isEmpty() && area(overlap) > 0.5 * std::min(area(earlier.rect), area(detection.rect))) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate)
            kept.push_back(detection);
    }
    return kept;
}

namespace {

// Reads its references before the first suspension only (GCC 12 mishandles
// by-value coroutine parameters).
QCoro::Task<std::vector<Detection>> awaitDetection(const QImage& image, const UserDefaults& defaults,
                                                   const vision::Priority& priority)
{
    auto patterns = std::make_shared<SensitiveTextMatcher::CustomPatternSet>(CustomPattern::load(defaults));
    auto future =
        runCatchingInBackground([image, patterns, priority] { return detectInTiles(image, *patterns, priority); });
    auto outcome = co_await future;
    co_return outcome.take();
}

} // namespace

QCoro::Task<std::vector<Detection>> detect(const QImage& image, const UserDefaults& defaults, vision::Priority priority)
{
    return awaitDetection(image, defaults, priority);
}

Scan scanWith(const UserDefaults& defaults)
{
    return [settings = &defaults](const QImage& image) { return detect(image, *settings); };
}

} // namespace stillwick::RedactionDetector
