// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingState.h"

#include "foundation/Log.h"

namespace stillwick {

RecordingState::~RecordingState() = default;

void RecordingState::setActiveRecording(std::shared_ptr<RecordingSession> session)
{
    m_activeRecording = std::move(session);
    Q_EMIT activeRecordingChanged();

    // The old clock is cancelled even when another session follows, since two running clocks would
    // both write the elapsed text.
    if (m_clockToken)
        m_clockToken->cancel();
    if (m_activeRecording) {
        CancellationToken token;
        // Stored before the clock is started, so that hasRecordingClock() is already true when the
        // task's first stretch runs.
        m_clockToken = token;
        if (m_clock)
            detach(m_clock(QPointer<RecordingState>(this), m_activeRecording, token),
                   QStringLiteral("The recording clock"), log::Recording());
    } else {
        // The token goes first: observers of the emptied text then find hasRecordingClock() false.
        m_clockToken.reset();
        setRecordingElapsed(QString());
    }
}

void RecordingState::setRecordingElapsed(QString text)
{
    if (text == m_recordingElapsed)
        return;
    m_recordingElapsed = std::move(text);
    Q_EMIT recordingElapsedChanged();
}

void RecordingState::setIsFinishingRecording(bool value)
{
    if (value == m_isFinishingRecording)
        return;
    m_isFinishingRecording = value;
    Q_EMIT isFinishingRecordingChanged();
}

} // namespace stillwick
