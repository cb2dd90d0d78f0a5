// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "capture/WindowTarget.h"
#include "foundation/Async.h"
#include "foundation/RunningWork.h"
#include "platform/workspace/Workspace.h"
#include "recording/RecordingSession.h"
#include "recording/RecordingTelemetry.h"
#include "recording/TelemetryRecorder.h"
#include "selection/CaptureSelection.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace stillwick {

class UserDefaults;

// The screen-recording command: one command toggles. With no recording
// running it lets the user pick an area or a window, records it, and
// finishes the movie (smoothed pointer, GIF, the file in the capture folder
// with its telemetry and history entry, the thumbnail); with one running it
// stops it. While a recording runs, a clock keeps the elapsed time as text
// for the tray. Main thread.
class RecordingFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        std::shared_ptr<stillwick::RecordingSession> activeRecording READ activeRecording NOTIFY activeRecordingChanged)
    Q_PROPERTY(QString recordingElapsed READ recordingElapsed NOTIFY recordingElapsedChanged)
    Q_PROPERTY(bool isFinishingRecording READ isFinishingRecording NOTIFY isFinishingRecordingChanged)

public:
    using Frontmost = std::optional<workspace::RunningApplication>;

    // What the flow needs of the rest of the app.
    class Services {
    public:
        virtual ~Services() = default;
        // The busy guard and permission check every capture command opens
        // with; true when the command may go on (the capture flag is then
        // set).
        virtual bool beginCapture() = 0;
        virtual void endCapture() = 0;
        virtual Frontmost frontmostApplication() = 0;
        // The user's area or window on the frozen screens (or the one the
        // all-in-one toolbar left), the application in front given the
        // keyboard back afterwards; nothing when cancelled.
        virtual QCoro::Task<std::optional<CaptureSelection>> selectArea(Frontmost frontmost) = 0;
        // An alert for a UserFacingError, the last error message for all.
        virtual QCoro::Task<void> reportFailure(std::exception_ptr error) = 0;
        // The last capture, with the last error cleared.
        virtual void setLastCapture(const Capture& capture) = 0;
        virtual void addToHistory(const Capture& capture) = 0;
        virtual void showQuickAccess(const Capture& capture, const QImage& frame, QScreen* screen,
                                     double scaleFactor) = 0;
        // Adds the browser page's address to the capture later.
        virtual void attachBrowserPage(const Capture& capture, const std::optional<WindowTarget>& window) = 0;
        virtual void showWorking(const QString& title, const std::optional<QString>& detail) = 0;
        virtual void hideWorking() = 0;
        // The video work of the finish.
        virtual QCoro::Task<void> drawSmoothedPointer(QUrl movie, RecordingTelemetry telemetry,
                                                      TelemetryRecorder::Artwork artwork, QUrl output) = 0;
        virtual QCoro::Task<void> exportGIF(QUrl movie, QUrl output) = 0;
        virtual QCoro::Task<std::optional<QImage>> firstFrame(QUrl file, int maxSize) = 0;
        virtual std::optional<TelemetryRecorder::Artwork> pointerArtwork() = 0;
        virtual QScreen* screenForDisplay(std::uint32_t displayID) = 0;
    };

    using SessionFactory = std::function<std::shared_ptr<RecordingSession>(RecordingSession::Target target)>;

    // Sessions come from `makeSession`: the app's are made on its screen
    // (RecordingSession::Environment::system), a test gives its own. The
    // settings are read from `settings`, which outlives the flow.
    RecordingFlow(Services& services, const UserDefaults& settings, SessionFactory makeSession = {},
                  QObject* parent = nullptr);
    ~RecordingFlow() override;

    const std::shared_ptr<RecordingSession>& activeRecording() const { return m_activeRecording; }
    const QString& recordingElapsed() const { return m_recordingElapsed; }
    bool isFinishingRecording() const { return m_isFinishingRecording; }

    // Also restarts the clock for the new session, or stops it and empties
    // recordingElapsed.
    void setActiveRecording(std::shared_ptr<RecordingSession> session);
    void setRecordingElapsed(QString text);
    void setIsFinishingRecording(bool value);
    bool hasRecordingClock() const { return m_recordingClock.has_value(); }

    // Starts a recording, or stops the running one.
    QCoro::Task<void> recordScreen();
    // Stops the running recording, if any, and resumes once it is finished
    // as any stop finishes it (the app quits only then).
    QCoro::Task<void> stopAndFinish();
    // The session's target for a selection, with the display the finish
    // shows on and the window it names; nothing for a colour or a
    // measurement.
    struct Selected {
        RecordingSession::Target target;
        std::uint32_t displayID = 0;
        std::optional<WindowTarget> window;
    };
    static std::optional<Selected> target(const CaptureSelection& selection);

    // Turns the session's movie into the kept recording and gives its
    // file. After a full disk (`diskFull`) the movie is kept as it was
    // written, without the smoothed pointer or the GIF that would need room.
    // Throws what the GIF export and the move throw.
    QCoro::Task<QUrl> finishRecording(QUrl movie, std::optional<RecordingTelemetry> telemetry, std::uint32_t displayID,
                                      std::optional<WindowTarget> window, Frontmost frontmost, bool diskFull = false);

    // At start-up, before any recording: the recordings an earlier run left
    // unfinished (it was killed or crashed) go into the capture folder and
    // the history under the name of their time; how many did.
    QCoro::Task<int> recoverInterruptedRecordings();

    // Keeps recordingElapsed current while `session` runs, once a second,
    // until the token is cancelled.
    static QCoro::Task<void> runRecordingClock(std::shared_ptr<RecordingSession> session, QPointer<RecordingFlow> flow,
                                               CancellationToken token);

    // The "gif" setting, exactly so.
    static bool isGIF(const UserDefaults& settings);

Q_SIGNALS:
    void activeRecordingChanged();
    void recordingElapsedChanged();
    void isFinishingRecordingChanged();

private:
    QCoro::Task<void> record(Frontmost frontmost);

    Services& m_services;
    const UserDefaults& m_settings;
    SessionFactory m_makeSession;
    std::shared_ptr<RecordingSession> m_activeRecording;
    QString m_recordingElapsed;
    std::optional<CancellationToken> m_recordingClock;
    bool m_isFinishingRecording = false;
    // A recording from its session's start to the end of its finish.
    RunningWork m_work;
};

} // namespace stillwick
