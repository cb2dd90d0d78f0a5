// SPDX-License-Identifier: GPL-3.0-or-later
// Trimming a recording in its window. The kept part is written beside the
// recording under a hidden name, and the cut telemetry and "original.mp4"
// under temporary names in the recording's folder; the old file goes to
// the Trash and the new one takes its name; only then are the companions
// put in place. When the new file cannot take the name, the old one comes
// back from the Trash, so the recording's name always holds a playable
// movie and the last copy is never deleted.
#include "video/VideoWindowController.h"

#include "foundation/Async.h"
#include "foundation/AtomicFile.h"
#include "foundation/Log.h"
#include "foundation/PartialFile.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "video/VideoPlayerView.h"
#include "video/VideoTrimmer.h"
#include "video/VideoWindowModel.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>

namespace stillwick {

namespace {

bool renameReplacing(const QString& from, const QString& to, QString* error = nullptr)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Puts a file that went to the Trash back at `path`, and drops its Trash
// record.
bool restoreFromTrash(const QString& trashed, const QString& path)
{
    if (!renameReplacing(trashed, path))
        return false;
    const QFileInfo inTrash(trashed);
    QFile::remove(
        inTrash.dir().filePath(QStringLiteral("../info/") + inTrash.fileName() + QStringLiteral(".trashinfo")));
    return true;
}

} // namespace

QCoro::Task<void> VideoWindowController::trimRecording(std::shared_ptr<OpenVideo> video, std::optional<double> start,
                                                       std::optional<double> end)
{
    QPointer<VideoWindowController> self(this);
    const QUrl movie = video->capture.fileURL;
    const QString moviePath = movie.toLocalFile();

    auto measuring = runInBackground([moviePath]() -> double {
        try {
            return media::MovieReader(moviePath).duration();
        } catch (const media::MediaError&) {
            return std::numeric_limits<double>::quiet_NaN();
        }
    });
    const double duration = co_await measuring;
    if (!self || !std::isfinite(duration))
        co_return;
    const std::optional<VideoTrimmer::Range> range = VideoTrimmer::keptRange(start, end, duration);
    if (!range)
        co_return;
    const auto [from, to] = *range;

    VideoWindowModel& model = *video->model;
    const RunningWork::Job job = m_work.begin();
    const CancellationToken cancel = job.token();
    begin(model, QStringLiteral("Trimming…"), QStringLiteral("Trimming the recording"),
          QStringLiteral("Writing the part you kept."), &job);

    // Beside the recording, so that taking its name is one rename on one
    // file system; removed by the holder unless it took the name.
    auto kept = std::make_shared<PartialFile>(moviePath);
    // The companions cut with it, in the recording's folder; removed by
    // their holders unless put in place.
    const QString folder = RecordingTelemetry::folder(movie, m_services.recordingsBase).toLocalFile();
    VideoTrimmer::PendingCompanion cutTelemetry(VideoTrimmer::PendingCompanion::Kind::telemetry, folder);
    VideoTrimmer::PendingCompanion cutOriginal(VideoTrimmer::PendingCompanion::Kind::original, folder);
    bool hasPendingTelemetry = false;
    bool hasPendingOriginal = false;

    std::optional<QString> failure;
    try {
        QCoro::Task<void> trimming = VideoTrimmer::trim(movie, QUrl::fromLocalFile(kept->path()), from, to, {}, cancel);
        co_await trimming;
    } catch (const Error& error) {
        failure = error.description();
    }

    if (!failure) {
        // The telemetry, cut to the kept part; without one, or when it
        // cannot be written, the movie is trimmed all the same.
        if (std::optional<RecordingTelemetry> telemetry = readTelemetry(movie)) {
            RecordingTelemetry cut = *telemetry;
            cut.pointerSamples = RecordingTelemetry::cut(telemetry->pointerSamples, from, to);
            cut.clicks = RecordingTelemetry::cut(telemetry->clicks, from, to);
            try {
                AtomicFile::write(cutTelemetry.path(), cut.encode());
                hasPendingTelemetry = true;
            } catch (const Error& error) {
                qCInfo(log::VideoWindow).noquote()
                    << "The trimmed telemetry couldn't be written:" << error.description();
            }
        }
        // The recording as captured, cut the same way.
        if (QFileInfo::exists(cutOriginal.destination())) {
            try {
                QCoro::Task<void> trimmingOriginal =
                    VideoTrimmer::trim(QUrl::fromLocalFile(cutOriginal.destination()),
                                       QUrl::fromLocalFile(cutOriginal.path()), from, to, {}, cancel);
                co_await trimmingOriginal;
                hasPendingOriginal = true;
            } catch (const Error& error) {
                QFile::remove(cutOriginal.path());
                qCInfo(log::VideoWindow).noquote() << "original.mp4 stays uncut:" << error.description();
            }
        }
    }
    // Stopped before anything was put in place: nothing changes.
    if (!failure && cancel.isCancelled())
        failure = CancelledError().description();

    if (!failure) {
        // The player lets go of the file, which then goes to the Trash.
        video->playerView->clearMovie();
        auto trashing = [trash = m_services.moveToTrash, moviePath]() -> std::pair<std::optional<QString>, QString> {
            QString error;
            if (!trash)
                return {std::nullopt, QStringLiteral("There is no Trash to move the recording to.")};
            std::optional<QString> where = trash(moviePath, &error);
            return {where, error};
        };
        QFuture<std::pair<std::optional<QString>, QString>> moving = runInBackground(std::move(trashing));
        const auto [trashed, trashError] = co_await moving;
        if (!trashed) {
            failure =
                trashError.isEmpty() ? QStringLiteral("The recording couldn't be moved to the Trash.") : trashError;
        } else {
            try {
                kept->commit();
            } catch (const PartialFile::CommitError& error) {
                failure = error.description();
                // The new file could not take the name: the old one comes
                // back to it.
                if (!restoreFromTrash(*trashed, moviePath)) {
                    qCWarning(log::VideoWindow).noquote()
                        << "The recording couldn't be put back from the Trash:" << *trashed;
                }
            }
        }
    }

    hideWorking();
    if (failure) {
        // The kept part goes now, the cut companions with their holders.
        kept.reset();
        if (QFileInfo::exists(moviePath)) {
            video->playerView->setMovie(movie);
            model.setMessage(QStringLiteral("Trimming failed: ") + *failure);
        } else {
            model.setMessage(QStringLiteral("Trimming failed. The original recording is in the Trash."));
        }
        qCCritical(log::VideoWindow).noquote() << "Trim failed:" << *failure;
        model.setIsBusy(false);
        co_return;
    }

    // The new movie has the name: its companions follow.
    QString placing;
    if (hasPendingTelemetry && !cutTelemetry.putInPlace(&placing))
        qCInfo(log::VideoWindow).noquote() << "The telemetry stays uncut:" << placing;
    if (hasPendingOriginal && !cutOriginal.putInPlace(&placing))
        qCInfo(log::VideoWindow).noquote() << "original.mp4 stays uncut:" << placing;

    video->playerView->setMovie(movie);
    if (m_services.reindex)
        m_services.reindex(movie);
    QCoro::Task<void> measuringAgain = loadDuration(video);
    co_await measuringAgain;
    model.setMessage(QStringLiteral("Trimmed to ") + keptLengthText(to - from)
                     + QStringLiteral(". The original is in the Trash."));
    qCInfo(log::VideoWindow).noquote() << QStringLiteral("Trimmed recording to %1–%2 s").arg(from).arg(to);
    model.setIsBusy(false);
}

} // namespace stillwick
