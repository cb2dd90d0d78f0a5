// SPDX-License-Identifier: GPL-3.0-or-later
// The recording session on a stream that plays a script: how stop, discard
// and failures race each other, what is configured from the settings, and
// the rules for sizes and filters.
#include "recording/RecordingSession.h"

#include "capture/CaptureError.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/media/MediaError.h"
#include "recording/TelemetryRecorder.h"
#include "support/Await.h"
#include "support/ScriptedRecordingStream.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using screen::ContentFilter;
using screen::ShareableContent;
using screen::ShareableDisplay;
using screen::ShareableWindow;

namespace {

using test::StreamScript;
using Script = test::StreamScript;

// Drives a real RecordingSession against a stream that follows a script, then checks the movie on
// disk, the thrown error, the panels and the telemetry. The fixture clears the recording settings,
// hands the session an environment rooted in a temporary folder, and captures the configuration
// and output path that the session gives its stream. A test starts the session as a coroutine,
// calls stop() or discard() on it while it is suspended, and then awaits the task for the result.
// The later rule tests need no fixture: they call the session's static size, display and filter
// functions directly.
class RecordingSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The session reads the process-wide standard defaults, so a value left by another test
        // would change the stream. With the keys removed, a test sees the built-in fallbacks, such
        // as 30 frames per second and H.264.
        for (const QString& key :
             {SettingsKey::recordingFramesPerSecond, SettingsKey::recordingShowCursor,
              SettingsKey::recordingSmoothPointer, SettingsKey::recordingFormat, SettingsKey::recordingCodec,
              SettingsKey::recordingMicrophone, SettingsKey::recordingSystemAudio})
            UserDefaults::standard().remove(key);
    }

    // The callbacks capture the fixture by pointer, so no session built on this environment may
    // call them after the test object is gone.
    RecordingSession::Environment environment(Script script = {})
    {
        RecordingSession::Environment environment =
            test::scriptedEnvironment(script, m_folder.path(), [this](const media::RecordingStream::Configuration& c) {
                // The whole configuration is copied because the tests look at it after the session
                // has ended. The output path is kept separately since the race test looks for that
                // file even when start() returned no movie.
                m_configured = c;
                m_movie = c.outputPath;
            });
        environment.showToast = [this](const QString& title, const std::optional<QString>&, const QString&) {
            m_toasts << title;
        };
        return environment;
    }

    std::shared_ptr<RecordingSession> session(Script script = {})
    {
        // Display 7 has to be one that the scripted content offers; the gone-display test uses 99
        // to get the opposite. The area is 400 × 300 points at scale 2, which the settings test
        // expects to become 800 × 600 pixels.
        return std::make_shared<RecordingSession>(RecordingSession::Area{7, QRectF(100, 50, 400, 300), 2.0},
                                                  environment(script), UserDefaults::standard());
    }

    QTemporaryDir m_folder;
    std::optional<media::RecordingStream::Configuration> m_configured;
    QString m_movie;
    QStringList m_toasts;
};

// How the session ends, step by step: a request before it waits, one while
// it waits, failures of the stream before and during the stop, and a stop
// that came before any picture.
TEST_F(RecordingSessionTest, TheFirstRequestWinsAndFailuresEndAsADiscard)
{
    // stopThenDiscard has a branch only in the step before waiting. While recording, any request
    // other than stop is carried out as a discard.
    enum class Request { none, stop, discard, stopThenDiscard };
    struct Case {
        const char* name;
        Request beforeWaiting;
        Request whileRecording;
        Script script;
        // Expected both as a returned URL and as a file on disk, so a movie that is returned but
        // deleted, or left behind but not returned, fails the case.
        bool keepsMovie;
        // The exact message of the expected UserFacingError; empty means that start() must finish
        // without throwing.
        std::optional<QString> failure;
    };
    // The scripts are filled by position, so reordering the fields of StreamScript would silently
    // give these cases another meaning. In the failing-output case the user asked to keep the
    // movie, yet the error turns the stop into a discard: the message is thrown and the file must
    // be gone. In stop-then-discard the earlier stop wins and the movie stays.
    const Case cases[] = {
        {"stop while preparing", Request::stop, Request::none, {}, true, {}},
        {"stop then discard before waiting", Request::stopThenDiscard, Request::none, {}, true, {}},
        {"discard while recording", Request::none, Request::discard, {}, false, {}},
        {"stop while recording", Request::none, Request::stop, {}, true, {}},
        {"failure before waiting", Request::none, Request::none,
         Script{false, QStringLiteral("The disk is full."), {}, false, {}, 1}, false,
         QStringLiteral("The disk is full.")},
        {"output fails while a kept movie stops", Request::none, Request::stop,
         Script{false, {}, QStringLiteral("Encoding the video failed: Input/output error"), false, {}, 1}, false,
         QStringLiteral("Encoding the video failed: Input/output error")},
        {"a stop before the first picture keeps nothing",
         Request::none,
         Request::stop,
         Script{false, {}, {}, false, {}, 1, false, true},
         false,
         {}},
        {"a writer that never reports is waited for five seconds",
         Request::none,
         Request::stop,
         Script{false, {}, {}, true, {}, 1},
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<RecordingSession> recording = session(c.script);
        // A QCoro task runs eagerly up to its first suspension, so start() is already under way
        // when it returns here. Requests made right after this line therefore reach a session that
        // is still preparing, and it has to remember them until it gets to its wait.
        QCoro::Task<std::optional<QUrl>> running = recording->start();
        if (c.beforeWaiting == Request::stop)
            recording->stop();
        if (c.beforeWaiting == Request::stopThenDiscard) {
            recording->stop();
            recording->discard();
        }
        if (c.whileRecording != Request::none) {
            // Without this wait the request would arrive during preparation and repeat the early
            // cases instead of testing a session that is already recording.
            ASSERT_TRUE(test::waitUntil([&] { return recording->isWaitingForStop(); }));
            // The start time must be set by the time the session waits for a stop; a stream that
            // fails to start leaves it empty.
            EXPECT_TRUE(recording->status().startedAt().has_value());
            if (c.whileRecording == Request::stop)
                recording->stop();
            else
                recording->discard();
        }
        std::optional<QUrl> movie;
        std::optional<QString> thrown;
        try {
            // The limit must stay above the five seconds that the session grants a writer that
            // never reports, or that case would time out here. The task is moved in because it has
            // a single owner.
            movie = test::await(std::move(running), std::chrono::seconds(10));
        } catch (const UserFacingError& error) {
            // Only the user-facing error is caught. Another exception type escapes the loop and
            // fails the whole test, so a wrong error class cannot pass for a matching message.
            EXPECT_EQ(error.title(), QStringLiteral("Recording stopped"));
            thrown = error.message();
        }
        // Two optionals are compared: a case without a failure needs nothing thrown, and a failing
        // case needs exactly its own text.
        EXPECT_EQ(thrown, c.failure);
        EXPECT_EQ(movie.has_value(), c.keepsMovie);
        EXPECT_EQ(QFile::exists(m_movie), c.keepsMovie) << m_movie.toStdString();
        if (movie) {
            EXPECT_EQ(movie->toLocalFile(), m_movie);
        }
        // The panels never outlive the session.
        EXPECT_TRUE(recording->panels().empty());
        // The telemetry comes from the recorder the start made.
        EXPECT_TRUE(recording->telemetry().has_value());
        // Removes a kept movie so that the next case's check for a file cannot be met by this
        // one's. For a discarded movie there is nothing to remove, and the false result is
        // ignored.
        QFile::remove(m_movie);
    }
}

TEST_F(RecordingSessionTest, AStreamThatCannotStartFailsTheStartWithItsOwnError)
{
    // The leading true makes the stream refuse to start. The MediaError must come out of start()
    // as it is, and the session must look as if it never ran: no panels, no start time and no
    // telemetry.
    std::shared_ptr<RecordingSession> recording = session(Script{true, {}, {}, false, {}, 1});
    EXPECT_THROW(test::await(recording->start()), media::MediaError);
    EXPECT_TRUE(recording->panels().empty());
    EXPECT_FALSE(recording->status().startedAt().has_value());
    EXPECT_FALSE(recording->telemetry().has_value());
}

TEST_F(RecordingSessionTest, AGoneDisplayOrWindowIsTheCaptureLayersError)
{
    auto display = std::make_shared<RecordingSession>(RecordingSession::Area{99, QRectF(0, 0, 10, 10), 1.0},
                                                      environment(), UserDefaults::standard());
    try {
        test::await(display->start());
        // Reached only if start() returned normally. ADD_FAILURE records the problem without
        // leaving the test, so the window half below still runs.
        ADD_FAILURE() << "no error";
    } catch (const CaptureError& error) {
        // Both lookups throw the same class, so the value is compared too; catching the type alone
        // would accept a window error for a missing display.
        EXPECT_EQ(error, CaptureError::noDisplay());
    }
    WindowTarget target;
    target.windowID = 4242;
    auto window = std::make_shared<RecordingSession>(target, environment(), UserDefaults::standard());
    try {
        test::await(window->start());
        ADD_FAILURE() << "no error";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::windowUnavailable());
    }
    EXPECT_TRUE(window->panels().empty());
}

// What the settings make of the stream: rate, pointer, codec, and the area
// in even pixels at the display's scale.
TEST_F(RecordingSessionTest, TheSettingsShapeTheStream)
{
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> set;
        double fps;
        bool showsCursor;
        // Expected value of pointerRecordedSeparately. A smoothed pointer and a hidden one both
        // keep the cursor out of the stream, but the smoothed one alone sets this flag.
        bool telemetryFlag;
        media::VideoEncoding encoding;
    };
    const Case cases[] = {
        {"nothing stored", [](UserDefaults&) {}, 30, true, false, media::VideoEncoding::h264},
        {"0 fps reads as 30", [](UserDefaults& d) { d.setInteger(SettingsKey::recordingFramesPerSecond, 0); }, 30, true,
         false, media::VideoEncoding::h264},
        {"24 fps", [](UserDefaults& d) { d.setInteger(SettingsKey::recordingFramesPerSecond, 24); }, 24, true, false,
         media::VideoEncoding::h264},
        {"smoothed pointer with the cursor setting absent",
         [](UserDefaults& d) { d.setBool(SettingsKey::recordingSmoothPointer, true); }, 30, false, true,
         media::VideoEncoding::h264},
        {"pointer hidden", [](UserDefaults& d) { d.setBool(SettingsKey::recordingShowCursor, false); }, 30, false,
         false, media::VideoEncoding::h264},
        {"HEVC", [](UserDefaults& d) { d.setString(SettingsKey::recordingCodec, QStringLiteral("hevc")); }, 30, true,
         false, media::VideoEncoding::hevc},
        {"a GIF is recorded in H.264 whatever the codec",
         [](UserDefaults& d) {
             // The codec is stored as well to prove that the format overrides it: HEVC on its own
             // would select HEVC, as the case before shows.
             d.setString(SettingsKey::recordingCodec, QStringLiteral("hevc"));
             d.setString(SettingsKey::recordingFormat, QStringLiteral("gif"));
         },
         30, true, false, media::VideoEncoding::h264},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, not once per case. Without this call the 24 fps
        // of one case would carry over into the next, which expects 30.
        SetUp();
        c.set(UserDefaults::standard());
        std::shared_ptr<RecordingSession> recording = session();
        QCoro::Task<std::optional<QUrl>> running = recording->start();
        // Ends the run without a recording phase. The stream is still configured and the telemetry
        // still made, which is all that the checks below need.
        recording->discard();
        test::await(std::move(running));
        ASSERT_TRUE(m_configured);
        EXPECT_EQ(m_configured->stream.framesPerSecond, c.fps);
        EXPECT_EQ(m_configured->stream.showsCursor, c.showsCursor);
        EXPECT_EQ(m_configured->encoding, c.encoding);
        EXPECT_EQ(m_configured->stream.queueDepth, 6);
        // 400 × 300 points at 2 pixels a point.
        EXPECT_EQ(m_configured->stream.width, 800);
        EXPECT_EQ(m_configured->stream.height, 600);
        // The source rectangle stays in points, while width and height are in pixels.
        EXPECT_EQ(m_configured->stream.sourceRect, QRectF(100, 50, 400, 300));
        EXPECT_EQ(QFileInfo(m_configured->outputPath).dir(), QDir(m_folder.path()));
        EXPECT_TRUE(QFileInfo(m_configured->outputPath).fileName().startsWith(QStringLiteral("Stillwick-")));
        ASSERT_TRUE(recording->telemetry());
        EXPECT_EQ(recording->telemetry()->pointerRecordedSeparately, c.telemetryFlag);
    }
}

TEST(RecordingSessionRules, EvenPixelsRoundHalfAwayThenDownToEven)
{
    // The value is rounded, lowered to an even number and kept at 2 or more. 101.5 rounds to 102
    // and stays; 1001.4 gives 1001, then 1000; 0.4 gives 0 and is raised to 2.
    const std::pair<double, int> cases[] = {
        {1001.4, 1000}, {100.5, 100}, {101.5, 102}, {0.4, 2}, {0.6 * 2, 2}, {1.5, 2}, {3.0, 2}, {1921, 1920},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(RecordingSession::evenPixels(value), expected) << value;
}

TEST(RecordingSessionRules, TheLargestOverlapPicksTheDisplayAndTheEarlierWinsATie)
{
    const ShareableDisplay left{1, {}, QRectF(0, 0, 100, 100), {}, 1};
    const ShareableDisplay right{2, {}, QRectF(100, 0, 100, 100), {}, 1};
    EXPECT_FALSE(RecordingSession::largestOverlapDisplay({}, QRectF(0, 0, 10, 10)));
    EXPECT_EQ(RecordingSession::largestOverlapDisplay({right}, QRectF(500, 500, 10, 10))->displayID, 2u);
    // The rectangle spans x from 90 to 130: 10 × 10 points lie on the left display and 30 × 10 on
    // the right, so the right one wins.
    EXPECT_EQ(RecordingSession::largestOverlapDisplay({left, right}, QRectF(90, 0, 40, 10))->displayID, 2u);
    // From 80 to 120 both displays get 20 × 10 points, and the tie goes to the first in the list.
    EXPECT_EQ(RecordingSession::largestOverlapDisplay({left, right}, QRectF(80, 0, 40, 10))->displayID, 1u);
    // No overlap at all counts as a tie at zero, so a non-empty list always yields a display.
    EXPECT_EQ(RecordingSession::largestOverlapDisplay({left, right}, QRectF(500, 500, 10, 10))->displayID, 1u);
}

// A window alone when nothing of ours must show; with own windows, the
// display around it showing only the window and them.
TEST(RecordingSessionRules, AWindowIsRecordedAloneUnlessOwnWindowsMustShow)
{
    ShareableWindow window;
    window.windowID = 11;
    window.frame = QRectF(150, 20, 301, 200);
    window.pointPixelScale = 2;
    ShareableWindow overlay;
    overlay.windowID = 12;
    const ShareableDisplay left{1, {}, QRectF(0, 0, 100, 100), {}, 1};
    const ShareableDisplay right{2, {}, QRectF(100, 0, 1000, 1000), {}, 1};
    // Knows a scale for display 2 alone, and one that differs from the window's own 2, so the
    // widths below reveal which scale was used. Display 1 gets no answer, which leads to the
    // fallback.
    auto scales = [](std::uint32_t id) -> std::optional<double> {
        if (id == 2)
            return 1.5;
        return std::nullopt;
    };

    // With no own windows the window's own scale applies: 301 × 2 = 602 and 200 × 2 = 400. The
    // empty source rectangle means no crop.
    const RecordingSession::StreamSetup alone =
        RecordingSession::windowSetup(window, window.frame, {}, {left, right}, scales);
    EXPECT_TRUE(alone.filter.isWindow());
    EXPECT_TRUE(alone.ignoreShadowsSingleWindow);
    EXPECT_TRUE(alone.sourceRect.isEmpty());
    EXPECT_EQ(alone.width, 602);
    EXPECT_EQ(alone.height, 400);

    const RecordingSession::StreamSetup withOverlay =
        RecordingSession::windowSetup(window, window.frame, {overlay}, {left, right}, scales);
    EXPECT_FALSE(withOverlay.filter.isWindow());
    EXPECT_EQ(withOverlay.filter.targetDisplay().displayID, 2u);
    // The crop is relative to the display's origin: the window's x of 150 less the display's 100
    // gives 50.
    EXPECT_EQ(withOverlay.sourceRect, QRectF(50, 20, 301, 200));
    // Here the display's 1.5 is used: 301 × 1.5 = 451.5, which rounds to 452 and is already even.
    EXPECT_EQ(withOverlay.width, RecordingSession::evenPixels(301 * 1.5));
    ShareableWindow other;
    other.windowID = 13;
    // Windows that are neither the target nor our own must stay out, or whatever lies over the
    // recorded area would show in the movie.
    EXPECT_TRUE(withOverlay.filter.excludes(other));
    EXPECT_FALSE(withOverlay.filter.excludes(overlay));
    EXPECT_FALSE(withOverlay.filter.excludes(window));

    // Off every display: the first display of the list, at 2 without a
    // screen for it.
    const QRectF away(5000, 5000, 100, 100);
    const RecordingSession::StreamSetup lost =
        RecordingSession::windowSetup(window, away, {overlay}, {left, right}, scales);
    // The frame passed in decides the display, not the one stored in the window, which would have
    // chosen display 2.
    EXPECT_EQ(lost.filter.targetDisplay().displayID, 1u);
    EXPECT_EQ(lost.width, 200);
}

} // namespace
