// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/VideoTrimmer.h"

#include "foundation/Async.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieTrimmer.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <cmath>

namespace stillwick {

std::optional<VideoTrimmer::Range> VideoTrimmer::keptRange(std::optional<double> start, std::optional<double> end,
                                                           double duration)
{
    double s = start && std::isfinite(*start) ? *start : 0.0;
    s = std::min(duration, std::max(s, 0.0));
    double e = end && std::isfinite(*end) ? *end : duration;
    e = std::max(std::min(e, duration), s);
    if (e - s < 0.1)
        return std::nullopt;
    if (s <= 0.02 && e >= duration - 0.02)
        return std::nullopt;
    return Range{s, e};
}

QCoro::Task<void> VideoTrimmer::trim(QUrl movie, QUrl output, double start, double end,
                                     std::function<void(double)> progress, CancellationToken cancel)
{
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    // Reports hop to the main thread; a report that arrives after the
    // next one was sent is simply older.
    media::MovieTrimmer::Progress report;
    if (progress) {
        report = [progress, app](double fraction) {
            if (app)
                QMetaObject::invokeMethod(
                    app, [progress, fraction] { progress(fraction); }, Qt::QueuedConnection);
        };
    }
    const QString source = movie.toLocalFile();
    const QString target = output.toLocalFile();
    auto work = runCatchingInBackground([source, target, start, end, report, cancel] {
        QFile::remove(target);
        try {
            media::MovieTrimmer::trim(source, target, start, end, report, cancel);
        } catch (const media::MediaError& error) {
            throw Failure::exportFailed(error.description());
        }
        return true;
    });
    (co_await work).take();
}

QCoro::Task<bool> VideoTrimmer::isHEVC(QUrl movie)
{
    const QString path = movie.toLocalFile();
    auto work = runCatchingInBackground([path] {
        try {
            return media::MovieTrimmer::isHEVC(path);
        } catch (const media::MediaError& error) {
            throw Failure::exportFailed(error.description());
        }
    });
    co_return (co_await work).take();
}

} // namespace stillwick
