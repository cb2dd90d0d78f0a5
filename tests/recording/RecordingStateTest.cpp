// SPDX-License-Identifier: GPL-3.0-or-later
// What the menu and the tray read of a recording: each field's rule for when
// observers hear of it, and the clock that runs with every session.
#include "recording/RecordingState.h"

#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <vector>

using namespace stillwick;

TEST(RecordingState, TheFlagAndTheTimeTellOnlyOfChanges)
{
    RecordingState state;
    QSignalSpy finishing(&state, &RecordingState::isFinishingRecordingChanged);
    QSignalSpy elapsed(&state, &RecordingState::recordingElapsedChanged);

    state.setIsFinishingRecording(true);
    state.setIsFinishingRecording(true);
    EXPECT_EQ(finishing.count(), 1);

    state.setRecordingElapsed(QStringLiteral("0:05"));
    state.setRecordingElapsed(QStringLiteral("0:05"));
    EXPECT_EQ(elapsed.count(), 1);
}

TEST(RecordingState, EveryRecordingAssignmentRestartsTheClock)
{
    RecordingState state;
    std::vector<CancellationToken> clocks;
    state.setClock([&clocks](QPointer<RecordingState>, std::shared_ptr<RecordingSession>,
                             CancellationToken token) -> QCoro::Task<void> {
        clocks.push_back(token);
        co_return;
    });
    QSignalSpy recording(&state, &RecordingState::activeRecordingChanged);
    QSignalSpy elapsed(&state, &RecordingState::recordingElapsedChanged);

    // Any pointer stands for a session here: the state never looks inside.
    const auto session = std::shared_ptr<RecordingSession>(reinterpret_cast<RecordingSession*>(new int(0)),
                                                           [](RecordingSession* p) { delete reinterpret_cast<int*>(p); });
    state.setActiveRecording(session);
    state.setActiveRecording(session);
    EXPECT_EQ(recording.count(), 2);
    ASSERT_EQ(clocks.size(), 2u);
    EXPECT_TRUE(clocks[0].isCancelled());
    EXPECT_FALSE(clocks[1].isCancelled());
    EXPECT_TRUE(state.hasRecordingClock());

    // No session: the clock stops; an empty elapsed text stays untold.
    state.setActiveRecording(nullptr);
    EXPECT_EQ(recording.count(), 3);
    EXPECT_TRUE(clocks[1].isCancelled());
    EXPECT_FALSE(state.hasRecordingClock());
    EXPECT_EQ(elapsed.count(), 0);

    state.setActiveRecording(session);
    state.setRecordingElapsed(QStringLiteral("1:02"));
    state.setActiveRecording(nullptr);
    EXPECT_EQ(state.recordingElapsed(), QString());
    EXPECT_EQ(elapsed.count(), 2);
}
