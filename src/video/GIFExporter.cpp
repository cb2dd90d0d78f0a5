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
#include <variant>

namespace stillwick {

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

void GIFExporter::exportNow(const QUrl& movie, const QUrl& output, int maxWidth, double fps)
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
    std::int64_t requested = 0;
    bool hasPicture = false;
    // A picture to reduce, or "the last one again" (false).
    using Item = std::variant<QImage, bool>;
    auto next = [&]() -> std::optional<Item> {
        while (requested < frames.count) {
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
                hasPicture = true;
                return Item(std::move(best->image));
            }
            // Keeps the animation's timing: the previous picture again.
            if (hasPicture)
                return Item(false);
        }
        return std::nullopt;
    };

    std::int64_t added = 0;
    std::optional<GifEncoder::IndexedFrame> last;
    auto add = [&](const GifEncoder::IndexedFrame& frame) {
        if (!encoder.add(frame, GifEncoder::delayCentiseconds(added, fps)))
            throw Failure(Failure::Kind::cannotFinalize);
        ++added;
    };
    orderedParallelMap<Item, std::optional<GifEncoder::IndexedFrame>>(
        next,
        [](Item& item) -> std::optional<GifEncoder::IndexedFrame> {
            if (const QImage* image = std::get_if<QImage>(&item))
                return GifEncoder::quantize(*image);
            return std::nullopt;
        },
        [&](std::optional<GifEncoder::IndexedFrame>& frame) {
            if (frame)
                last = std::move(*frame);
            if (last)
                add(*last);
        });
    if (added == 0)
        throw Failure(Failure::Kind::noFrames);
    // The frames that failed at the start, at the end.
    while (added < frames.whole)
        add(*last);
    if (!encoder.finish())
        throw Failure(Failure::Kind::cannotFinalize);
    try {
        partial.commit();
    } catch (const PartialFile::CommitError&) {
        throw Failure(Failure::Kind::cannotFinalize);
    }
}

QCoro::Task<void> GIFExporter::exportGIF(QUrl movie, QUrl output, int maxWidth, double fps)
{
    QFuture<std::exception_ptr> work
        = runCatching([movie, output, maxWidth, fps] { exportNow(movie, output, maxWidth, fps); });
    const std::exception_ptr failure = co_await work;
    if (failure)
        std::rethrow_exception(failure);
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
