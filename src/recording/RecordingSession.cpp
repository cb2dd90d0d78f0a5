// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingSession.h"

#include "capture/CaptureBlocklist.h"
#include "capture/CaptureError.h"
#include "capture/CaptureStore.h"
#include "capture/ScreenshotService.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/StoredSettings.h"
#include "platform/media/AudioCapture.h"
#include "platform/screen/ScreenSource.h"
#include "recording/RecordingFolder.h"
#include "recording/TelemetryRecorder.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace stillwick {

using screen::ContentFilter;
using screen::ShareableContent;
using screen::ShareableDisplay;
using screen::ShareableWindow;

namespace {

constexpr std::chrono::milliseconds kSettleTime{150};
constexpr std::chrono::milliseconds kFinishTimeout{5000};

void removeFile(const QUrl& url)
{
    // A movie that cannot be removed stays; nothing to tell the user.
    QFile::remove(url.toLocalFile());
}

} // namespace

// The bridge from the stream's threads to the session: every report is
// queued to the main thread and dropped once the session has stopped
// watching.
struct RecordingSession::Events {
    // Read on the main thread, inside the action that post() queues; the stream's callbacks only
    // pass the shared Events along.
    QPointer<RecordingSession> session;
    std::atomic<bool> watching{true};
    // Resolved by the stream's outputDidFinish or by the timeout in start(), whichever comes
    // first. It does not go through post(), so clearing `watching` does not hold it back.
    Completion<void> finished;
    // The last failure the stream reported, kept at once on the reporting
    // thread: a failure while stopping must still be seen when the stop
    // finishes before its queued report reaches the session.
    std::mutex mutex;
    std::optional<QString> failure;
    // The disk filled up; the movie as far as it got is kept.
    std::atomic<bool> diskFull{false};

    // A later reason replaces an earlier one. Each stream callback that reports a failure calls
    // this before it posts, so the reason is stored before the main thread can act on the report.
    void noteFailure(const QString& reason)
    {
        const std::lock_guard lock(mutex);
        failure = reason;
    }
    std::optional<QString> reportedFailure()
    {
        const std::lock_guard lock(mutex);
        return failure;
    }

    static void post(const std::shared_ptr<Events>& events, std::function<void(RecordingSession&)> action)
    {
        // Queued to the application object rather than to the session, which may be gone by the
        // time the report is delivered. The lambda holds the shared Events, so the checks below
        // can still be made then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [events, action = std::move(action)] {
                // Checked on delivery, not when posting: a report may sit in the queue while the
                // session is destroyed or finishes, and it must then do nothing.
                if (events->session && events->watching.load())
                    action(*events->session);
            },
            Qt::QueuedConnection);
    }
};

// The functions keep references to `screen` and `defaults`, so both must outlive the environment
// and the sessions that use it.
RecordingSession::Environment RecordingSession::Environment::system(screen::ScreenSource& screen,
                                                                    const UserDefaults& defaults)
{
    Environment environment;
    // The capture belongs to the function object, not to the coroutine's own frame. The
    // environment holding this function must therefore stay alive until the returned task has
    // finished. The same goes for the content filter below.
    environment.shareableContent = [&screen]() -> QCoro::Task<ShareableContent> {
        co_return co_await screen.shareableContent(false, false);
    };
    environment.contentFilter = [&screen, &defaults](ShareableDisplay display,
                                                     std::vector<ShareableWindow> keep) -> QCoro::Task<ContentFilter> {
        co_return co_await CaptureBlocklist::contentFilter(screen, std::move(display), false, std::move(keep),
                                                           defaults);
    };
    environment.makeStream = [&screen](media::RecordingStream::Configuration configuration,
                                       media::RecordingStream::Delegate delegate) {
        return media::RecordingStream::make(screen, std::move(configuration), std::move(delegate));
    };
    environment.requestMicrophoneAccess = []() -> QCoro::Task<bool> {
        // Sound servers here ask nobody: the microphone can be used when
        // there is a server to record from.
        QFuture<bool> available = runInBackground([] { return media::AudioCapture::isAvailable(); });
        co_return co_await available;
    };
    environment.screenForDisplay = [&screen](std::uint32_t displayID) {
        return ScreenLookup(screen).forDisplay(displayID);
    };
    environment.screenForRect = [](const QRectF& rect) { return ScreenLookup::forRect(rect); };
    environment.showToast = [](const QString& title, const std::optional<QString>& detail, const QString& symbol) {
        ToastController::shared().show(title, detail, symbol);
    };
    environment.makeTelemetryRecorder = [](QRectF frame, bool separately, Clock::time_point start) {
        return std::make_unique<TelemetryRecorder>(frame, separately, start);
    };
    // Looked up on each call, so the folder follows the save folder that is set when a recording
    // starts.
    environment.temporaryFolder = [&defaults] {
        return RecordingFolder::forSaveFolder(CaptureStore::currentDirectory(defaults).toLocalFile());
    };
    return environment;
}

RecordingSession::RecordingSession(Target target, Environment environment, const UserDefaults& settings,
                                   QObject* parent)
    : QObject(parent),
      m_target(std::move(target)),
      m_environment(std::move(environment)),
      m_settings(settings),
      m_status(new RecordingStatus(this))
{
}

RecordingSession::~RecordingSession()
{
    // Cleared first, so that reports still in the queue do nothing. `m_events` is null when
    // start() never got as far as making its stream.
    if (m_events)
        m_events->watching = false;
    teardown();
}

// --- Settings ------------------------------------------------------------------

int RecordingSession::framesPerSecond() const
{
    return StoredSettings::recordingFramesPerSecond(m_settings);
}

bool RecordingSession::showsCursorSetting() const
{
    return StoredSettings::recordingShowCursor(m_settings);
}

bool RecordingSession::isGIF() const
{
    // A missing setting compares unequal, so the format counts as a movie unless "gif" is stored.
    // isHEVC() works the same way for the codec.
    return m_settings.stringForKey(SettingsKey::recordingFormat) == std::optional<QString>(QStringLiteral("gif"));
}

bool RecordingSession::isHEVC() const
{
    return m_settings.stringForKey(SettingsKey::recordingCodec) == std::optional<QString>(QStringLiteral("hevc"));
}

// Turns a size in pixels into an even number of at least 2, since video with halved colour planes
// needs even sides. 901.5 rounds to 902 and stays; 1081 drops to 1080; 0, negative values, NaN and
// infinity give 2.
int RecordingSession::evenPixels(double value)
{
    if (!std::isfinite(value))
        return 2;
    const double rounded = std::round(value); // halves away from zero
    if (rounded < 2)
        return 2;
    // Caps the value before the cast, because converting a double beyond the range of int is
    // undefined. The cap, 2147483646, is itself even.
    const double limit = double(std::numeric_limits<int>::max() - 1);
    return int(std::min(rounded, limit)) & ~1;
}

std::optional<ShareableDisplay> RecordingSession::largestOverlapDisplay(const std::vector<ShareableDisplay>& displays,
                                                                        const QRectF& rect)
{
    // No displays gives nothing, but a rectangle that touches none of them still gets the first
    // display in the list.
    if (displays.empty())
        return std::nullopt;
    auto area = [&](const ShareableDisplay& display) {
        const QRectF overlap = display.frame.intersected(rect);
        return overlap.isEmpty() ? 0.0 : overlap.width() * overlap.height();
    };
    const ShareableDisplay* best = &displays.front();
    double bestArea = area(*best);
    for (size_t i = 1; i < displays.size(); ++i) {
        const double candidate = area(displays[i]);
        // Strictly greater, so on a tie the earlier display wins: a window lying half on each of
        // two displays goes to the one listed first.
        if (candidate > bestArea) {
            best = &displays[i];
            bestArea = candidate;
        }
    }
    return *best;
}

// --- Stop requests -----------------------------------------------------------

void RecordingSession::stop()
{
    finish(true);
}

void RecordingSession::discard()
{
    finish(false);
}

// Hands the answer to a waiting start(), or keeps it for waitForStop() when the recording is not
// that far yet.
void RecordingSession::finish(bool save)
{
    if (m_stopContinuation) {
        // Copied out and cleared before it is resolved, so that a second stop, even one made by
        // code that the resolve sets running, cannot answer the same wait twice.
        const Completion<bool> continuation = *m_stopContinuation;
        m_stopContinuation.reset();
        continuation.resolve(save);
        return;
    }
    // The first request wins: a stop() followed by a discard() before anyone waits still saves the
    // movie.
    if (!m_pendingStop)
        m_pendingStop = save;
}

QCoro::Task<bool> RecordingSession::waitForStop()
{
    // A stop made during the permission questions or the settle time lands here. It does not cut
    // the setup short: the stream still starts, and is then ended at once.
    if (m_pendingStop)
        co_return *m_pendingStop;
    // One copy is kept in the member for finish() and the failure handlers to resolve, while the
    // local one is awaited here.
    Completion<bool> continuation(this);
    m_stopContinuation = continuation;
    co_return co_await continuation;
}

void RecordingSession::handleFailure(const QString& message)
{
    qCCritical(log::Recording).noquote() << QStringLiteral("Recording failed: %1").arg(message);
    // Kept besides the stop answer, because it decides the outcome: start() throws when this is
    // set, even if an earlier stop() had asked for the movie to be saved.
    m_failure = message;
    Q_EMIT captureFailed(message);
    // A capture failure ends the recording as a discard.
    if (m_stopContinuation) {
        const Completion<bool> continuation = *m_stopContinuation;
        m_stopContinuation.reset();
        continuation.resolve(false);
    } else if (!m_pendingStop) {
        m_pendingStop = false;
    }
}

void RecordingSession::handleFullDisk()
{
    qCCritical(log::Recording).noquote() << "Recording stopped: the disk is full";
    m_stoppedByFullDisk = true;
    // What was recorded is kept, unless the user asked to discard it.
    if (m_stopContinuation) {
        const Completion<bool> continuation = *m_stopContinuation;
        m_stopContinuation.reset();
        continuation.resolve(true);
    } else if (!m_pendingStop) {
        // Set only when no request is pending, so an earlier discard() stands and start() removes
        // the movie.
        m_pendingStop = true;
    }
}

// Can be called more than once, and is: by the failing paths of start(), at its end and again by
// the destructor. Everything taken down is cleared or reset, so a repeated call finds nothing left
// to do.
void RecordingSession::teardown()
{
    for (const QPointer<QWidget>& panel : m_panels) {
        // The panels are held by QPointer, as one may already have been deleted elsewhere.
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
    }
    m_panels.clear();
    if (m_overlay) {
        m_overlay->stop();
        m_overlay.reset();
    }
    if (m_webcam) {
        m_webcam->stop();
        m_webcam.reset();
    }
}

// Gives the window ids of the overlay and the webcam, which streamSetup() looks up in the
// shareable content so that they appear in the movie. A companion that is absent or has no window
// id yet is left out.
std::vector<std::uint32_t> RecordingSession::capturedPanels() const
{
    std::vector<std::uint32_t> windows;
    for (const RecordingCompanion* companion : {m_overlay.get(), m_webcam.get()}) {
        if (companion) {
            if (const std::optional<std::uint32_t> id = companion->windowID())
                windows.push_back(*id);
        }
    }
    return windows;
}

std::optional<RecordingSession::ScreenArea> RecordingSession::areaOnScreen() const
{
    // Qt's global coordinates are the display coordinates here: a window's
    // frame needs no flipping, an area only its display's corner added.
    if (const WindowTarget* window = std::get_if<WindowTarget>(&m_target)) {
        QScreen* screen = m_environment.screenForRect ? m_environment.screenForRect(window->frame) : nullptr;
        // The screen may be null here, while the frame is still valid; callers must check it. For
        // an area a missing screen gives no result at all, because its position cannot be worked
        // out without one.
        return ScreenArea{window->frame, screen};
    }
    const Area& area = std::get<Area>(m_target);
    QScreen* screen = m_environment.screenForDisplay ? m_environment.screenForDisplay(area.displayID) : nullptr;
    if (!screen)
        return std::nullopt;
    // An area is stored relative to its display: one at (100, 50) on a display whose corner is
    // (1920, 0) lies at (2020, 50).
    return ScreenArea{area.rect.translated(QRectF(screen->geometry()).topLeft()), screen};
}

// --- Filter and size ------------------------------------------------------------

RecordingSession::StreamSetup RecordingSession::windowSetup(
    const ShareableWindow& window, const QRectF& frame, const std::vector<ShareableWindow>& own,
    const std::vector<ShareableDisplay>& displays, const std::function<std::optional<double>(std::uint32_t)>& scaleOf)
{
    // With own windows to show, the target is recorded as a cut-out of its display, as a
    // single-window filter could not hold them too. Without own windows, or without a display to
    // use, it falls through to the single window.
    if (!own.empty()) {
        if (const std::optional<ShareableDisplay> display = largestOverlapDisplay(displays, frame)) {
            // The display showing the target window and the own windows, and
            // nothing else.
            std::vector<std::uint32_t> shown{window.windowID};
            for (const ShareableWindow& entry : own)
                shown.push_back(entry.windowID);
            // The predicate answers true for windows to leave out. It copies `shown`, because the
            // filter lives on after this function has returned.
            ContentFilter filter = ContentFilter::display(*display, [shown](const ShareableWindow& candidate) {
                return std::find(shown.begin(), shown.end(), candidate.windowID) == shown.end();
            });
            const double scale = scaleOf(display->displayID).value_or(2.0);
            // The source rectangle is relative to the display. A frame of 800 by 601 at (2020, 50)
            // on a display at (1920, 0) becomes one at (100, 50); at a scale of 1.5 the movie is
            // 1200 by 902.
            const QRectF source = frame.translated(-display->frame.topLeft());
            return StreamSetup{std::move(filter), source, evenPixels(source.width() * scale),
                               evenPixels(source.height() * scale), false};
        }
    }
    ContentFilter filter = ContentFilter::desktopIndependentWindow(window);
    // Scale and size are read before the filter is moved into the result; reading them afterwards
    // would use a moved-from object.
    const double scale = filter.pointPixelScale();
    const QRectF content = filter.contentRect();
    const int width = evenPixels(content.width() * scale);
    const int height = evenPixels(content.height() * scale);
    // The empty source rectangle tells start() to leave the stream's own setting alone, so that
    // the whole window is taken.
    return StreamSetup{std::move(filter), QRectF(), width, height, true};
}

QCoro::Task<RecordingSession::StreamSetup> RecordingSession::streamSetup(const ShareableContent& content)
{
    // Matched by id against the listed windows, so a companion missing from `content` is not added
    // to the filter.
    const std::vector<std::uint32_t> ownIDs = capturedPanels();
    std::vector<ShareableWindow> own;
    for (const ShareableWindow& window : content.windows) {
        if (std::find(ownIDs.begin(), ownIDs.end(), window.windowID) != ownIDs.end())
            own.push_back(window);
    }

    if (const WindowTarget* target = std::get_if<WindowTarget>(&m_target)) {
        const auto found =
            std::find_if(content.windows.begin(), content.windows.end(),
                         [&](const ShareableWindow& window) { return window.windowID == target->windowID; });
        // The window may have been closed since it was picked. The controls are already up by now,
        // so they are taken down before the error leaves.
        if (found == content.windows.end()) {
            teardown();
            throw CaptureError::windowUnavailable();
        }
        auto scaleOf = [this](std::uint32_t displayID) -> std::optional<double> {
            QScreen* screen = m_environment.screenForDisplay ? m_environment.screenForDisplay(displayID) : nullptr;
            return screen ? std::optional<double>(screen->devicePixelRatio()) : std::nullopt;
        };
        co_return windowSetup(*found, target->frame, own, content.displays, scaleOf);
    }

    const Area area = std::get<Area>(m_target);
    const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                      [&](const ShareableDisplay& entry) { return entry.displayID == area.displayID; });
    if (display == content.displays.end()) {
        teardown();
        throw CaptureError::noDisplay();
    }
    std::optional<ContentFilter> filter;
    std::exception_ptr failure;
    try {
        // The own windows are passed as those to keep, so that the blocklist does not remove them
        // from the picture.
        filter = co_await m_environment.contentFilter(*display, own);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        teardown();
        std::rethrow_exception(failure);
    }
    // An area carries its own scale factor, so its size does not depend on looking up a screen,
    // unlike that of a window.
    co_return StreamSetup{std::move(*filter), area.rect, evenPixels(area.rect.width() * area.scaleFactor),
                          evenPixels(area.rect.height() * area.scaleFactor), false};
}

// --- The recording --------------------------------------------------------------

QCoro::Task<std::optional<QUrl>> RecordingSession::start()
{
    // Settings are read once, as the recording starts.
    const bool wantsMicrophone = StoredSettings::recordingMicrophone(m_settings);
    const bool wantsWebcam = StoredSettings::webcamEnabled(m_settings);
    const int fps = framesPerSecond();
    const bool showsCursor = showsCursorSetting();
    const bool smoothPointer = StoredSettings::recordingSmoothPointer(m_settings);
    const bool systemAudio = StoredSettings::recordingSystemAudio(m_settings);
    // A GIF recording is first written as an MP4 like the others, with H.264 whatever the codec
    // setting says.
    const bool hevc = isHEVC() && !isGIF();

    // 1–2. Permissions; a refusal only leaves the part out.
    const bool microphone =
        wantsMicrophone && m_environment.requestMicrophoneAccess && co_await m_environment.requestMicrophoneAccess();
    if (wantsWebcam && m_environment.requestCameraAccess)
        m_showsWebcam = co_await m_environment.requestCameraAccess();

    // 3–4. The controls up, and a moment for them to show.
    showControls();
    const CancellationToken uncancelled;
    // The wait has to come before the windows are listed: streamSetup() finds the overlay and the
    // webcam in that list, and one not yet showing there would be missing from the movie.
    co_await sleepFor(kSettleTime, uncancelled);

    // 5–6. What there is to record, and how.
    ShareableContent content;
    std::exception_ptr failure;
    try {
        content = co_await m_environment.shareableContent();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        teardown();
        std::rethrow_exception(failure);
    }
    // Not wrapped like the steps around it, because streamSetup() takes the controls down itself
    // before it throws its errors.
    StreamSetup setup = co_await streamSetup(content);

    // 7–12. The stream and its file.
    media::RecordingStream::Configuration configuration;
    configuration.filter = setup.filter;
    configuration.stream.width = setup.width;
    configuration.stream.height = setup.height;
    if (!setup.sourceRect.isEmpty())
        configuration.stream.sourceRect = setup.sourceRect;
    configuration.stream.ignoreShadowsSingleWindow = setup.ignoreShadowsSingleWindow;
    configuration.stream.framesPerSecond = fps;
    // The system pointer goes into the movie only when it is to be shown
    // and is not going to be drawn in smoothed afterwards.
    configuration.stream.showsCursor = showsCursor && !smoothPointer;
    configuration.stream.queueDepth = 6;
    configuration.capturesAudio = systemAudio;
    configuration.captureMicrophone = microphone;
    QString folder;
    try {
        folder = m_environment.temporaryFolder ? m_environment.temporaryFolder() : Folders::temporary();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        teardown();
        std::rethrow_exception(failure);
    }
    // A fresh UUID in the name keeps recordings that share the folder from writing over each
    // other.
    const QUrl movie = QUrl::fromLocalFile(QDir(folder).filePath(
        QStringLiteral("Stillwick-%1.mp4").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())));
    configuration.outputPath = movie.toLocalFile();
    configuration.encoding = hevc ? media::VideoEncoding::hevc : media::VideoEncoding::h264;

    // 13–14. The reports of the stream, and the watcher that ends the
    // recording on a failure.
    m_failure.reset();
    auto events = std::make_shared<Events>();
    // Linked up before the stream is made, so that reports arriving as early as the start of the
    // capture reach the session.
    events->session = this;
    m_events = events;
    media::RecordingStream::Delegate delegate;
    delegate.streamDidStop = [events](const QString& reason) {
        events->noteFailure(reason);
        Events::post(events, [reason](RecordingSession& session) { session.handleFailure(reason); });
    };
    delegate.outputDidFail = [events](const QString& reason) {
        events->noteFailure(reason);
        Events::post(events, [reason](RecordingSession& session) { session.handleFailure(reason); });
    };
    delegate.outputFilledDisk = [events] {
        // Set on the reporting thread before the queued call, so that start() sees it even if the
        // session has not yet handled the report.
        events->diskFull = true;
        Events::post(events, [](RecordingSession& session) { session.handleFullDisk(); });
    };
    delegate.outputDidFinish = [events] { events->finished.resolve(); };
    delegate.soundUnavailable = [events](const QString& reason) {
        Events::post(events, [reason](RecordingSession& session) {
            if (session.m_environment.showToast)
                session.m_environment.showToast(QStringLiteral("Recording without sound"), reason,
                                                QStringLiteral("exclamationmark.triangle.fill"));
        });
    };
    std::shared_ptr<media::RecordingStream> stream = m_environment.makeStream(configuration, delegate);

    // 15–16. The Focus shortcut, then the capture.
    if (m_environment.recordingStarted)
        m_environment.recordingStarted();
    // Named: a future awaited as a temporary does not survive the suspension.
    auto started = runCatchingInBackground([stream] {
        stream->startCapture();
        return true;
    });
    failure = (co_await started).error;
    if (failure) {
        events->watching = false;
        teardown();
        std::rethrow_exception(failure);
    }

    // 17–18. Running: the clocks start, and the telemetry on the stream's
    // own time base.
    // The moment of movie time 0, so that the clocks read what the movie
    // holds.
    const auto sinceStart =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stream->startInstant());
    // Moves the start back by the time since the capture began: if it started 300 ms ago, the
    // clock opens at 0.3 seconds. A start instant that still lies ahead counts as 0, so the time
    // shown is never in the future.
    m_status->setStartedAt(QDateTime::currentDateTime().addMSecs(-std::max<qint64>(0, sinceStart.count())));
    // The rectangle the telemetry relates to: the recorded area on screen or, when its screen
    // cannot be found, the primary screen. With neither there is no telemetry.
    std::optional<QRectF> frame;
    if (const std::optional<ScreenArea> area = areaOnScreen())
        frame = area->rect;
    else if (QScreen* main = QGuiApplication::primaryScreen())
        frame = QRectF(main->geometry());
    if (frame && m_environment.makeTelemetryRecorder) {
        // The second argument is true just when the pointer is wanted but was kept out of the
        // stream, so that it can be drawn in later. Sharing the stream's start instant keeps the
        // telemetry in step with the movie.
        m_telemetryRecorder =
            m_environment.makeTelemetryRecorder(*frame, showsCursor && smoothPointer, stream->startInstant());
        m_telemetryRecorder->start();
    }

    qCInfo(log::Recording).noquote() << QStringLiteral("Recording started (%1\u00D7%2, mic %3, system audio %4)")
                                            .arg(configuration.stream.width)
                                            .arg(configuration.stream.height)
                                            .arg(microphone ? QStringLiteral("true") : QStringLiteral("false"))
                                            .arg(systemAudio ? QStringLiteral("true") : QStringLiteral("false"));

    // 20. Until a stop, a discard or a failure.
    const bool save = co_await waitForStop();

    // Stopping.
    if (m_environment.recordingStopped)
        m_environment.recordingStopped();
    // Ended before the stream is stopped, and its result kept in `m_telemetry`, which stays
    // available after the recorder is gone.
    if (m_telemetryRecorder) {
        m_telemetry = m_telemetryRecorder->stop();
        m_telemetryRecorder.reset();
    }
    // A stream that does not stop cleanly still ends here.
    auto stopped = runCatchingInBackground([stream] {
        stream->stopCapture();
        return true;
    });
    co_await stopped;
    // The file is complete when the writer says so, or after five seconds
    // at most.
    QTimer::singleShot(kFinishTimeout, this, [events] { events->finished.resolve(); });
    // Goes on when the writer has finished or the timer fires. Looking for the movie before this
    // could find a file still being written.
    co_await events->finished;

    // From here on queued reports are ignored, so what they would have said is read straight from
    // the shared state below. A failure the session has already handled takes precedence over the
    // stored one.
    events->watching = false;
    if (!m_failure)
        m_failure = events->reportedFailure();
    // Read from the flag set on the stream's thread, since handleFullDisk() may not have run if
    // the disk filled up while stopping.
    m_stoppedByFullDisk = events->diskFull.load();
    // A failure outranks the answer to save: the movie is removed and the caller gets an error. A
    // full disk alone does not come this way, so its movie can still be returned.
    if (m_failure) {
        removeFile(movie);
        teardown();
        throw UserFacingError(QStringLiteral("Recording stopped"), *m_failure);
    }
    // Stays empty after a discard and when no file was written, so callers must take an empty
    // result as a normal end, not as a failure.
    std::optional<QUrl> result;
    if (!save) {
        removeFile(movie);
    } else if (QFileInfo::exists(movie.toLocalFile())) {
        result = movie;
    } else {
        // Stopped before its first picture: the stream kept no movie.
        qCInfo(log::Recording) << "The recording has no pictures: nothing is saved";
    }
    teardown();
    co_return result;
}

} // namespace stillwick
