// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/RedactionDetector.h"

#include "foundation/Async.h"
#include "platform/vision/VisionRequests.h"
#include "text/TextRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

namespace stillwick::RedactionDetector {
namespace {

// Margins around a match, as fractions of the text's height: letters reach
// above and below their boxes, and a box that hugs the glyphs leaves their
// edges readable under a blur.
constexpr double kTextSideMargin = 0.15;
constexpr double kTextTopBottomMargin = 0.2;
// Around a line read again, as a fraction of its height: the ground above
// and below its ink.
constexpr double kRowMargin = 0.3;
// How many characters of an item two readings of it may differ in, at the
// least (an eighth of a longer item's).
constexpr int kFewestDifferences = 2;
// Around a face, as fractions of its own width and height: hair and ears.
constexpr double kFaceMargin = 0.12;

double area(const QRect& rect)
{
    return double(rect.width()) * double(rect.height());
}

// Whether two rectangles overlap by more than half of the smaller one.
bool mostlyOverlap(const QRect& a, const QRect& b)
{
    const QRect overlap = a.intersected(b);
    return !overlap.isEmpty() && area(overlap) > 0.5 * std::min(area(a), area(b));
}

// The pieces of the reading, line by line as text capture joins them: a
// piece joins the newest line when its middle lies within half the smaller
// height of that line's first piece; each line's pieces from left to right.
// A wide space or a column gap can cut one line into pieces, and a number
// in groups into groups.
std::vector<std::vector<const vision::RecognizedTextObservation*>> readingLines(
    const std::vector<vision::RecognizedTextObservation>& observations)
{
    std::vector<const vision::RecognizedTextObservation*> sorted;
    for (const vision::RecognizedTextObservation& observation : observations) {
        if (!observation.candidates.empty())
            sorted.push_back(&observation);
    }
    const auto middle = [](const vision::RecognizedTextObservation* piece) {
        return piece->boundingBox.y() + piece->boundingBox.height() / 2;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto* a, const auto* b) { return middle(a) > middle(b); });
    std::vector<std::vector<const vision::RecognizedTextObservation*>> lines;
    for (const vision::RecognizedTextObservation* piece : sorted) {
        if (!lines.empty()) {
            const vision::RecognizedTextObservation* first = lines.back().front();
            if (std::abs(middle(first) - middle(piece))
                < 0.5 * std::min(first->boundingBox.height(), piece->boundingBox.height())) {
                lines.back().push_back(piece);
                continue;
            }
        }
        lines.push_back({piece});
    }
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const auto* a, const auto* b) { return a->boundingBox.x() < b->boundingBox.x(); });
    }
    return lines;
}

// How likely the reader must have found a character at a position for the
// matcher to take it as what may stand there: one chance in ten.
constexpr float kAlternativeLikelihood = 0.1F;

// The alternatives of each position of a piece's reading: what else the
// reader saw there with a real likelihood. None when it kept no choices.
SensitiveTextMatcher::Alternatives alternativesOf(const vision::RecognizedText& reading)
{
    if (reading.characterChoices.size() != std::size_t(reading.string.size()))
        return {};
    SensitiveTextMatcher::Alternatives alternatives(reading.characterChoices.size());
    for (std::size_t k = 0; k < reading.characterChoices.size(); ++k) {
        const vision::CharacterChoices& choices = reading.characterChoices[k];
        // A character the recogniser did not find likeliest was read so by
        // what its ink shows (a zero told from a six by its shape): the
        // recogniser's other choices there are what was ruled out.
        if (choices.count == 0 || choices.characters[0] != reading.string[qsizetype(k)])
            continue;
        for (int c = 1; c < choices.count; ++c) {
            if (choices.probabilities[std::size_t(c)] >= kAlternativeLikelihood)
                alternatives[k] += choices.characters[std::size_t(c)];
        }
    }
    return alternatives;
}

// A reading with the spaces left out that stand between two characters
// side by side: the reader may cut a long word (a key, an address) where
// no space is. Each of its characters keeps its position in the reading
// and its alternatives.
struct ClosedReading {
    QString text;
    SensitiveTextMatcher::Alternatives alternatives;
    std::vector<qsizetype> positions;
};

// The reading without its spaces between neighbours, or nothing when it
// holds none. A space is between neighbours when the characters either
// side of it are no farther apart than characters within its words: their
// middles less than one and a half of the usual step from one character's
// middle to the next, and the blank between them less than half a step
// (but for a mark beside the space, whose blank says nothing). A
// space the text holds adds a whole step in a monospaced font, and about
// half of one in others.
std::optional<ClosedReading> withoutSpacesBetweenNeighbours(const vision::RecognizedText& reading,
                                                            const SensitiveTextMatcher::Alternatives& alternatives)
{
    const QString& text = reading.string;
    const std::vector<QRectF>& boxes = reading.characterBoxes;
    if (boxes.size() != std::size_t(text.size()) || !text.contains(QLatin1Char(' ')))
        return std::nullopt;
    const auto boxed = [&](qsizetype k) { return !text[k].isSpace() && !boxes[std::size_t(k)].isEmpty(); };
    std::vector<double> steps;
    for (qsizetype k = 1; k < text.size(); ++k) {
        if (boxed(k - 1) && boxed(k))
            steps.push_back(boxes[std::size_t(k)].center().x() - boxes[std::size_t(k - 1)].center().x());
    }
    constexpr std::size_t kFewestSteps = 4;
    if (steps.size() < kFewestSteps)
        return std::nullopt;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double step = steps[steps.size() / 2];
    if (step <= 0)
        return std::nullopt;
    ClosedReading closed;
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k] == QLatin1Char(' ') && k > 0 && k + 1 < text.size() && boxed(k - 1) && boxed(k + 1)) {
            const QRectF& before = boxes[std::size_t(k - 1)];
            const QRectF& after = boxes[std::size_t(k + 1)];
            // A mark (".", "-", "_") is narrow and stands in the middle of
            // its cell in a monospaced font: the blank beside it is wide
            // though the characters are neighbours ("j.doe", "anna.berg").
            const bool mark = text[k - 1].isPunct() || text[k + 1].isPunct();
            if (after.center().x() - before.center().x() < 1.5 * step
                && (mark || after.left() - before.right() < 0.5 * step))
                continue;
        }
        closed.text += text[k];
        if (!alternatives.empty())
            closed.alternatives.push_back(alternatives[std::size_t(k)]);
        closed.positions.push_back(k);
    }
    if (closed.text.size() == text.size())
        return std::nullopt;
    return closed;
}

// A match with its normalised box and its characters.
struct TextMatch {
    SensitiveKind kind = SensitiveKind::custom;
    QRectF box;
    QString text;
};

// The box of the characters from `start` to `end` of one piece; the whole
// piece without the box of the range: more hidden rather than nothing.
QRectF rangeBox(const vision::RecognizedTextObservation& piece, qsizetype start, qsizetype end)
{
    return piece.candidates.front().boundingBox(start, end).value_or(piece.boundingBox);
}

// The matches of one line: those of each piece, then those of the pieces
// joined with a space, as text capture gives the line, that no piece holds
// alone (an item cut into pieces, boxed over every piece it spans).
std::vector<TextMatch> lineMatches(const std::vector<const vision::RecognizedTextObservation*>& line,
                                   const SensitiveTextMatcher::CustomPatternSet& patterns)
{
    std::vector<TextMatch> found;
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
    };
    std::vector<Span> spans;
    std::vector<std::vector<SensitiveTextMatcher::Match>> inPieces;
    QString joined;
    SensitiveTextMatcher::Alternatives joinedAlternatives;
    bool everyPieceWithAlternatives = true;
    for (const vision::RecognizedTextObservation* piece : line) {
        const QString& text = piece->candidates.front().string;
        const SensitiveTextMatcher::Alternatives alternatives = alternativesOf(piece->candidates.front());
        if (!joined.isEmpty()) {
            joined += QLatin1Char(' ');
            joinedAlternatives.emplace_back();
        }
        spans.push_back({joined.size(), joined.size() + text.size()});
        joined += text;
        everyPieceWithAlternatives = everyPieceWithAlternatives && !alternatives.empty();
        joinedAlternatives.insert(joinedAlternatives.end(), alternatives.begin(), alternatives.end());
        inPieces.push_back(SensitiveTextMatcher::matches(text, patterns, alternatives));
        for (const SensitiveTextMatcher::Match& match : inPieces.back())
            found.push_back(
                {match.kind, rangeBox(*piece, match.start, match.end), text.mid(match.start, match.end - match.start)});
        // Keys and addresses, items of one word, that a space read between
        // neighbours cut apart. (The matcher takes numbers in groups as
        // they are.)
        if (const auto closed = withoutSpacesBetweenNeighbours(piece->candidates.front(), alternatives)) {
            for (const SensitiveTextMatcher::Match& match :
                 SensitiveTextMatcher::matches(closed->text, patterns, closed->alternatives)) {
                if (match.start == match.end
                    || (match.kind != SensitiveKind::apiKey && match.kind != SensitiveKind::email))
                    continue;
                const qsizetype start = closed->positions[std::size_t(match.start)];
                const qsizetype end = closed->positions[std::size_t(match.end - 1)] + 1;
                if (end - start > match.end - match.start)
                    found.push_back({match.kind, rangeBox(*piece, start, end),
                                     closed->text.mid(match.start, match.end - match.start)});
            }
        }
    }
    if (line.size() < 2)
        return found;
    if (!everyPieceWithAlternatives)
        joinedAlternatives.clear();
    for (const SensitiveTextMatcher::Match& match :
         SensitiveTextMatcher::matches(joined, patterns, joinedAlternatives)) {
        QRectF box;
        bool foundInAPiece = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const qsizetype start = std::max(match.start, spans[i].start);
            const qsizetype end = std::min(match.end, spans[i].end);
            if (start >= end)
                continue;
            const SensitiveTextMatcher::Match local{match.kind, start - spans[i].start, end - spans[i].start};
            if (start == match.start && end == match.end)
                foundInAPiece = std::find(inPieces[i].begin(), inPieces[i].end(), local) != inPieces[i].end();
            const QRectF part = rangeBox(*line[i], local.start, local.end);
            box = box.isEmpty() ? part : box.united(part);
        }
        if (!foundInAPiece && !box.isEmpty())
            found.push_back({match.kind, box, joined.mid(match.start, match.end - match.start)});
    }
    return found;
}

// The box of the characters from `start` to `end` of a line's pieces joined
// with a space (`spans` gives each piece's place in the joined text): over
// every piece the range takes in.
QRectF joinedRangeBox(const std::vector<const vision::RecognizedTextObservation*>& line,
                      const std::vector<std::pair<qsizetype, qsizetype>>& spans, qsizetype start, qsizetype end)
{
    QRectF box;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const qsizetype from = std::max(start, spans[i].first);
        const qsizetype to = std::min(end, spans[i].second);
        if (from >= to)
            continue;
        const QRectF part = rangeBox(*line[i], from - spans[i].first, to - spans[i].first);
        box = box.isEmpty() ? part : box.united(part);
    }
    return box;
}

// How sure the reader must have been of each character of a stretch that
// looks like an item for the stretch to go unread again.
constexpr float kSureLikelihood = 0.9F;

// What looks like an item in a line but was not found there (a card number
// with a digit misread, a key cut short), where the reader was unsure of
// some character of it: its box, normalised, and its characters.
struct Suspected {
    QRectF box;
    QString text;
};

// Whether the reader was unsure of some character from `start` to `end` of
// a piece's reading: it found it less likely than `kSureLikelihood`, or gave
// another character there for what its ink shows. Unsure too where it kept
// no choices.
bool unsure(const vision::RecognizedText& reading, qsizetype start, qsizetype end)
{
    if (reading.characterChoices.size() != std::size_t(reading.string.size()))
        return true;
    for (qsizetype k = start; k < end; ++k) {
        const vision::CharacterChoices& choices = reading.characterChoices[std::size_t(k)];
        if (reading.string[k].isSpace())
            continue;
        if (choices.count == 0 || choices.characters[0] != reading.string[k]
            || choices.probabilities[0] < kSureLikelihood)
            return true;
    }
    return false;
}

// The stretches of a line that look like an item, were not found, and hold
// a character the reader was unsure of.
std::vector<Suspected> suspectedStretches(const std::vector<const vision::RecognizedTextObservation*>& line)
{
    QString joined;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (const vision::RecognizedTextObservation* piece : line) {
        if (!joined.isEmpty())
            joined += QLatin1Char(' ');
        spans.emplace_back(joined.size(), joined.size() + piece->candidates.front().string.size());
        joined += piece->candidates.front().string;
    }
    std::vector<Suspected> found;
    for (const SensitiveTextMatcher::Match& suspected : SensitiveTextMatcher::suspectedItems(joined)) {
        bool doubted = false;
        for (std::size_t i = 0; i < line.size() && !doubted; ++i) {
            const qsizetype from = std::max(suspected.start, spans[i].first);
            const qsizetype to = std::min(suspected.end, spans[i].second);
            doubted = from < to && unsure(line[i]->candidates.front(), from - spans[i].first, to - spans[i].first);
        }
        const QRectF box = joinedRangeBox(line, spans, suspected.start, suspected.end);
        if (doubted && !box.isEmpty())
            found.push_back({box, joined.mid(suspected.start, suspected.end - suspected.start)});
    }
    return found;
}

// A second reading of the rows of text of `suspected` (boxed in pixels,
// stretches of one line), by the engines that text capture reads with: the
// line recogniser misreads some glyphs of small text (an "8" as a "6", a
// "5" as an "s") that they read right. The matches it finds over a
// suspected stretch that differ from what the first reading gave there in
// few characters, boxed in the image's pixels. (Where the readings differ
// more, one misread the item, or an ordinary number, badly: the second
// need not be the one that read it right.)
std::vector<TextMatch> readAgain(const QImage& image, const std::vector<Suspected>& suspected,
                                 const SensitiveTextMatcher::CustomPatternSet& patterns, vision::Priority priority)
{
    QRectF line;
    for (const Suspected& stretch : suspected)
        line = line.isEmpty() ? stretch.box : line.united(stretch.box);
    // The rows of the line and a little of the ground around them: the
    // line's box hugs its ink.
    const double margin = std::max(2.0, kRowMargin * line.height());
    const int top = std::max(0, int(std::floor(line.top() - margin)));
    const int bottom = std::min(image.height(), int(std::ceil(line.bottom() + margin)));
    if (bottom <= top)
        return {};
    const QRect rows(0, top, image.width(), bottom - top);
    vision::RecognizeTextRequest request;
    request.usesLanguageCorrection = true;
    request.findsColumns = true;
    vision::ImageRequestHandler(image.copy(rows), priority).perform(&request, nullptr);
    std::vector<TextMatch> found;
    for (const std::vector<const vision::RecognizedTextObservation*>& readLine : readingLines(request.results)) {
        for (TextMatch& match : lineMatches(readLine, patterns)) {
            const QRectF pixels = pixelBox(match.box, rows.size()).translated(rows.topLeft());
            const bool near = std::any_of(suspected.begin(), suspected.end(), [&](const Suspected& stretch) {
                const int allowed = std::max(kFewestDifferences, int(match.text.size()) / 8);
                return pixels.right() >= stretch.box.left() && pixels.left() <= stretch.box.right()
                    && SensitiveTextMatcher::readingDistance(match.text, stretch.text) <= allowed;
            });
            if (!near)
                continue;
            match.box = pixels;
            found.push_back(std::move(match));
        }
    }
    return found;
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
    // The text is read twice, without word lists, its lines found two ways:
    // laid out in blocks and columns, as text capture finds them, and by
    // their ink alone, as the history's index reads a capture (the check of
    // a new capture and its indexing share that reading). Each way loses or
    // misreads lines that the other reads right: by their ink alone, a
    // terminal's first line runs into the title bar above it and its last
    // into the cursor block under it; laid out in blocks, a line of a
    // terminal may be passed over or misread. An item in either reading is
    // hidden; so is one that a third reading, by the engines text capture
    // reads with, finds where the two left a stretch that looks like an item
    // in doubt (most screens hold none, and start no engine with a model).
    vision::RecognizeTextRequest inBlocks;
    inBlocks.usesLanguageCorrection = false;
    inBlocks.findsColumns = true;
    vision::RecognizeTextRequest byInk;
    byInk.usesLanguageCorrection = false;
    byInk.findsColumns = false;
    vision::DetectFaceRectanglesRequest faceRequest;
    vision::ImageRequestHandler handler(image, priority);
    handler.perform(&inBlocks, nullptr, &faceRequest);
    handler.perform(&byInk, nullptr);

    const QSize size = image.size();
    std::vector<Detection> detections;
    // Adds a match (boxed in pixels) unless it is one of the first `before`
    // detections: one item in several readings is one detection, over what
    // each reading found of it (one may hold only part).
    const auto take = [&](const TextMatch& match, const QRectF& pixels, std::size_t before) {
        const QRect rect =
            coverRect(pixels, kTextSideMargin * pixels.height(), kTextTopBottomMargin * pixels.height(), size);
        const auto end = detections.begin() + std::ptrdiff_t(before);
        const auto same = std::find_if(detections.begin(), end, [&](const Detection& found) {
            return found.kind == match.kind && mostlyOverlap(found.rect, rect);
        });
        if (same == end) {
            detections.push_back({QUuid::createUuid(), match.kind, rect, match.text});
        } else {
            if (match.text.size() > same->text.size())
                same->text = match.text;
            same->rect = same->rect.united(rect);
        }
    };
    std::vector<Suspected> suspected;
    for (const vision::RecognizeTextRequest* reading : {&inBlocks, &byInk}) {
        const std::size_t fromTheOther = detections.size();
        for (const std::vector<const vision::RecognizedTextObservation*>& line : readingLines(reading->results)) {
            for (const TextMatch& match : lineMatches(line, patterns))
                take(match, pixelBox(match.box, size), fromTheOther);
            for (Suspected& stretch : suspectedStretches(line)) {
                stretch.box = pixelBox(stretch.box, size);
                suspected.push_back(std::move(stretch));
            }
        }
    }
    // What looks like an item in either reading but was not found is read
    // again, line by line: the stretches of one line (in one reading or
    // both) share the rows of their middles.
    std::vector<std::vector<Suspected>> lines;
    for (const Suspected& stretch : suspected) {
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const std::vector<Suspected>& line) {
            const QRectF& first = line.front().box;
            return std::abs(first.center().y() - stretch.box.center().y())
                < 0.5 * std::min(first.height(), stretch.box.height());
        });
        if (same == lines.end())
            lines.push_back({stretch});
        else
            same->push_back(stretch);
    }
    for (const std::vector<Suspected>& line : lines) {
        for (const TextMatch& match : readAgain(image, line, patterns, priority))
            take(match, match.box, detections.size());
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
            if (mostlyOverlap(earlier.rect, detection.rect)) {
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
