// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/VideoTrimmer.h"

#include "foundation/Async.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieTrimmer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace stillwick {

// Clamps the handles so that 0 ≤ start ≤ end ≤ duration, then decides whether the cut is worth
// making. The duration must be finite and not negative. With 10 s, handles at -1 and 4 give 0 to
// 4.
std::optional<VideoTrimmer::Range> VideoTrimmer::keptRange(std::optional<double> start, std::optional<double> end,
                                                           double duration)
{
    double s = start && std::isfinite(*start) ? *start : 0.0;
    s = std::min(duration, std::max(s, 0.0));
    double e = end && std::isfinite(*end) ? *end : duration;
    // An end before the start is raised to it: 6 and 2 become 6 and 6, an empty stretch that the
    // next test turns away.
    e = std::max(std::min(e, duration), s);
    if (e - s < 0.1)
        return std::nullopt;
    // Both handles must be near their ends: of 10 s, 0.01 to 9.99 counts as uncut, while 0.01 to 8
    // is a cut.
    if (s <= 0.02 && e >= duration - 0.02)
        return std::nullopt;
    return Range{s, e};
}

QCoro::Task<void> VideoTrimmer::trim(QUrl movie, QUrl output, double start, double end,
                                     std::function<void(double)> progress, CancellationToken cancel)
{
    // Held weakly, because the worker thread may still report while the application is going away;
    // such reports are dropped.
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
        // Clears a file left at the target before the movie is read, so `output` must never name
        // the same file as `movie`.
        QFile::remove(target);
        try {
            media::MovieTrimmer::trim(source, target, start, end, report, cancel);
        } catch (const media::MediaError& error) {
            // Callers know Failure, not the media layer's errors, so the text is carried over into
            // one. Other exceptions pass through as they are.
            throw Failure::exportFailed(error.description());
        }
        return true;
    });
    (co_await work).take();
}

QCoro::Task<bool> VideoTrimmer::isHEVC(QUrl movie)
{
    // Reads the file in the background as trim does, with the same translation of errors.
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

VideoTrimmer::PendingCompanion::PendingCompanion(Kind kind, const QString& folder)
{
    const QDir dir(folder);
    // Twelve lower-case hex digits, as the Id128 form has no braces or dashes. isPendingName
    // matches these exact names, so both must change together.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    switch (kind) {
    case Kind::telemetry:
        m_destination = dir.filePath(QStringLiteral("telemetry.json"));
        m_path = m_destination + QStringLiteral(".trimmed-") + suffix;
        break;
    case Kind::original:
        m_destination = dir.filePath(QStringLiteral("original.mp4"));
        m_path = dir.filePath(QStringLiteral("original-trimmed-%1.mp4").arg(suffix));
        break;
    }
    // Noted before the caller can write anything at the path, so the file is never there without a
    // note.
    m_note.emplace(m_path);
}

VideoTrimmer::PendingCompanion::~PendingCompanion()
{
    // If nothing was ever written, there is nothing to remove and this has no effect.
    if (!m_done)
        QFile::remove(m_path);
    // Only now: the file is gone or has the companion's name.
    m_note.reset();
}

bool VideoTrimmer::PendingCompanion::putInPlace(QString* error)
{
    // Set even if the rename fails: from here on this method deals with the pending file, and the
    // destructor leaves the path alone.
    m_done = true;
    // rename() replaces the companion in one step.
    const bool placed =
        std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_destination).constData()) == 0;
    if (!placed) {
        // The error is read before the removal below, which could overwrite errno.
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(m_path);
    }
    m_note.reset();
    return placed;
}

bool VideoTrimmer::PendingCompanion::isPendingName(const QString& fileName)
{
    // Anchored at both ends, so "original.mp4" and "telemetry.json" themselves never match.
    static const QRegularExpression pattern(
        QStringLiteral("^(original-trimmed-[0-9a-f]{12}\\.mp4|telemetry\\.json\\.trimmed-[0-9a-f]{12})$"));
    return pattern.match(fileName).hasMatch();
}

} // namespace stillwick
