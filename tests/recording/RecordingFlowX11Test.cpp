// SPDX-License-Identifier: GPL-3.0-or-later
// The recording command inside this process on the session's X server and
// sound server, with the coordinator and its services as the app wires
// them: a GIF, an HEVC movie, a smoothed pointer, a recording thrown away
// with the controls' trash button, and an encoder that fails halfway.
//
// The selection is handed over directly (the selector has tests of its
// own, and the built app's recording test drags it): an area of the
// display, 400 × 300 at (300, 200).
#include "platform/workspace/PermissionsManager.h"
#include "app/RecordingServices.h"
#include "capture/ScreenshotService.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "recording/RecordingControls.h"
#include "ui/ToastController.h"
#include "recording/RecordingFlow.h"
#include "recording/RecordingFolder.h"
#include "support/TestServices.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Records a window of its own on the real X server and inspects the files, history and alerts that
// come of it. HandedSelection answers the selection step with a fixed area, so a command goes
// straight to the capture; the rest runs through RecordingServices and the coordinator, with the
// history callback replaced by a list in the fixture. The same command starts and stops, so
// startRecording() and stopRecording() have to alternate, and recordOne() joins them. The tests
// count files in the shared capture folder, so SetUp() empties it and resets the settings before
// each one.
class HandedSelection : public RecordingServices {
public:
    using RecordingServices::RecordingServices;
    QCoro::Task<std::optional<CaptureSelection>> selectArea(RecordingFlow::Frontmost) override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        DisplaySnapshot snapshot;
        snapshot.displayID = ScreenLookup(test::sessionScreen()).displayID(screen).value_or(0);
        snapshot.screenFrame = screen->geometry();
        snapshot.displayBounds = screen->geometry();
        snapshot.scaleFactor = screen->devicePixelRatio();
        // The rectangle is in pixels, the unit in which the tests check the size of the results;
        // at scale 2 it would be 200 × 150 points.
        co_return CaptureSelection::area(AreaSelection{snapshot, QRect(300, 200, 400, 300)});
    }
};

class RecordingFlowX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standard();
        // The settings outlive a test, so without this the GIF or HEVC choice of one would carry
        // over into the next.
        for (const QString& key : {SettingsKey::recordingFormat, SettingsKey::recordingCodec,
                                   SettingsKey::recordingSmoothPointer, SettingsKey::recordingShowCursor})
            defaults.remove(key);
        defaults.setBool(SettingsKey::recordingSystemAudio, true);
        // Files of an earlier run would break the checks for exactly one file or none.
        QDir(folder()).removeRecursively();
        QDir(recordingsBase()).removeRecursively();

        test::TestWindow::Options scene;
        // At scale 1 the window reaches 50 pixels beyond the recorded area on each side: it spans
        // 250 to 750 across and 150 to 550 down, the area 300 to 700 and 200 to 500. It is
        // animated, so the picture changes during the recording.
        scene.geometry = QRect(250, 150, 500, 400);
        scene.color = QColor(0x20, 0x60, 0x40);
        scene.animate = true;
        m_scene = std::make_unique<test::TestWindow>(scene);

        // A copy of the services is changed and set back, so only the history callback is replaced
        // and the others stay as wired.
        CaptureCoordinator::Services services = m_coordinator.services();
        services.addToHistory = [this](const Capture& capture, const QImage&) { m_history.push_back(capture); };
        m_coordinator.setServices(services);
    }

    static QString folder() { return Folders::pictures() + QStringLiteral("/Stillwick"); }
    static QString recordingsBase()
    {
        return Folders::applicationSupport() + QStringLiteral("/local.stillwick.Stillwick/Recordings");
    }
    static QStringList files(const QString& where, const QStringList& patterns = {})
    {
        // Hidden files are listed too, so a leftover with a dot name cannot slip past a check for
        // an empty folder. No pattern means every file.
        return QDir(where).entryList(patterns, QDir::Files | QDir::Hidden, QDir::Name);
    }
    // What is left where recordings are written while they run.
    static QStringList temporaryMovies()
    {
        // forSaveFolder() makes the folder when it is missing, so asking has a side effect, but an
        // empty list means an empty folder.
        return QDir(RecordingFolder::forSaveFolder(folder())).entryList(QDir::Files | QDir::Hidden);
    }

    // Sessions on the display of this test's desktop session.
    static RecordingFlow::SessionFactory systemSessions()
    {
        return [](RecordingSession::Target target) {
            return std::make_shared<RecordingSession>(
                std::move(target),
                RecordingSession::Environment::system(test::sessionScreen(), UserDefaults::standard()),
                UserDefaults::standard());
        };
    }

    // Starts the command; true once the capture runs.
    bool startRecording(RecordingFlow& flow)
    {
        flow.recordScreen();
        // The session is set before its capture begins, so its presence is not enough and the wait
        // is for the start time as well.
        return test::waitUntil(
            [&] { return flow.activeRecording() && flow.activeRecording()->status().startedAt().has_value(); }, 10s);
    }
    // Stops it with the command again and waits until the flow is done.
    bool stopRecording(RecordingFlow& flow)
    {
        // Call this only while a recording runs; otherwise the command would start a new one. The
        // long limit covers the work after the stop, such as making the GIF.
        flow.recordScreen();
        return test::waitUntil([&] { return !flow.activeRecording() && !flow.isFinishingRecording(); }, 60s);
    }

    // Records for `length` and gives the one file matching `pattern` that
    // it left in the capture folder.
    std::optional<QString> recordOne(RecordingFlow& flow, std::chrono::milliseconds length, const QString& pattern)
    {
        if (!startRecording(flow))
            return std::nullopt;
        // The wait runs the event loop instead of sleeping, since the recording needs it to go on.
        test::processEventsFor(length);
        if (!stopRecording(flow))
            return std::nullopt;
        const QStringList found = files(folder(), {pattern});
        if (found.size() != 1) {
            // A failed ASSERT returns void and cannot stand in a function with a result, so the
            // failure is added by hand; it lists all files, not just the matching ones.
            ADD_FAILURE() << "in the capture folder: " << files(folder()).join(QLatin1Char(' ')).toStdString();
            return std::nullopt;
        }
        return folder() + QLatin1Char('/') + found.front();
    }

    // Members are built in this order and destroyed in reverse: the coordinator takes the
    // permissions and the services take the coordinator.
    PermissionsManager m_permissions{UserDefaults::standard()};
    CaptureCoordinator m_coordinator{m_permissions, test::sessionScreen(), test::sessionWorkspace(),
                                     UserDefaults::standard()};
    HandedSelection m_services{m_coordinator, &ToastController::shared()};
    std::unique_ptr<test::TestWindow> m_scene;
    std::vector<Capture> m_history;
};

TEST_F(RecordingFlowX11Test, WithTheGifFormatTheResultIsALoopingGifAtFifteenFramesASecond)
{
    UserDefaults::standard().setString(SettingsKey::recordingFormat, QStringLiteral("gif"));
    RecordingFlow flow(m_services, UserDefaults::standard(), systemSessions());
    const std::optional<QString> recorded = recordOne(flow, 2000ms, QStringLiteral("*.gif"));
    ASSERT_TRUE(recorded);
    const QString gif = *recorded;
    EXPECT_TRUE(files(folder(), {QStringLiteral("*.mp4")}).isEmpty());
    EXPECT_TRUE(temporaryMovies().isEmpty()) << temporaryMovies().join(QLatin1Char(' ')).toStdString();
    QFile file(gif);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The size is given because the bytes contain zeros, and 16 takes in the literal's closing
    // zero: 11 characters, 4 bytes and that one. A loop count of zero means forever.
    EXPECT_TRUE(file.readAll().contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 16))) << "it does not loop";
    QImageReader reader(gif);
    EXPECT_EQ(reader.size(), QSize(400, 300));
    int frames = 0;
    int delay = 0;
    while (reader.canRead() && !reader.read().isNull()) {
        ++frames;
        delay += reader.nextImageDelay();
    }
    // 2 seconds at 15 frames make 30; the 4 to each side allow for the start and the stop.
    EXPECT_NEAR(frames, 30, 4);
    // GIF delays are whole hundredths of a second, so 66.7 ms can only be met on average: 70, 70
    // and 60 ms make 200 for three frames.
    EXPECT_NEAR(double(delay) / frames, 1000 / 15.0, 1);

    ASSERT_EQ(m_history.size(), 1u);
    EXPECT_EQ(m_history.front().kind, Capture::Kind::recording);
    EXPECT_EQ(m_history.front().fileURL.toLocalFile(), gif);
    EXPECT_EQ(QSize(m_history.front().context.pixelWidth, m_history.front().context.pixelHeight), QSize(400, 300));
    EXPECT_EQ(m_coordinator.lastCapture(), m_history.front());
}

TEST_F(RecordingFlowX11Test, WithHevcChosenTheMovieIsTaggedHvc1)
{
    UserDefaults::standard().setString(SettingsKey::recordingCodec, QStringLiteral("hevc"));
    RecordingFlow flow(m_services, UserDefaults::standard(), systemSessions());
    const std::optional<QString> movie = recordOne(flow, 1500ms, QStringLiteral("*.mp4"));
    ASSERT_TRUE(movie);
    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(*movie);
    ASSERT_TRUE(probe && probe->first(QStringLiteral("video")));
    EXPECT_EQ(probe->first(QStringLiteral("video"))->codec, QStringLiteral("hevc"));
    // In MP4, HEVC may carry the tag hvc1 or hev1, and some players accept only the first.
    EXPECT_EQ(probe->first(QStringLiteral("video"))->tag, QStringLiteral("hvc1"));
    EXPECT_EQ(probe->first(QStringLiteral("video"))->size, QSize(400, 300));
    EXPECT_EQ(probe->count(QStringLiteral("audio")), 1);
}

TEST_F(RecordingFlowX11Test, ASmoothedPointerIsDrawnInAndTheRawMovieKeptBesideTheTelemetry)
{
    UserDefaults::standard().setBool(SettingsKey::recordingSmoothPointer, true);
    RecordingFlow flow(m_services, UserDefaults::standard(), systemSessions());
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("350"), QStringLiteral("250")});
    ASSERT_TRUE(startRecording(flow));
    for (int step = 0; step < 10; ++step) {
        // The last step is at 350 + 9 × 30 = 620, still left of the area's edge at 700, so the
        // pointer stays in the picture.
        test::xdotool({QStringLiteral("mousemove"), QString::number(350 + step * 30), QStringLiteral("300")});
        test::processEventsFor(120ms);
    }
    ASSERT_TRUE(stopRecording(flow));
    const QStringList movies = files(folder(), {QStringLiteral("*.mp4")});
    ASSERT_EQ(movies.size(), 1);
    const QUrl final = QUrl::fromLocalFile(folder() + QLatin1Char('/') + movies.front());
    const QUrl base = QUrl::fromLocalFile(recordingsBase());
    const std::optional<RecordingTelemetry> telemetry = RecordingTelemetry::read(final, base);
    ASSERT_TRUE(telemetry);
    EXPECT_TRUE(telemetry->pointerRecordedSeparately);
    EXPECT_GE(telemetry->pointerSamples.size(), 5u);
    // The name is added without a separator, so the folder's path has to end in a slash.
    const QString original = RecordingTelemetry::folder(final, base).toLocalFile() + QStringLiteral("original.mp4");
    EXPECT_TRUE(QFile::exists(original));
    EXPECT_TRUE(temporaryMovies().isEmpty()) << temporaryMovies().join(QLatin1Char(' ')).toStdString();
    // The finished movie and the raw one differ by the pointer drawn in.
    QImage drawn;
    QImage raw;
    // Each frame overwrites the one before, so the last of both movies is compared, after the
    // pointer has come to rest.
    test::forEachFrame(final.toLocalFile(), [&](const QImage& frame, double) { drawn = frame; });
    test::forEachFrame(original, [&](const QImage& frame, double) { raw = frame; });
    test::saveArtifact(drawn, QStringLiteral("recording-smoothed-pointer"));
    EXPECT_EQ(drawn.size(), raw.size());
    EXPECT_NE(drawn, raw);
}

TEST_F(RecordingFlowX11Test, TheTrashButtonLeavesNoFileAnywhere)
{
    RecordingFlow flow(m_services, UserDefaults::standard(), systemSessions());
    ASSERT_TRUE(startRecording(flow));
    test::processEventsFor(1000ms);
    RecordingControls* controls = nullptr;
    for (const QPointer<QWidget>& panel : flow.activeRecording()->panels()) {
        if (auto* found = qobject_cast<RecordingControls*>(panel.data()))
            controls = found;
    }
    ASSERT_TRUE(controls);
    // xdotool clicks at screen positions, so the button's middle is mapped from its own
    // coordinates.
    const QPoint trash = controls->discardButton()->mapToGlobal(controls->discardButton()->rect().center());
    test::xdotool({QStringLiteral("mousemove"), QString::number(trash.x()), QString::number(trash.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(test::waitUntil([&] { return !flow.activeRecording(); }, 10s));
    test::processEventsFor(300ms);
    EXPECT_TRUE(files(folder()).isEmpty());
    EXPECT_TRUE(temporaryMovies().isEmpty()) << temporaryMovies().join(QLatin1Char(' ')).toStdString();
    // Folders count here too, so not even an empty one for the telemetry may remain.
    EXPECT_TRUE(QDir(recordingsBase()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(m_history.empty());
    EXPECT_FALSE(m_coordinator.lastCapture());
}

TEST_F(RecordingFlowX11Test, AnEncoderFailureStopsTheRecordingWithAnAlertAndDeletesTheMovie)
{
    // Declared before the flow, because the factory keeps a reference to it.
    QString movie;
    // The only way to the fault: the session's own constructor.
    RecordingFlow flow(m_services, UserDefaults::standard(), [&movie](RecordingSession::Target target) {
        RecordingSession::Environment environment =
            RecordingSession::Environment::system(test::sessionScreen(), UserDefaults::standard());
        environment.makeStream = [&movie](media::RecordingStream::Configuration configuration,
                                          media::RecordingStream::Delegate delegate) {
            configuration.failAfterVideoFrames = 20;
            // The path has to be read before the configuration is moved away in the return.
            movie = configuration.outputPath;
            return media::RecordingStream::make(test::sessionScreen(), std::move(configuration), std::move(delegate));
        };
        return std::make_shared<RecordingSession>(std::move(target), std::move(environment), UserDefaults::standard());
    });
    flow.recordScreen();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("captureFailureAlert") && widget->isVisible())
                    alert = qobject_cast<QMessageBox*>(widget);
            }
            return alert != nullptr;
        },
        15s))
        << "no alert";
    test::saveArtifact(alert->grab().toImage(), QStringLiteral("recording-stopped-alert"));
    EXPECT_EQ(alert->text(), QStringLiteral("Recording stopped"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Encoding the video failed: Input/output error"));
    EXPECT_EQ(m_coordinator.lastErrorMessage(), QStringLiteral("Encoding the video failed: Input/output error"));
    // An empty path would let the next check pass without proof that the stream was made here.
    ASSERT_FALSE(movie.isEmpty());
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_FALSE(flow.activeRecording());
    EXPECT_TRUE(files(folder()).isEmpty());
    // The alert is closed first; then the coordinator must leave its capturing state.
    alert->accept();
    ASSERT_TRUE(test::waitUntil([&] { return !m_coordinator.isCapturing(); }));
    EXPECT_TRUE(m_history.empty());
}

} // namespace
