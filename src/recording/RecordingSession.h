// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/WindowTarget.h"
#include "foundation/Async.h"
#include "platform/media/RecordingStream.h"
#include "platform/screen/ShareableContent.h"
#include "recording/RecordingStatus.h"
#include "recording/RecordingTelemetry.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QScreen;

namespace stillwick {

class TelemetryRecorder;
class UserDefaults;

// A floating part of a recording that the session puts up and takes down
// with it and that the recording must show: the click-and-keystroke overlay
// and the webcam bubble.
class RecordingCompanion {
public:
    virtual ~RecordingCompanion() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Its window, so that the recording keeps it in the picture.
    virtual std::optional<std::uint32_t> windowID() const = 0;
};

// Records one area of a display, or one window, into a temporary MPEG-4
// movie, with the controls, the border and the pointer telemetry, until it
// is told to stop. Main thread.
class RecordingSession : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    struct Area {
        std::uint32_t displayID = 0;
        // Points from the display's top-left corner.
        QRectF rect;
        // The display's pixels per point.
        double scaleFactor = 1;
        bool operator==(const Area&) const = default;
    };
    using Target = std::variant<Area, WindowTarget>;

    // What the session runs on: the system's parts unless a test gives its
    // own (the only way to reach the stream's fault injection).
    struct Environment {
        // Every window, desktop windows included.
        std::function<QCoro::Task<screen::ShareableContent>()> shareableContent;
        // The blocklist's filter for a recording of `display`, keeping `keep`.
        std::function<QCoro::Task<screen::ContentFilter>(screen::ShareableDisplay display,
                                                         std::vector<screen::ShareableWindow> keep)>
            contentFilter;
        media::RecordingStream::Factory makeStream;
        std::function<QCoro::Task<bool>()> requestMicrophoneAccess;
        // The webcam bubble and the click-and-keystroke overlay for the
        // area on screen; left empty, a recording has neither
        // (addRecordingCompanions gives the app's). The overlay may be
        // nothing when the settings turn both of its parts off.
        std::function<QCoro::Task<bool>()> requestCameraAccess;
        std::function<std::unique_ptr<RecordingCompanion>(QRectF area)> makeOverlay;
        std::function<std::unique_ptr<RecordingCompanion>(QRectF area)> makeWebcam;
        // The user's Focus shortcuts at the start and the end.
        std::function<void()> recordingStarted;
        std::function<void()> recordingStopped;
        std::function<QScreen*(std::uint32_t displayID)> screenForDisplay;
        std::function<QScreen*(const QRectF& rect)> screenForRect;
        std::function<void(const QString& title, const std::optional<QString>& detail, const QString& symbol)>
            showToast;
        std::function<std::unique_ptr<TelemetryRecorder>(QRectF frame, bool pointerRecordedSeparately,
                                                         Clock::time_point start)>
            makeTelemetryRecorder;
        // Where the temporary movie goes: the system's is a private folder
        // on the save folder's file system. May throw when there is none.
        std::function<QString()> temporaryFolder;

        // The system's, recording from `screen` what the blocklist and save
        // folder in `defaults` allow; both must outlive the sessions.
        static Environment system(screen::ScreenSource& screen, const UserDefaults& defaults);
    };

    // Reads its settings from `settings`, which outlives it.
    RecordingSession(Target target, Environment environment, const UserDefaults& settings, QObject* parent = nullptr);
    ~RecordingSession() override;

    RecordingStatus& status() const { return *m_status; }
    const Target& target() const { return m_target; }
    const std::optional<RecordingTelemetry>& telemetry() const { return m_telemetry; }
    const std::optional<bool>& pendingStop() const { return m_pendingStop; }
    bool isWaitingForStop() const { return m_stopContinuation.has_value(); }
    // The disk filled up during the recording: the movie start() returned
    // ends at the last picture that was completely written.
    bool stoppedByFullDisk() const { return m_stoppedByFullDisk; }
    const std::vector<QPointer<QWidget>>& panels() const { return m_panels; }

    // Runs the whole recording: the movie when it was stopped to keep it,
    // nothing after a discard (the movie is gone then). Throws
    // CaptureError (noDisplay, windowUnavailable), UserFacingError
    // "Recording stopped" after a capture failure, or the platform's error.
    QCoro::Task<std::optional<QUrl>> start();
    // Ends the recording and keeps the movie.
    void stop();
    // Ends the recording and deletes the movie.
    void discard();
    // The first request nobody has taken yet wins.
    void finish(bool save);
    // The save flag of the request that ends the recording.
    QCoro::Task<bool> waitForStop();
    // Takes the panels, the overlay and the bubble down.
    void teardown();
    // The app's own windows the recording shows: the overlay's, the
    // bubble's.
    std::vector<std::uint32_t> capturedPanels() const;

    // The target in Qt's global coordinates, with its screen; nothing for
    // an area on a display without a screen.
    struct ScreenArea {
        QRectF rect;
        QScreen* screen = nullptr;
    };
    std::optional<ScreenArea> areaOnScreen() const;

    // Puts up the overlay, the bubble, the border and the controls.
    void showControls();

    // --- Settings and rules -------------------------------------------

    // 30 when absent or below 1.
    int framesPerSecond() const;
    // recordingShowCursor when stored as a Boolean, else true.
    bool showsCursorSetting() const;
    bool isGIF() const;
    bool isHEVC() const;

    // Rounded half away from zero, then down to even, at least 2.
    static int evenPixels(double value);
    // The display whose frame overlaps `rect` most; the earlier wins a tie,
    // a single display wins without any overlap.
    static std::optional<screen::ShareableDisplay> largestOverlapDisplay(
        const std::vector<screen::ShareableDisplay>& displays, const QRectF& rect);

    // What the stream shows for a target and at what size.
    struct StreamSetup {
        screen::ContentFilter filter;
        QRectF sourceRect;
        int width = 0;
        int height = 0;
        bool ignoreShadowsSingleWindow = false;
    };
    // A window target: alone, or with the own windows on its display when
    // there are some. `scaleOf` gives a display's pixels per point.
    static StreamSetup windowSetup(const screen::ShareableWindow& window, const QRectF& frame,
                                   const std::vector<screen::ShareableWindow>& own,
                                   const std::vector<screen::ShareableDisplay>& displays,
                                   const std::function<std::optional<double>(std::uint32_t)>& scaleOf);

Q_SIGNALS:
    // The file writer failed or the stream stopped; the recording ends.
    void captureFailed(const QString& message);

private:
    struct Events;

    QCoro::Task<StreamSetup> streamSetup(const screen::ShareableContent& content);
    void handleFailure(const QString& message);
    void handleFullDisk();

    Target m_target;
    Environment m_environment;
    const UserDefaults& m_settings;
    RecordingStatus* m_status;
    std::optional<Completion<bool>> m_stopContinuation;
    std::optional<bool> m_pendingStop;
    std::vector<QPointer<QWidget>> m_panels;
    std::unique_ptr<RecordingCompanion> m_overlay;
    std::unique_ptr<RecordingCompanion> m_webcam;
    bool m_showsWebcam = false;
    std::unique_ptr<TelemetryRecorder> m_telemetryRecorder;
    std::optional<RecordingTelemetry> m_telemetry;
    // The failure that ended the capture, if one did; later ones replace it.
    std::optional<QString> m_failure;
    bool m_stoppedByFullDisk = false;
    std::shared_ptr<Events> m_events;
};

} // namespace stillwick
