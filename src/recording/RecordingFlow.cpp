// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingFlow.h"
#include "foundation/Async.h"

#include "capture/CaptureStore.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/media/FragmentedMovie.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "recording/RecordingFolder.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QScreen>
#include <QUuid>

#include <stdexcept>

namespace stillwick {

namespace {

// Carries a recording from the command to the saved file and its history entry. recordScreen()
// either stops the running session or lets record() select a target, run a session and hand its
// movie to finishRecording(), which completes, smooths, converts, moves and announces it. The
// active session and the finishing flag decide what a second command does meanwhile. Slow file
// work runs in the background, while settings and services are used on the main thread. A separate
// entry point takes in recordings that an earlier run left behind.
const QString kFinishing = QStringLiteral("Finishing your recording");

// The pixel size of the finished file itself: the movie's, or the GIF's.
QSize pixelSizeOf(const QUrl& file)
{
    const QString path = file.toLocalFile();
    if (QFileInfo(path).suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0)
        return QImageReader(path).size();
    try {
        return media::MovieReader(path).presentationSize();
    } catch (const media::MediaError&) {
        // An invalid size, which the caller turns into 0 by 0.
        return {};
    }
}

} // namespace

RecordingFlow::RecordingFlow(Services& services, const UserDefaults& settings, SessionFactory makeSession,
                             QObject* parent)
    : QObject(parent), m_services(services), m_settings(settings), m_makeSession(std::move(makeSession))
{
}

RecordingFlow::~RecordingFlow()
{
    // The clock loop is detached and does not end with this object, so it has to be told to stop.
    if (m_recordingClock)
        m_recordingClock->cancel();
}

bool RecordingFlow::isGIF(const UserDefaults& settings)
{
    // An unset format compares unequal, so movies are the default.
    return settings.stringForKey(SettingsKey::recordingFormat) == std::optional<QString>(QStringLiteral("gif"));
}

// --- State -----------------------------------------------------------------

void RecordingFlow::setActiveRecording(std::shared_ptr<RecordingSession> session)
{
    m_activeRecording = std::move(session);
    Q_EMIT activeRecordingChanged();

    // The previous clock is cancelled in either case, so two loops never write the elapsed text in
    // turn.
    if (m_recordingClock)
        m_recordingClock->cancel();
    if (m_activeRecording) {
        // The loop gets its own copy of the token, and cancelling the copy kept in
        // m_recordingClock is what ends it.
        CancellationToken token;
        m_recordingClock = token;
        detach(runRecordingClock(m_activeRecording, QPointer<RecordingFlow>(this), token),
               QStringLiteral("The recording clock"), log::Recording());
    } else {
        m_recordingClock.reset();
        // The empty text clears the time once no recording is active.
        setRecordingElapsed(QString());
    }
}

void RecordingFlow::setRecordingElapsed(QString text)
{
    if (text == m_recordingElapsed)
        return;
    m_recordingElapsed = std::move(text);
    Q_EMIT recordingElapsedChanged();
}

void RecordingFlow::setIsFinishingRecording(bool value)
{
    if (value == m_isFinishingRecording)
        return;
    m_isFinishingRecording = value;
    Q_EMIT isFinishingRecordingChanged();
}

QCoro::Task<void> RecordingFlow::runRecordingClock(std::shared_ptr<RecordingSession> session,
                                                   QPointer<RecordingFlow> flow, CancellationToken token)
{
    // The first tick at once: the tray shows 0:00 before the capture starts.
    while (!token.isCancelled()) {
        const QString text = RecordingStatus::elapsedText(session->status().startedAt(), QDateTime::currentDateTime());
        // The flow may have been destroyed during the sleep. The session cannot be, as the loop
        // shares ownership of it.
        if (flow)
            flow->setRecordingElapsed(text);
        const std::chrono::milliseconds second(1000);
        co_await sleepFor(second, token);
    }
}

// --- The command ---------------------------------------------------------------

std::optional<RecordingFlow::Selected> RecordingFlow::target(const CaptureSelection& selection)
{
    if (const AreaSelection* area = selection.area()) {
        // A missing or negative scale counts as 1, which also keeps the divisions below from
        // dividing by zero. At scale 1.5, an area 300 pixels wide becomes 200 points.
        const double scale = area->snapshot.scaleFactor > 0 ? area->snapshot.scaleFactor : 1.0;
        const QRect& pixels = area->pixelRect;
        const QRectF points(pixels.x() / scale, pixels.y() / scale, pixels.width() / scale, pixels.height() / scale);
        return Selected{RecordingSession::Area{area->snapshot.displayID, points, scale}, area->snapshot.displayID,
                        std::nullopt};
    }
    // The window is returned twice: as what to record, and as the source of the capture's app name
    // and title. An area leaves the second empty.
    if (const CaptureSelection::Window* window = selection.window())
        return Selected{window->target, window->snapshot.displayID, window->target};
    return std::nullopt;
}

QCoro::Task<void> RecordingFlow::recordScreen()
{
    if (m_activeRecording) {
        // The command that started it is waiting and finishes it.
        m_activeRecording->stop();
        co_return;
    }
    // The finishing flag is tested first, so a command refused for that reason never calls
    // beginCapture().
    if (m_isFinishingRecording || !m_services.beginCapture())
        co_return;
    // Read before the selection begins, since choosing an area can change which application is in
    // front.
    const Frontmost frontmost = m_services.frontmostApplication();

    // C++ allows no co_await inside a catch block, so the exception is carried out of it and
    // reported afterwards. The same pattern returns below.
    std::exception_ptr failure;
    try {
        co_await record(frontmost);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_services.endCapture();
        // A session whose start() threw is still set as active; left there, the next command would
        // try to stop it instead of recording.
        setActiveRecording(nullptr);
        co_await m_services.reportFailure(failure);
    }
}

QCoro::Task<void> RecordingFlow::stopAndFinish()
{
    // This only asks the session to stop. The record() call that is waiting on it does the
    // finishing, and idle() waits for that job.
    if (m_activeRecording)
        m_activeRecording->stop();
    QCoro::Task<void> finished = m_work.idle();
    co_await finished;
}

QCoro::Task<void> RecordingFlow::record(Frontmost frontmost)
{
    const std::optional<CaptureSelection> selection = co_await m_services.selectArea(frontmost);
    // The capture claim covers only the selection and is given back before the recording starts,
    // also when the selection was called off.
    m_services.endCapture();
    if (!selection)
        co_return;
    const std::optional<Selected> selected = target(*selection);
    if (!selected)
        co_return;

    if (!m_makeSession)
        throw std::logic_error("This recording command was given no way to record the screen.");
    std::shared_ptr<RecordingSession> session = m_makeSession(selected->target);
    // Held until this coroutine ends, so that stopAndFinish() waits for the finished file and not
    // just for the end of the capture.
    const RunningWork::Job job = m_work.begin();
    // Set before start() is awaited, because a second command must find the session in order to
    // stop it.
    setActiveRecording(session);
    const std::optional<QUrl> movie = co_await session->start();
    // From here to the finishing flag nothing suspends, so no command can slip in between the two
    // states.
    setActiveRecording(nullptr);
    if (!movie)
        co_return;
    const bool diskFull = session->stoppedByFullDisk();

    setIsFinishingRecording(true);
    std::exception_ptr failure;
    std::optional<QUrl> saved;
    try {
        saved = co_await finishRecording(*movie, session->telemetry(), selected->displayID, selected->window, frontmost,
                                         diskFull);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the failure is passed on, or one failed recording would block the command
    // from then on.
    setIsFinishingRecording(false);
    if (failure)
        std::rethrow_exception(failure);
    // The recording is already saved at this point; the error is thrown only to tell the user,
    // through the failure report in recordScreen().
    if (diskFull && saved)
        throw UserFacingError(QStringLiteral("Recording stopped: the disk is full"),
                              QStringLiteral("What was recorded until then is saved as “%1”.")
                                  .arg(QFileInfo(saved->toLocalFile()).fileName()));
}

QCoro::Task<QUrl> RecordingFlow::finishRecording(QUrl movie, std::optional<RecordingTelemetry> telemetry,
                                                 std::uint32_t displayID, std::optional<WindowTarget> window,
                                                 Frontmost frontmost, bool diskFull)
{
    // The folder as the settings name it now, read here on the main thread
    // where the settings live; the move below runs in the background.
    const CaptureStore store(m_settings);
    // current follows the file to be kept: the movie, then its smoothed copy, then the GIF.
    // rawMovie is set only when a smoothed copy has taken the movie's place.
    QUrl current = movie;
    std::optional<QUrl> rawMovie;

    // The movie was written in pieces so that a crash could not take it;
    // now it becomes an ordinary one. On a full disk there is no room for
    // the rewrite, nor for a smoothed copy or a GIF: the movie is kept as
    // it was written.
    if (!diskFull) {
        auto completing = runCatchingInBackground([path = movie.toLocalFile()] {
            media::FragmentedMovie::makeOrdinary(path);
            return true;
        });
        // A failure is only logged, and the work goes on with the movie in pieces.
        if (const std::exception_ptr error = (co_await completing).error)
            qCWarning(log::Recording).noquote() << "The movie stays in pieces:" << errorText(error);
    }

    // The smoothed pointer, when the movie was recorded without one.
    if (!diskFull && telemetry && telemetry->pointerRecordedSeparately) {
        // Without an artwork image there is nothing to draw, and the movie goes on without a
        // pointer.
        if (const std::optional<TelemetryRecorder::Artwork> artwork = m_services.pointerArtwork();
            artwork && artwork->image) {
            m_services.showWorking(kFinishing, QStringLiteral("Drawing the smoothed pointer into the video."));
            // The copy is written beside the movie, under a fresh UUID so that it meets no
            // existing file.
            const QUrl output = QUrl::fromLocalFile(
                QFileInfo(movie.toLocalFile())
                    .dir()
                    .filePath(QStringLiteral("Stillwick-smooth-%1.mp4")
                                  .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())));
            std::exception_ptr failure;
            try {
                co_await m_services.drawSmoothedPointer(movie, *telemetry, *artwork, output);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // The movie without it is still a good recording.
                qCCritical(log::Capture).noquote()
                    << QStringLiteral("Smoothing the pointer failed: %1").arg(errorText(failure));
            } else {
                rawMovie = movie;
                current = output;
            }
        }
    }

    // The GIF, when the user records GIFs.
    if (!diskFull && isGIF(m_settings)) {
        m_services.showWorking(kFinishing, QStringLiteral("Making the GIF."));
        const QFileInfo info(current.toLocalFile());
        // Only the last suffix is replaced: "a.b.mp4" becomes "a.b.gif".
        const QUrl gif = QUrl::fromLocalFile(info.dir().filePath(info.completeBaseName() + QStringLiteral(".gif")));
        std::exception_ptr failure;
        try {
            co_await m_services.exportGIF(current, gif);
        } catch (...) {
            failure = std::current_exception();
        }
        // Unlike smoothing, a failed GIF ends the whole step. The source is removed only further
        // down, so the movie stays on disk.
        if (failure) {
            m_services.hideWorking();
            std::rethrow_exception(failure);
        }
        // After smoothing this deletes the smoothed copy, and the raw movie is still there to be
        // kept below. Without smoothing it deletes the movie itself.
        QFile::remove(current.toLocalFile());
        current = gif;
    }

    // Into the capture folder.
    const QDateTime now = CaptureStore::now();
    // A long movie may be copied to another disk: off the main thread.
    auto moving = runCatchingInBackground([current, now, store] { return store.moveRecording(current, now); });
    BackgroundOutcome<QUrl> moved = co_await moving;
    if (moved.error) {
        m_services.hideWorking();
        std::rethrow_exception(moved.error);
    }
    const QUrl final = *moved.value;

    // The telemetry, and the raw movie beside it.
    if (telemetry) {
        // The telemetry's folder is derived from the final file, so this has to come after the
        // move. If writing it fails, the recording still counts as saved.
        const QUrl base = RecordingTelemetry::recordingsBase();
        try {
            telemetry->write(final, base);
        } catch (const Error& error) {
            qCWarning(log::Recording).noquote() << "The pointer telemetry couldn't be saved:" << error.description();
        }
        if (rawMovie) {
            const QString folder = RecordingTelemetry::folder(final, base).toLocalFile();
            // Writing the telemetry may have failed, so the folder is not taken for granted.
            QDir().mkpath(folder);
            const QString original = QDir(folder).filePath(QStringLiteral("original.mp4"));
            // QFile::rename() does not overwrite, so a file of that name has to go first.
            QFile::remove(original);
            if (!QFile::rename(rawMovie->toLocalFile(), original))
                qCWarning(log::Recording).noquote() << "The unedited recording couldn't be kept beside it";
        }
    }

    const std::optional<QImage> frame = co_await m_services.firstFrame(final, 640);
    QScreen* screen = m_services.screenForDisplay(displayID);
    // If the display has been unplugged since, a scale of 2 is assumed.
    const double scale = screen ? screen->devicePixelRatio() : 2.0;

    CaptureContext context;
    // A recorded window names its own application. The one that was in front before the selection
    // fills in for an area, or for a window without a name; the bundle ID is chosen separately in
    // the same way.
    if (window && window->appName)
        context.sourceAppName = window->appName;
    else if (frontmost)
        context.sourceAppName = frontmost->localizedName;
    if (window && window->bundleID)
        context.sourceBundleID = window->bundleID;
    else if (frontmost)
        context.sourceBundleID = frontmost->bundleIdentifier;
    if (window)
        context.windowTitle = window->title;
    // The recording's own size, not that of its thumbnail.
    const QSize size = pixelSizeOf(final);
    context.pixelWidth = size.isValid() ? size.width() : 0;
    context.pixelHeight = size.isValid() ? size.height() : 0;
    context.scaleFactor = scale;

    Capture record;
    record.id = QUuid::createUuid();
    record.kind = Capture::Kind::recording;
    record.fileURL = final;
    record.createdAt = now;
    record.context = context;

    if (CaptureStore::copyToClipboard(m_settings)) {
        // The file itself, not its contents.
        auto* data = new QMimeData();
        data->setUrls({final});
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear(QClipboard::Clipboard);
        // The clipboard takes ownership of data, so it is not deleted here.
        clipboard->setMimeData(data, QClipboard::Clipboard);
    }
    // An unsaved recording stays out of the history but still becomes the last capture.
    if (!CaptureStore::isUnsaved(final))
        m_services.addToHistory(record);
    m_services.setLastCapture(record);
    // Without a first frame there is no picture to show, so the quick access is left out.
    if (frame)
        m_services.showQuickAccess(record, *frame, screen, scale);
    m_services.attachBrowserPage(record, window);
    m_services.hideWorking();
    co_return final;
}

QCoro::Task<int> RecordingFlow::recoverInterruptedRecordings()
{
    // Folders and settings are read here, on the main thread; the file work
    // runs in the background.
    const CaptureStore store(m_settings);
    const QStringList folders = RecordingFolder::leftBehindIn(CaptureStore::saveDirectory(m_settings).toLocalFile());
    auto recovering =
        runCatchingInBackground([folders, store] { return RecordingFolder::recoverInterrupted(folders, store); });
    BackgroundOutcome<std::vector<RecordingFolder::Recovered>> outcome = co_await recovering;
    // Recovery failing is logged and reported as zero recordings; it does not reach the caller as
    // an exception.
    if (outcome.error) {
        qCWarning(log::Recording).noquote()
            << "Interrupted recordings couldn't be recovered:" << errorText(outcome.error);
        co_return 0;
    }
    for (const RecordingFolder::Recovered& recovered : *outcome.value) {
        Capture record;
        record.id = QUuid::createUuid();
        record.kind = Capture::Kind::recording;
        record.fileURL = recovered.fileURL;
        record.createdAt = recovered.recordedAt;
        record.context.pixelWidth = recovered.pixelSize.width();
        record.context.pixelHeight = recovered.pixelSize.height();
        // No display is known for a recovered file, so one pixel counts as one point.
        record.context.scaleFactor = 1.0;
        if (!CaptureStore::isUnsaved(recovered.fileURL))
            m_services.addToHistory(record);
    }
    // Counts unsaved recordings too, though they were not added to the history.
    co_return int(outcome.value->size());
}

} // namespace stillwick
