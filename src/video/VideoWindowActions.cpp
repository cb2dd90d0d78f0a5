// SPDX-License-Identifier: GPL-3.0-or-later
// The long actions of a video window: Save as GIF, Export, Upload to
// YouTube and Make Guide. Each marks its window busy, shows the working
// panel while it waits, and ends with a line in the window's bar.
#include "video/VideoWindowController.h"

#include "foundation/Async.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "video/GIFExporter.h"
#include "video/GuideExporter.h"
#include "video/VideoComposer.h"
#include "video/VideoPlayerView.h"
#include "video/VideoWindowModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace stillwick {

namespace {

// How a long action's work ended: empty when it succeeded.
struct Outcome {
    // A null pointer tests false, which is how end() tells success from failure.
    std::exception_ptr failure;
};

// Awaits a long action's work and hands its failure back as a value, so that
// the window can tell it in its bar.
QCoro::Task<Outcome> settle(QCoro::Task<QUrl> work, QUrl& result)
{
    // A coroutine's exception surfaces where its task is awaited, so the co_await has to stand
    // inside the try. The result is written only on success; after a failure the caller's URL is
    // still the empty one it passed in.
    try {
        result = co_await work;
    } catch (...) {
        // Taken inside the handler, so that the exception outlives it and can be turned into text
        // later by end().
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}

} // namespace

// The common finish of the four actions, for a window that was marked by begin(). The success
// callback runs before this returns, so callers may capture their locals by reference. It must not
// throw: the panel would stay up and the window would stay busy.
void VideoWindowController::end(OpenVideo& video, std::exception_ptr failure, const QString& failedPrefix,
                                const std::function<void()>& succeeded)
{
    if (failure)
        video.model->setMessage(failedPrefix + errorText(failure));
    else
        succeeded();
    // Busy is cleared last, so the bar's buttons come back only once the message stands and the
    // panel is gone.
    hideWorking();
    video.model->setIsBusy(false);
}

// The shared pointer is taken by value, so the coroutine's frame keeps the video alive through the
// wait. Nothing does the same for the controller, hence the QPointer checked after the await.
QCoro::Task<void> VideoWindowController::saveGIF(std::shared_ptr<OpenVideo> video)
{
    QPointer<VideoWindowController> self(this);
    // Only the last suffix is dropped: "demo.v2.mp4" gives "demo.v2.gif".
    const QFileInfo movie(video->capture.fileURL.toLocalFile());
    // The name is taken as the GIF is put in place, so that a GIF finished
    // meanwhile under the same name is never replaced.
    const QUrl wanted = QUrl::fromLocalFile(movie.dir().filePath(movie.completeBaseName() + QStringLiteral(".gif")));
    // Held in the coroutine's frame, so the pointer given to begin() and the token given to the
    // exporter stay good until the export has ended.
    const RunningWork::Job job = m_work.begin();
    begin(*video->model, QStringLiteral("Making a GIF…"), QStringLiteral("Making the GIF"), std::nullopt, &job);
    QCoro::Task<QUrl> exporting =
        GIFExporter::exportGIF(video->capture.fileURL, wanted, 960, 15, OutputNaming::firstFree, job.token());
    QUrl target;
    const Outcome outcome = co_await settle(std::move(exporting), target);
    // The controller may have been destroyed during the wait. From here on the code uses its
    // members, so this check comes before anything else.
    if (!self)
        co_return;
    end(*video, outcome.failure, QStringLiteral("Couldn't make a GIF: "), [&] {
        addRecord(video->capture, target);
        // The name comes from the finished file, not from the wanted one, as the two differ when
        // the wanted name was already in use.
        video->model->setMessage(QStringLiteral("Saved ") + target.fileName());
        if (m_services.reveal)
            m_services.reveal(target.toLocalFile());
    });
}

// The options are a copy, completed here with what the bar cannot know: the pointer's artwork and
// the background picture. The movie to render from is chosen first, then the window turns busy,
// and only then does the waiting begin.
QCoro::Task<void> VideoWindowController::exportVideo(std::shared_ptr<OpenVideo> video, VideoExportOptions options)
{
    QPointer<VideoWindowController> self(this);
    const QUrl movie = video->capture.fileURL;
    const std::optional<RecordingTelemetry> telemetry = readTelemetry(movie);

    // A recording whose pointer was drawn in afterwards is rendered again
    // from the movie as recorded, with the pointer drawn anew.
    QUrl source = movie;
    const QString original = QDir(RecordingTelemetry::folder(movie, m_services.recordingsBase).toLocalFile())
                                 .filePath(QStringLiteral("original.mp4"));
    // All four conditions must hold, and the artwork must have an image. Otherwise the finished
    // movie stays the source and the options keep smoothPointer as given, so the pointer is not
    // drawn a second time.
    if (telemetry && telemetry->pointerRecordedSeparately && QFileInfo::exists(original) && m_services.pointerArtwork) {
        if (const std::optional<TelemetryRecorder::Artwork> artwork = m_services.pointerArtwork();
            artwork && artwork->image) {
            source = QUrl::fromLocalFile(original);
            options.smoothPointer = true;
            // These replace the fixed hotspot and size that ExportChoices::options() fills in.
            options.pointerImage = artwork->image;
            options.pointerHotspot = artwork->hotSpot;
            options.pointerSize = artwork->size;
        }
    }
    const QFileInfo file(movie.toLocalFile());
    // Named as it is put in place, as the GIF is.
    const QUrl wanted =
        QUrl::fromLocalFile(file.dir().filePath(file.completeBaseName() + QStringLiteral(" (edited).mp4")));

    const RunningWork::Job job = m_work.begin();
    begin(*video->model, QStringLiteral("Exporting…"), QStringLiteral("Exporting the video"),
          QStringLiteral("Zoom, pointer and background are being rendered."), &job);
    // The background picture is read off the main thread, while the window
    // already shows the export under way.
    if (options.backdrop == Backdrop::image) {
        // The service's picture goes first; the path stored in the settings is tried only when
        // that yields nothing.
        if (m_services.backgroundImage)
            options.backgroundImage = co_await m_services.backgroundImage();
        // Checked after each wait, because the next step reads m_services.
        if (!self)
            co_return;
        if (!options.backgroundImage && m_services.defaults) {
            // The setting is read here, before the work moves to the background; the lambda
            // carries its own copy of the path and touches no member.
            const QString stored = m_services.defaults->stringForKey(SettingsKey::backdropImagePath);
            // A null string means nothing is stored and becomes nullopt; an empty but non-null one
            // is passed on as a path.
            auto read = [stored] { return loadImage(stored.isNull() ? std::nullopt : std::optional<QString>(stored)); };
            options.backgroundImage = co_await runInBackground(std::move(read));
            if (!self)
                co_return;
        }
    }
    QCoro::Task<QUrl> composing =
        VideoComposer::compose(source, telemetry, options, wanted, OutputNaming::firstFree, job.token());
    QUrl output;
    const Outcome outcome = co_await settle(std::move(composing), output);
    if (!self)
        co_return;
    end(*video, outcome.failure, QStringLiteral("Export failed: "), [&] {
        addRecord(video->capture, output);
        if (telemetry) {
            // The export has its zoom and pointer drawn in: nothing of the
            // recording's motion applies to it any more.
            RecordingTelemetry written;
            written.areaSize = telemetry->areaSize;
            // The export is already in place, so a failed write here is only logged. Letting the
            // error out would skip the rest of this callback and the clean-up in end().
            try {
                written.write(output, m_services.recordingsBase);
            } catch (const Error& error) {
                qCInfo(log::VideoWindow).noquote() << "No telemetry for the export:" << error.description();
            }
        }
        video->model->setMessage(QStringLiteral("Exported ") + output.fileName());
        if (m_services.reveal)
            m_services.reveal(output.toLocalFile());
    });
}

QCoro::Task<void> VideoWindowController::uploadToYouTube(std::shared_ptr<OpenVideo> video, YouTubeVideo details)
{
    QPointer<VideoWindowController> self(this);
    // Tested before begin(), so that leaving here does not strand the window as busy.
    if (!m_services.youTube)
        co_return;
    begin(*video->model, QStringLiteral("Uploading to YouTube…"), QStringLiteral("Uploading to YouTube"),
          details.title);
    // The callback holds the guarded pointer instead of this, since progress may still be reported
    // after the controller is gone.
    std::function<void(double)> progress = [self](double fraction) {
        if (self)
            self->reportUploadProgress(fraction);
    };
    QUrl link;
    const Outcome outcome =
        co_await settle(m_services.youTube->upload(video->capture.fileURL, details, progress), link);
    if (!self)
        co_return;
    // The empty prefix lets the error's own text stand alone in the bar.
    end(*video, outcome.failure, QString(), [&] {
        const QString text = link.toString(QUrl::FullyEncoded);
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(text);
        video->model->setMessage(QStringLiteral("Uploaded. The link is on your clipboard."));
        if (m_services.toasts) {
            // Copied out of the services, as the link is: the toast's button can be pressed after
            // this window and its controller are gone.
            std::function<void(const QUrl&)> openURL = m_services.openURL;
            m_services.toasts->show(QStringLiteral("Uploaded to YouTube"), text,
                                    QStringLiteral("checkmark.circle.fill"),
                                    ToastController::Action{QStringLiteral("Open"), [openURL, link] {
                                                                if (openURL)
                                                                    openURL(link);
                                                            }});
        }
    });
}

// Two waits follow one another, first for the file dialog and then for the exporter. begin() comes
// between them, so a cancelled dialog leaves no busy state to undo.
QCoro::Task<void> VideoWindowController::makeGuide(std::shared_ptr<OpenVideo> video)
{
    QPointer<VideoWindowController> self(this);
    const QUrl movie = video->capture.fileURL;
    const std::optional<RecordingTelemetry> telemetry = readTelemetry(movie);
    if (!telemetry) {
        video->model->setMessage(QStringLiteral("This recording has no click information, so there are no steps."));
        co_return;
    }

    const QFileInfo file(movie.toLocalFile());
    // Window-modal, awaited through its signal: the app's loop keeps running.
    auto* dialog = new QFileDialog(video->window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Make Guide"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The note below is added to the dialog's own layout, which only Qt's widget dialog has.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("Markdown (*.md)"));
    dialog->setDefaultSuffix(QStringLiteral("md"));
    dialog->setDirectory(file.absolutePath());
    dialog->selectFile(file.completeBaseName() + QStringLiteral(" guide.md"));
    // If the layout is not a grid the note is left out and the dialog works as usual. Otherwise it
    // takes a new last row across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* note =
            new QLabel(QStringLiteral("The steps are written here, with a folder of pictures beside them."), dialog);
        grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
    Completion<QStringList> answered;
    // The files are read while the dialog still exists; with WA_DeleteOnClose it may be gone once
    // the coroutine resumes. Any result but Accepted gives an empty list.
    QObject::connect(dialog, &QDialog::finished, dialog, [answered, dialog](int result) {
        answered.resolve(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
    const QStringList chosen = co_await answered;
    // An empty list stands for a cancelled dialog.
    if (!self || chosen.isEmpty())
        co_return;
    const QUrl output = QUrl::fromLocalFile(chosen.front());

    begin(*video->model, QStringLiteral("Writing the guide…"), QStringLiteral("Writing the guide"),
          QStringLiteral("Reading what you clicked."));
    std::function<void(double)> progress = [self](double fraction) {
        if (self)
            self->reportGuideProgress(fraction);
    };
    QUrl written;
    const Outcome outcome = co_await settle(GuideExporter::exportGuide(movie, *telemetry, output, progress), written);
    if (!self)
        co_return;
    end(*video, outcome.failure, QString(), [&] {
        video->model->setMessage(QStringLiteral("Wrote ") + written.fileName());
        if (m_services.reveal)
            m_services.reveal(written.toLocalFile());
    });
}

} // namespace stillwick
