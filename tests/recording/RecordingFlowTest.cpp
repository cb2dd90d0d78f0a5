// SPDX-License-Identifier: GPL-3.0-or-later
// The recording command's state: the toggle, the targets it makes of a
// selection, the clock, and how failures and discards end it.
#include "recording/RecordingFlow.h"

#include "app/CommandRouter.h"
#include "platform/workspace/PermissionsManager.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/BackgroundPool.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/FakeRecordingServices.h"
#include "support/MediaProbe.h"
#include "support/TestServices.h"
#include "support/ScriptedPermissionSystem.h"
#include "support/ScriptedRecordingStream.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Drives RecordingFlow through fake services and scripted streams, and checks what it sets,
// signals and reports. recordScreen() takes its selection from the fakes, gets a session from the
// fixture's factory and leaves its captures, failures and history entries in m_services. The flow
// goes on in coroutines and background work, so a test gives a command, runs the event loop until
// a condition holds and only then reads the results. UserDefaults::standard() is shared by the
// whole process: a setting left behind would reach the tests after it.
DisplaySnapshot snapshotOf(std::uint32_t displayID, double scale)
{
    DisplaySnapshot snapshot;
    snapshot.displayID = displayID;
    snapshot.scaleFactor = scale;
    return snapshot;
}

TEST(RecordingFlowTargets, AnAreaBecomesPointsOfItsDisplayAndAWindowItself)
{
    // The selection is in pixels and the target in points, so at scale 2 each number is halved:
    // (200, 100, 800, 600) becomes (100, 50, 400, 300). The scale goes along in the target.
    const std::optional<RecordingFlow::Selected> area =
        RecordingFlow::target(CaptureSelection::area(AreaSelection{snapshotOf(9, 2.0), QRect(200, 100, 800, 600)}));
    ASSERT_TRUE(area);
    EXPECT_EQ(std::get<RecordingSession::Area>(area->target),
              (RecordingSession::Area{9, QRectF(100, 50, 400, 300), 2.0}));
    EXPECT_EQ(area->displayID, 9u);
    EXPECT_FALSE(area->window);

    WindowTarget window;
    window.windowID = 77;
    window.appName = QStringLiteral("Browser");
    const std::optional<RecordingFlow::Selected> picked =
        RecordingFlow::target(CaptureSelection::window(window, snapshotOf(3, 1.0)));
    ASSERT_TRUE(picked);
    EXPECT_EQ(std::get<WindowTarget>(picked->target), window);
    EXPECT_EQ(picked->displayID, 3u);
    EXPECT_EQ(picked->window, window);

    EXPECT_FALSE(RecordingFlow::target(CaptureSelection::measurement(QStringLiteral("10 × 20"))));
}

TEST(RecordingFlowSettings, OnlyGifInSmallLettersMakesAGif)
{
    UserDefaults& defaults = UserDefaults::standard();
    // The comparison minds case: "GIF" counts as not asking for one, just like "mp4".
    for (const auto& [value, gif] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("gif"), true}, {QStringLiteral("GIF"), false}, {QStringLiteral("mp4"), false}}) {
        defaults.setString(SettingsKey::recordingFormat, value);
        EXPECT_EQ(RecordingFlow::isGIF(defaults), gif) << value.toStdString();
    }
    // Removing the key tests the unset case and also cleans the shared settings for later tests.
    defaults.remove(SettingsKey::recordingFormat);
    EXPECT_FALSE(RecordingFlow::isGIF(defaults));
}

// Holds the selection, the folder and the sessions' factory for a flow. Each test makes its flow
// as a local, so the flow is gone before the services it refers to.
class RecordingFlowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_services.selection = CaptureSelection::area(AreaSelection{snapshotOf(7, 1.0), QRect(10, 10, 200, 100)});
    }

    RecordingFlow::SessionFactory sessions(test::StreamScript script = {})
    {
        // The script is copied into the factory, since the factory is called later, when
        // recordScreen() has a target. The fixture is captured by pointer, so the factory must not
        // outlive it.
        return [this, script](RecordingSession::Target target) {
            auto session = std::make_shared<RecordingSession>(
                std::move(target), test::scriptedEnvironment(script, m_folder.path()), UserDefaults::standard());
            m_sessions.push_back(session);
            return session;
        };
    }

    QTemporaryDir m_folder;
    test::FakeRecordingServices m_services;
    std::vector<std::weak_ptr<RecordingSession>> m_sessions;
};

TEST_F(RecordingFlowTest, EveryAssignmentRestartsTheClockAndNoSessionEmptiesIt)
{
    RecordingFlow flow(m_services, UserDefaults::standard());
    QSignalSpy recording(&flow, &RecordingFlow::activeRecordingChanged);
    QSignalSpy elapsed(&flow, &RecordingFlow::recordingElapsedChanged);
    // This session is never started. The clock needs only its status, and the test sets the start
    // time there by hand.
    auto session = std::make_shared<RecordingSession>(RecordingSession::Area{}, RecordingSession::Environment{},
                                                      UserDefaults::standard());
    flow.setActiveRecording(session);
    // The first tick at once: 0:00 before the capture has begun.
    EXPECT_EQ(flow.recordingElapsed(), QStringLiteral("0:00"));
    EXPECT_TRUE(flow.hasRecordingClock());
    // 61 seconds back reads as 1:01. No call to the flow follows, so the text has to catch up by
    // itself, within three seconds.
    session->status().setStartedAt(QDateTime::currentDateTime().addSecs(-61));
    // A tick late by a loaded machine may already read the next second.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return flow.recordingElapsed() == QStringLiteral("1:01")
                || flow.recordingElapsed() == QStringLiteral("1:02");
        },
        3s));
    // The same session again still signals, which makes two; the setter does not skip an equal
    // value.
    flow.setActiveRecording(session);
    EXPECT_EQ(recording.count(), 2);

    flow.setActiveRecording(nullptr);
    EXPECT_FALSE(flow.hasRecordingClock());
    EXPECT_EQ(flow.recordingElapsed(), QString());
    // Counted after the clearing, which may signal by itself. 1200 ms is longer than one second of
    // the clock, so a timer still running would show.
    const int told = elapsed.count();
    test::processEventsFor(1200ms);
    EXPECT_EQ(elapsed.count(), told) << "a stopped clock ticks no more";

    QSignalSpy finishing(&flow, &RecordingFlow::isFinishingRecordingChanged);
    flow.setIsFinishingRecording(true);
    flow.setIsFinishingRecording(true);
    EXPECT_EQ(finishing.count(), 1);
}

TEST_F(RecordingFlowTest, TheCommandTogglesAndIsIgnoredWhileFinishing)
{
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions());
    flow.recordScreen();
    // recordScreen() may return before the recording is up, so the wait goes on until the session
    // can take a stop. The null check comes first because no session exists at the start.
    ASSERT_TRUE(test::waitUntil([&] { return flow.activeRecording() && flow.activeRecording()->isWaitingForStop(); }));
    EXPECT_FALSE(m_services.capturing) << "the capture flag ends with the selection";
    EXPECT_EQ(m_services.beginCaptures, 1);
    // The second command stops the first, which then finishes.
    flow.recordScreen();
    // Both must be clear: the session is dropped and the finishing of its file is over. After that
    // beginCaptures is still 1, which shows that the second command stopped and did not start.
    ASSERT_TRUE(test::waitUntil([&] { return !flow.activeRecording() && !flow.isFinishingRecording(); }, 10s));
    EXPECT_EQ(m_services.beginCaptures, 1);
    EXPECT_EQ(m_services.lastCaptures.size(), 1u);
    EXPECT_EQ(flow.recordingElapsed(), QString());

    flow.setIsFinishingRecording(true);
    flow.recordScreen();
    // A command that is ignored gives nothing to wait for, so the events simply run for a while
    // before the check.
    test::processEventsFor(50ms);
    EXPECT_EQ(m_services.beginCaptures, 1) << "ignored while finishing";
    EXPECT_FALSE(flow.activeRecording());
}

TEST_F(RecordingFlowTest, ACancelledSelectionOrADiscardEndsSilently)
{
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions());
    m_services.selection.reset();
    flow.recordScreen();
    test::processEventsFor(50ms);
    EXPECT_FALSE(flow.activeRecording());
    EXPECT_FALSE(m_services.capturing);

    m_services.selection = CaptureSelection::area(AreaSelection{snapshotOf(7, 1.0), QRect(0, 0, 50, 50)});
    flow.recordScreen();
    ASSERT_TRUE(test::waitUntil([&] { return flow.activeRecording() && flow.activeRecording()->isWaitingForStop(); }));
    flow.activeRecording()->discard();
    ASSERT_TRUE(test::waitUntil([&] { return !flow.activeRecording(); }, 10s));
    // Late reports get a chance to arrive before the lists are checked to be empty.
    test::processEventsFor(50ms);
    EXPECT_TRUE(m_services.failures.empty());
    EXPECT_TRUE(m_services.lastCaptures.empty());
    EXPECT_TRUE(m_services.working.isEmpty());
}

TEST_F(RecordingFlowTest, ACaptureFailureIsReportedAndEndsTheRecording)
{
    test::StreamScript script;
    script.failAfterStart = QStringLiteral("The disk is full.");
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions(script));
    flow.recordScreen();
    ASSERT_TRUE(test::waitUntil([&] { return !m_services.failures.empty(); }, 10s));
    EXPECT_EQ(m_services.failures, std::vector<QString>{QStringLiteral("The disk is full.")});
    // No further wait: once the failure is reported, the session must already be dropped and the
    // finishing over.
    EXPECT_FALSE(flow.activeRecording());
    EXPECT_FALSE(flow.isFinishingRecording());
    EXPECT_TRUE(m_services.lastCaptures.empty());
}

// The disk filled up while recording: what was recorded is kept as it was
// written (no GIF, which would need room), in the folder and the history,
// and the user is told where it is.
TEST_F(RecordingFlowTest, AFullDiskKeepsWhatWasRecordedAndSaysSo)
{
    QTemporaryDir saved;
    ASSERT_TRUE(saved.isValid());
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKey::saveDirectory, saved.path());
    // GIF is asked for so that the .mp4 found below proves the conversion was skipped.
    defaults.setString(SettingsKey::recordingFormat, QStringLiteral("gif"));
    // A failed ASSERT leaves the function early, so a guard removes the settings; otherwise later
    // tests would save into a folder that is gone.
    const auto restore = qScopeGuard([&] {
        defaults.remove(SettingsKey::saveDirectory);
        defaults.remove(SettingsKey::recordingFormat);
    });
    test::StreamScript script;
    script.fillDiskAfterStart = true;
    script.movieSize = QSize(320, 240);
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions(script));
    flow.recordScreen();
    ASSERT_TRUE(test::waitUntil([&] { return !m_services.failures.empty(); }, 30s));
    EXPECT_FALSE(flow.activeRecording());
    EXPECT_FALSE(flow.isFinishingRecording());

    const QStringList files = QDir(saved.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.front().endsWith(QStringLiteral(".mp4"))) << files.front().toStdString();
    EXPECT_EQ(m_services.failureTitles, std::vector<QString>{QStringLiteral("Recording stopped: the disk is full")});
    EXPECT_EQ(
        m_services.failures,
        std::vector<QString>{QStringLiteral("What was recorded until then is saved as “%1”.").arg(files.front())});
    ASSERT_EQ(m_services.history.size(), 1u);
    EXPECT_EQ(m_services.history.front().fileURL.toLocalFile(), saved.filePath(files.front()));
    EXPECT_EQ(m_services.history.front().kind, Capture::Kind::recording);
    EXPECT_EQ(m_services.quickAccess.size(), 1u);
    EXPECT_TRUE(m_services.working.isEmpty()) << m_services.working.join(QLatin1Char('|')).toStdString();
    // Hidden files count too: the movie must have been moved out, with no scratch file left.
    EXPECT_TRUE(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The settings are read on the main thread only: the folder a recording
// goes to is the one the settings named when the finishing began, however
// long the background work waits for a thread.
TEST_F(RecordingFlowTest, TheFolderIsReadWhenTheFinishingBeginsNotOnTheWorkersThread)
{
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKey::saveDirectory, first.path());
    const auto restore = qScopeGuard([&] { defaults.remove(SettingsKey::saveDirectory); });
    const QUrl movie = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Stillwick-TEST.mp4")));
    test::writeTestMovie(movie.toLocalFile(), QSize(160, 120), 0.3, 30);

    // Every worker of the background work busy until the test lets them go.
    QThreadPool* pool = &backgroundPool();
    // It starts at zero, so each worker blocks in acquire() until release(workers) gives one
    // permit to each.
    QSemaphore gate;
    std::atomic<int> waiting{0};
    const int workers = pool->maxThreadCount();
    for (int i = 0; i < workers; ++i) {
        pool->start([&] {
            ++waiting;
            gate.acquire();
        });
    }
    // Only when all workers are held is the next background job sure to queue; with four threads,
    // three held would leave one free to run it.
    ASSERT_TRUE(test::waitUntil([&] { return waiting == workers; }, 10s));

    RecordingFlow flow(m_services, UserDefaults::standard());
    bool done = false;
    // The captures live in the lambda object, not in the coroutine, so the lambda has to outlive
    // the task.
    auto run = [&]() -> QCoro::Task<void> {
        co_await flow.finishRecording(movie, std::nullopt, 7, std::nullopt, std::nullopt);
        done = true;
    };
    // QCoro starts a task at once and runs it to its first suspension, so the finishing has begun
    // before the setting changes.
    auto task = run();
    test::processEventsFor(100ms);
    EXPECT_FALSE(done);
    defaults.setString(SettingsKey::saveDirectory, second.path());
    gate.release(workers);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 30s));
    // The workers refer to gate and waiting, so they must have returned before those locals go.
    pool->waitForDone();

    EXPECT_EQ(QDir(first.path()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QDir(second.path()).entryList(QDir::Files).isEmpty());
}

TEST(RecordingFlowWiring, TheCoordinatorsRecordCommandReachesTheFlow)
{
    PermissionsManager permissions(std::make_unique<test::ScriptedPermissionSystem>(), nullptr,
                                   UserDefaults::standard());
    CommandRouter router(test::unitServices(), permissions);
    // The flow tells of every recording it sets, none included: each command
    // that reaches it ends without one on this screen that cannot be
    // captured.
    QSignalSpy reached(&router.recording(), &RecordingFlow::activeRecordingChanged);
    router.perform(GlobalShortcut::recordScreen);
    // The shortcut and the command are two ways in; two signals mean that each arrived once.
    router.run(StillwickCommand::record());
    test::processEventsFor(10ms);
    const int calls = int(reached.count());
    EXPECT_EQ(calls, 2);
}

} // namespace
