// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace stillwick {

// One screen recording; the recording flow makes and finishes it.
class RecordingSession;

// What the menu and the tray icon show of a screen recording: the running
// one, its elapsed time, and whether it is being finished; and the clock
// that keeps the time current. Kept with the recording, not with the
// capture coordinator. Main thread.
class RecordingState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::shared_ptr<stillwick::RecordingSession> activeRecording READ activeRecording NOTIFY
                   activeRecordingChanged)
    Q_PROPERTY(QString recordingElapsed READ recordingElapsed NOTIFY recordingElapsedChanged)
    Q_PROPERTY(bool isFinishingRecording READ isFinishingRecording NOTIFY isFinishingRecordingChanged)

public:
    // Keeps recordingElapsed current while `session` runs; it ends when the
    // token is cancelled.
    using Clock = std::function<QCoro::Task<void>(QPointer<RecordingState> state,
                                                  std::shared_ptr<RecordingSession> session,
                                                  CancellationToken token)>;

    using QObject::QObject;
    ~RecordingState() override;

    // The recording flow's clock; none: the elapsed time stays as it is set.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    const std::shared_ptr<RecordingSession>& activeRecording() const { return m_activeRecording; }
    const QString& recordingElapsed() const { return m_recordingElapsed; }
    bool isFinishingRecording() const { return m_isFinishingRecording; }

    // Writers, each with its own rule for when observers hear of it:
    // activeRecording on every assignment, recordingElapsed when the text
    // differs, isFinishingRecording when it flips.
    // Also restarts the clock for the new session, or stops it and empties
    // recordingElapsed when there is none.
    void setActiveRecording(std::shared_ptr<RecordingSession> session);
    void setRecordingElapsed(QString text);
    void setIsFinishingRecording(bool value);

    // Whether the clock task is running.
    bool hasRecordingClock() const { return m_clockToken.has_value(); }

Q_SIGNALS:
    void activeRecordingChanged();
    void recordingElapsedChanged();
    void isFinishingRecordingChanged();

private:
    Clock m_clock;
    std::shared_ptr<RecordingSession> m_activeRecording;
    QString m_recordingElapsed;
    std::optional<CancellationToken> m_clockToken;
    bool m_isFinishingRecording = false;
};

} // namespace stillwick
