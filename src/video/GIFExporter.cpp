// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/GIFExporter.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/OrderedParallelMap.h"
#include "foundation/PartialFile.h"
#include "platform/imageio/GifEncoder.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"

#include <QFileInfo>
#include <QImageReader>

#include <cmath>
#include <cstring>

namespace stillwick {

namespace {

// How far a colour may move before it counts as a change. The codec leaves
// still parts of the screen as they were, and its rounding moves a colour by
// a level or two at most; anything more may be a change someone sees (light
// grey text on white differs by a few levels), so it goes into the GIF.
constexpr int kNoise = 2;

bool differs(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > kNoise || std::abs(qGreen(a) - qGreen(b)) > kNoise
        || std::abs(qBlue(a) - qBlue(b)) > kNoise;
}

// The smallest rectangle holding every pixel in which two pictures of one
// size visibly differ; empty when they look the same.
QRect changedArea(const QImage& before, const QImage& after)
{
    if (before.size() != after.size() || before.format() != after.format())
        return after.rect();
    const int width = after.width();
    const size_t bytes = size_t(width) * 4;
    int left = width;
    int right = -1;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < after.height(); ++y) {
        if (std::memcmp(before.constScanLine(y), after.constScanLine(y), bytes) == 0)
            continue;
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        int first = -1;
        int last = -1;
        for (int x = 0; x < width; ++x) {
            if (differs(a[x], b[x])) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

GIFExporter::Plan GIFExporter::plan(double duration, double fps)
{
    Plan plan;
    plan.whole = std::int64_t(std::floor(duration * fps));
    plan.count = std::max<std::int64_t>(plan.whole, 1);
    return plan;
}

QSize GIFExporter::frameSize(QSize size, int maxWidth)
{
    return media::MovieReader::fitting(size, QSize(maxWidth, 4 * maxWidth));
}

QUrl GIFExporter::exportNow(const QUrl& movie, const QUrl& output, int maxWidth, double fps, OutputNaming naming,
                            const CancellationToken& cancel)
{
    // An unreadable movie fails here with its own error, before anything
    // is written.
    media::MovieReader reader(movie.toLocalFile());
    const double duration = reader.duration();
    if (!std::isfinite(duration) || !reader.hasVideo() || fps <= 0)
        throw Failure(Failure::Kind::noFrames);
    const Plan frames = plan(duration, fps);
    const double delay = 1 / fps;
    const double tolerance = delay * 0.5;
    const QSize size = frameSize(reader.presentationSize(), maxWidth);
    reader.setOutputSize(size);

    PartialFile partial(output.toLocalFile());
    GifEncoder encoder;
    if (!encoder.open(partial.path(), size))
        throw Failure(Failure::Kind::cannotCreateFile);

    // One pass over the movie: for each requested time the decoded picture
    // nearest to it within half a frame interval. A time without one counts
    // as a failed frame.
    std::optional<media::MovieReader::Frame> lookahead;
    bool atEnd = false;
    auto decode = [&]() -> std::optional<media::MovieReader::Frame> {
        if (lookahead)
            return std::exchange(lookahead, std::nullopt);
        if (atEnd)
            return std::nullopt;
        std::optional<media::MovieReader::Frame> frame;
        try {
            frame = reader.nextFrame();
        } catch (const media::MediaError& error) {
            // What cannot be decoded counts as missing from here on.
            qCWarning(log::VideoWindow).noquote() << "GIF export stopped decoding:" << error.description();
        }
        if (!frame)
            atEnd = true;
        return frame;
    };
    // What each frame adds to the canvas: the part that changed since the
    // last picture, or nothing. Screen recordings mostly stand still, so
    // most frames are small or empty.
    struct Item {
        QImage part;
        QPoint position;
    };
    std::int64_t requested = 0;
    // Times that found no picture before the first one did.
    std::int64_t skipped = 0;
    QImage shown;
    auto next = [&]() -> std::optional<Item> {
        while (requested < frames.count) {
            cancel.check();
            const double time = double(requested) * delay;
            ++requested;
            std::optional<media::MovieReader::Frame> best;
            while (std::optional<media::MovieReader::Frame> frame = decode()) {
                if (frame->time > time + tolerance) {
                    lookahead = std::move(frame);
                    break;
                }
                if (frame->time >= time - tolerance
                    && (!best || std::abs(frame->time - time) <= std::abs(best->time - time)))
                    best = std::move(frame);
            }
            if (best) {
                if (shown.isNull()) {
                    shown = std::move(best->image);
                    return Item{shown, QPoint(0, 0)};
                }
                // Compared with what the GIF shows so far, so that a slow
                // change still comes through once it adds up.
                const QRect changed = changedArea(shown, best->image);
                if (changed.isEmpty())
                    return Item{};
                for (int y = changed.top(); y <= changed.bottom(); ++y)
                    std::memcpy(shown.scanLine(y) + changed.left() * 4,
                                best->image.constScanLine(y) + changed.left() * 4, size_t(changed.width()) * 4);
                return Item{best->image.copy(changed), changed.topLeft()};
            }
            // The movie's pictures are over: a header may claim any length,
            // the GIF ends with what there is.
            if (atEnd && !lookahead)
                return std::nullopt;
            // Keeps the animation's timing: the previous picture again.
            if (!shown.isNull())
                return Item{};
            ++skipped;
        }
        return std::nullopt;
    };

    std::int64_t added = 0;
    auto add = [&](const GifEncoder::IndexedFrame& frame) {
        if (!encoder.add(frame, GifEncoder::delayCentiseconds(added, fps)))
            throw Failure(Failure::Kind::cannotFinalize);
        ++added;
    };
    orderedParallelMap<Item, GifEncoder::IndexedFrame>(
        next,
        [](Item& item) {
            if (item.part.isNull())
                return GifEncoder::unchanged();
            GifEncoder::IndexedFrame frame = GifEncoder::quantize(item.part);
            frame.position = item.position;
            return frame;
        },
        add);
    if (added == 0)
        throw Failure(Failure::Kind::noFrames);
    // The frames that failed at the start, at the end: the last picture
    // stays a while longer.
    for (; skipped > 0 && added < frames.whole; --skipped)
        add(GifEncoder::unchanged());
    if (!encoder.finish())
        throw Failure(Failure::Kind::cannotFinalize);
    cancel.check();
    try {
        return putInPlace(partial, output, naming);
    } catch (const PartialFile::CommitError&) {
        throw Failure(Failure::Kind::cannotFinalize);
    }
}

QCoro::Task<QUrl> GIFExporter::exportGIF(QUrl movie, QUrl output, int maxWidth, double fps, OutputNaming naming,
                                         CancellationToken cancel)
{
    auto work = runCatchingInBackground([movie, output, maxWidth, fps, naming, cancel] {
        return exportNow(movie, output, maxWidth, fps, naming, cancel);
    });
    co_return (co_await work).take();
}

std::optional<QImage> GIFExporter::firstFrameNow(const QUrl& url, int maxSize)
{
    const QString path = url.toLocalFile();
    if (QFileInfo(path).suffix().toLower() == QLatin1String("gif")) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        return image;
    }
    try {
        media::MovieReader reader(path);
        if (!reader.hasVideo())
            return std::nullopt;
        reader.setOutputSize(media::MovieReader::fitting(reader.presentationSize(), QSize(maxSize, 4 * maxSize)));
        std::optional<media::MovieReader::Frame> frame = reader.nextFrame();
        if (!frame)
            return std::nullopt;
        return std::move(frame->image);
    } catch (const media::MediaError&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QImage>> GIFExporter::firstFrame(QUrl url, int maxSize)
{
    QFuture<std::optional<QImage>> work = runInBackground([url, maxSize] { return firstFrameNow(url, maxSize); });
    co_return co_await work;
}

} // namespace stillwick
