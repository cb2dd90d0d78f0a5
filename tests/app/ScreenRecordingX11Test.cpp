// SPDX-License-Identifier: GPL-3.0-or-later
// A screen recording with the built app, as a user makes one on the
// session's X server with its null sound output: Ctrl+Alt+Shift+7, a drag
// over a moving picture, three seconds with a tone playing, Ctrl+Alt+Shift+7
// again. The movie, its sound, its history entry and telemetry, the controls
// with their clock, and what must never be in a frame: our dashed border and
// a window of an application hidden from recordings. The same from the tray:
// its menu's Record Screen, a drag, and its Stop Recording. A recording
// ended by killing the app, and one ended by SIGTERM.
#include "capture/Capture.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "recording/FocusShortcuts.h"
#include "recording/RecordingFolder.h"
#include "recording/RecordingTelemetry.h"
#include "support/AppProcess.h"
#include "support/MediaProbe.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"
#include "text/TextRecognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <optional>

#include <nlohmann/json.hpp>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QStringList recordingsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
}

bool isRed(const QColor& c)
{
    return c.red() > 190 && c.green() < 90 && c.blue() < 90;
}

// Whether the app shows its frozen-screen overlay over `screen`, within
// ten seconds.
bool overlayShows(const test::AppProcess& app, const QRect& screen)
{
    return test::waitUntil(
        [&] {
            const std::vector<std::uint32_t> popups = app.popupWindows();
            return std::any_of(popups.begin(), popups.end(),
                               [&](std::uint32_t window) { return app.geometry(window) == screen; });
        },
        std::chrono::seconds(10));
}

// The app's shown window whose name begins with `name`.
std::optional<std::uint32_t> windowNamed(const test::AppProcess& app, const QString& name)
{
    for (const std::uint32_t window : app.shownWindows()) {
        // The toolkit adds the application's name to the title.
        if (app.name(window).startsWith(name))
            return window;
    }
    return std::nullopt;
}

// Red pixels of the record symbol the tray icon turns into.
int recordSymbolPixels(const test::AppProcess& app)
{
    const std::vector<std::uint32_t> icons = app.trayIcons();
    const std::optional<QRect> where = icons.empty() ? std::nullopt : app.geometry(icons.front());
    if (!where)
        return 0;
    const QImage icon = test::grabScreen(*where);
    int red = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x)
            red += isRed(icon.pixelColor(x, y)) ? 1 : 0;
    }
    return red;
}

std::optional<Capture> historyEntryOf(const QString& file)
{
    QFile historyFile(Folders::applicationSupport() + QStringLiteral("/local.stillwick.Stillwick/history.json"));
    if (!historyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto history = nlohmann::ordered_json::parse(historyFile.readAll().toStdString(), nullptr, false);
    if (!history.is_array())
        return std::nullopt;
    for (const auto& entry : history) {
        const Capture capture = Capture::fromJson(entry);
        if (capture.fileURL.toLocalFile() == file)
            return capture;
    }
    return std::nullopt;
}

TEST(ScreenRecordingX11, CtrlAltShift7RecordsTheDraggedAreaWithSound)
{
    const QString hiddenApp = QStringLiteral("local.test.Secret");
    {
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setBool(SettingsKey::recordingSystemAudio, true);
        defaults.setStringArray(SettingsKey::blocklistBundleIDs, {hiddenApp});
    }
    const QString folder = Folders::pictures() + QStringLiteral("/Stillwick");

    // Something that moves under the area, and a red window of an
    // application hidden from recordings on top of it.
    test::TestWindow::Options scene;
    scene.geometry = QRect(250, 150, 500, 400);
    scene.color = QColor(0x20, 0x40, 0xC0);
    scene.animate = true;
    test::TestWindow moving(scene);
    test::TestWindow::Options secret;
    secret.geometry = QRect(420, 260, 160, 120);
    secret.color = QColor(0xFF, 0x00, 0x00);
    secret.gtkApplicationID = hiddenApp;
    secret.title = QStringLiteral("Secret");
    test::TestWindow red(secret);

    test::TonePlayer tone(40);
    ASSERT_TRUE(tone.isPlaying()) << "pacat could not play into the session's sound server";

    // Its log tells when the capture starts; its windows are looked up as
    // any X client sees them.
    test::RunningApp running;
    ASSERT_TRUE(running.waitUntilReady());
    const test::AppProcess app;
    ASSERT_TRUE(test::waitUntil([&] { return !app.trayIcons().empty(); }, 20s));

    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+7")}), 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(overlayShows(app, screen)) << "no overlay after Ctrl+Alt+Shift+7";
    ASSERT_TRUE(test::waitUntil(test::keyboardIsHeld)) << "the selection never took the keyboard";
    // A 400 by 300 area over both windows.
    ASSERT_TRUE(test::dragWithPointer(QPoint(300, 200), QPoint(700, 500)));
    // The pointer away from the area, so that it is not in the picture.
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("900")});

    std::optional<std::uint32_t> controls;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (controls = windowNamed(app, QStringLiteral("Recording controls"))).has_value(); }, 10s))
        << "no recording controls";
    ASSERT_TRUE(running.waitForLog(QStringLiteral("Recording started (400\u00D7300"), 10s))
        << running.log().toStdString();
    QElapsedTimer recording;
    recording.start();

    // The bar shows the running time, and it runs.
    const std::optional<QRect> bar = app.geometry(*controls);
    ASSERT_TRUE(bar);
    EXPECT_GT(bar->top(), 500) << "the bar sits below the area";
    // Pictures now, reading them after the recording: reading takes time the
    // recording must not wait for.
    // The clock's part of the bar (after the dot, before the Stop button,
    // inside the bar's rounded end, whose outside would turn black with the
    // rest of the dark), enlarged and in black on white for the recogniser.
    auto readClock = [](const QImage& picture) {
        QImage clock = picture
                           .copy(QRect(picture.width() * 12 / 100, picture.height() * 15 / 100,
                                       picture.width() * 33 / 100, picture.height() * 70 / 100))
                           .convertToFormat(QImage::Format_Grayscale8);
        clock = clock.scaled(clock.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < clock.height(); ++y) {
            uchar* line = clock.scanLine(y);
            for (int x = 0; x < clock.width(); ++x)
                line[x] = line[x] < 128 ? 0 : 255;
        }
        return TextRecognizer::recognizeNow(clock, false).text;
    };
    test::processEventsFor(1000ms);
    const QImage early = test::grabScreen(*bar);
    test::processEventsFor(1500ms);
    const QImage later = test::grabScreen(*bar);
    // The dashed border is on screen around the area.
    const QImage border = test::grabScreen(QRect(290, 190, 420, 320));
    test::saveArtifact(border, QStringLiteral("recording-border-on-screen"));
    int redOnTopEdge = 0;
    for (int x = 0; x < border.width(); ++x)
        redOnTopEdge += isRed(border.pixelColor(x, 6)) ? 1 : 0;
    EXPECT_GT(redOnTopEdge, 40);

    // Three seconds of movie: the capture began a moment before its log
    // line, and the stop takes a moment to reach it.
    test::processEventsFor(std::chrono::milliseconds(std::max<qint64>(0, 2850 - recording.elapsed())));
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+7")}), 0);

    test::saveArtifact(early, QStringLiteral("recording-controls-early"));
    test::saveArtifact(later, QStringLiteral("recording-controls-running"));
    const QString earlyText = readClock(early);
    EXPECT_TRUE(earlyText.contains(QRegularExpression(QStringLiteral("0:0[0-2]")))) << earlyText.toStdString();
    const QString laterText = readClock(later);
    EXPECT_TRUE(laterText.contains(QRegularExpression(QStringLiteral("0:0[1-3]")))) << laterText.toStdString();
    EXPECT_NE(earlyText, laterText) << "the clock stands still";

    QStringList added;
    ASSERT_TRUE(test::waitUntil([&] { return !(added = recordingsIn(folder)).isEmpty(); }, 30s))
        << "no recording was saved in " << folder.toStdString();
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Stillwick \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.mp4$"))
                    .match(added.front())
                    .hasMatch())
        << added.front().toStdString();
    const QString movie = folder + QLatin1Char('/') + added.front();

    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(movie);
    ASSERT_TRUE(probe);
    const test::MovieProbe::Stream* video = probe->first(QStringLiteral("video"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, QStringLiteral("h264"));
    EXPECT_EQ(video->size, QSize(400, 300));
    // What the recorder lost, by its own count: grabs a whole interval late
    // and frames that found the encoder's queue full. A loaded machine may
    // cost some; each is a gap in the 30 fps grid, never a squeezed frame.
    ASSERT_TRUE(running.waitForLog(QStringLiteral(" frames written, "), 10s)) << running.log().toStdString();
    const QRegularExpressionMatch counts =
        QRegularExpression(
            QStringLiteral("(\\d+) frames written, (\\d+) came too late to be grabbed, (\\d+) found the queue full"))
            .match(running.log());
    ASSERT_TRUE(counts.hasMatch()) << running.log().toStdString();
    const int written = counts.captured(1).toInt();
    const int lost = counts.captured(2).toInt() + counts.captured(3).toInt();
    if (lost == 0) {
        EXPECT_NEAR(video->framesPerSecond, 30, 1);
    }
    EXPECT_NEAR(probe->duration, 3.0, 0.3)
        << "video " << video->duration << " s, sound "
        << (probe->first(QStringLiteral("audio")) ? probe->first(QStringLiteral("audio"))->duration : 0) << " s";
    ASSERT_EQ(probe->count(QStringLiteral("audio")), 1);
    EXPECT_EQ(probe->first(QStringLiteral("audio"))->codec, QStringLiteral("aac"));
    const std::optional<double> loudness = test::meanVolume(movie);
    ASSERT_TRUE(loudness);
    EXPECT_GT(*loudness, -40) << "the tone is not in the sound track";

    // Every frame: the moving picture, never the hidden red window nor the
    // border.
    int frames = 0;
    int changed = 0;
    double worstRed = 0;
    QImage previous;
    QImage middle;
    std::int64_t lastSlot = -1;
    int offGrid = 0;
    test::forEachFrame(movie, [&](const QImage& frame, double time) {
        const std::int64_t slot = std::llround(time * 30);
        if (std::abs(time * 30 - double(slot)) > 0.01 || slot <= lastSlot)
            ++offGrid;
        lastSlot = slot;
        qint64 red = 0;
        for (int y = 0; y < frame.height(); y += 2) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); x += 2)
                red += isRed(QColor(line[x])) ? 1 : 0;
        }
        worstRed = std::max(worstRed, double(red) / ((frame.width() / 2) * (frame.height() / 2)));
        if (!previous.isNull() && frame != previous)
            ++changed;
        previous = frame;
        if (++frames == 45)
            middle = frame;
    });
    test::saveArtifact(middle, QStringLiteral("recording-movie-frame"));
    EXPECT_EQ(frames, written);
    EXPECT_EQ(offGrid, 0) << "frames off the 30 fps grid or out of order";
    // Every slot up to the last frame is in the movie or in the count.
    EXPECT_GE(frames + lost, lastSlot + 1);
    EXPECT_GE(frames + lost, 80);
    EXPECT_GE(frames, 45) << lost << " frames lost";
    EXPECT_GT(changed, frames / 3) << "the moving picture does not move in the movie";
    EXPECT_LT(worstRed, 0.001) << "red pixels in a frame";

    // Its history entry and its telemetry.
    QFile historyFile(Folders::applicationSupport() + QStringLiteral("/local.stillwick.Stillwick/history.json"));
    ASSERT_TRUE(test::waitUntil([&] { return historyFile.exists(); }));
    ASSERT_TRUE(historyFile.open(QIODevice::ReadOnly));
    const auto history = nlohmann::ordered_json::parse(historyFile.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(history.is_array());
    ASSERT_FALSE(history.empty());
    const Capture entry = Capture::fromJson(history.front());
    EXPECT_EQ(entry.kind, Capture::Kind::recording);
    EXPECT_EQ(entry.fileURL.toLocalFile(), movie);
    EXPECT_EQ(entry.context.pixelWidth, 400);
    EXPECT_EQ(entry.context.pixelHeight, 300);

    const QUrl base =
        QUrl::fromLocalFile(Folders::applicationSupport() + QStringLiteral("/local.stillwick.Stillwick/Recordings"));
    const std::optional<RecordingTelemetry> telemetry = RecordingTelemetry::read(QUrl::fromLocalFile(movie), base);
    ASSERT_TRUE(telemetry) << "no telemetry.json beside the recording";
    EXPECT_EQ(telemetry->areaSize, QSizeF(400, 300));
    EXPECT_FALSE(telemetry->pointerSamples.empty());

    // The temporary movie is gone from the private folder.
    EXPECT_TRUE(QDir(Folders::temporary()).entryList({QStringLiteral("Stillwick-*")}, QDir::Files).isEmpty());
    EXPECT_FALSE(windowNamed(app, QStringLiteral("Recording controls")));

    // stillwick://record starts the same command: the selection comes up, and
    // Escape ends it without a recording.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://record")}));
    ASSERT_TRUE(overlayShows(app, screen)) << "no overlay after stillwick://record";
    ASSERT_TRUE(test::waitUntil(test::keyboardIsHeld)) << "the selection never took the keyboard";
    test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    test::processEventsFor(1000ms);
    EXPECT_FALSE(windowNamed(app, QStringLiteral("Recording controls")));
    EXPECT_EQ(recordingsIn(folder).size(), 1);
}

// The app's captures go to `folder` until the returned guard goes; the
// other recordings of this session save where users' go.
[[nodiscard]] auto saveInto(const QString& folder)
{
    {
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setString(SettingsKey::saveDirectory, folder);
    }
    return qScopeGuard([] { UserDefaults(UserDefaults::standardFilePath()).remove(SettingsKey::saveDirectory); });
}

// A picture in `colour` that moves under the area the tests record.
test::TestWindow::Options movingScene(const QColor& colour)
{
    test::TestWindow::Options scene;
    scene.geometry = QRect(250, 250, 500, 400);
    scene.color = colour;
    scene.animate = true;
    return scene;
}

// The recording of the dragged area plays: ffprobe reads it, and it holds
// at least two seconds of its pictures.
void expectPlayableRecording(const QString& movie)
{
    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(movie);
    ASSERT_TRUE(probe) << "ffprobe cannot read " << movie.toStdString();
    const test::MovieProbe::Stream* video = probe->first(QStringLiteral("video"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->size, QSize(320, 240));
    EXPECT_GE(probe->duration, 2.0);
    int frames = 0;
    test::forEachFrame(movie, [&](const QImage&, double) { ++frames; });
    EXPECT_GE(frames, 45);
}

// Ctrl+Alt+Shift+7 and a drag over 320 by 240 pixels of the moving picture,
// as a user starts a recording; true once the app says the capture started.
bool startRecordingOfDraggedArea(test::RunningApp& running)
{
    test::AppProcess app;
    // The selection takes the press once it holds the keyboard: it is up
    // and viewable then.
    if (!app.waitForTrayIcon() || test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+7")}) != 0
        || !overlayShows(app, QGuiApplication::primaryScreen()->geometry()) || !test::waitUntil(test::keyboardIsHeld))
        return false;
    return test::dragWithPointer(QPoint(300, 300), QPoint(620, 540))
        && running.waitForLog(QStringLiteral("Recording started (320\u00D7240"), 10s);
}

} // namespace

TEST(ScreenRecordingX11, TheTrayMenuStartsARecordingAndItsStopEntrySavesIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto restore = saveInto(folder.path());

    test::TestWindow moving(movingScene(QColor(0x20, 0x80, 0x40)));

    test::RunningApp running;
    ASSERT_TRUE(running.waitUntilReady());
    test::AppProcess app;
    ASSERT_TRUE(app.waitForTrayIcon());
    EXPECT_EQ(recordSymbolPixels(app), 0);

    // Record Screen from the tray's menu, then a 320 by 240 drag.
    ASSERT_TRUE(app.chooseFromTrayMenu(QStringLiteral("Record Screen"))) << running.log().toStdString();
    ASSERT_TRUE(overlayShows(app, QGuiApplication::primaryScreen()->geometry()))
        << "no overlay after the tray menu's Record Screen";
    ASSERT_TRUE(test::waitUntil(test::keyboardIsHeld)) << "the selection never took the keyboard";
    ASSERT_TRUE(test::dragWithPointer(QPoint(300, 300), QPoint(620, 540)));
    ASSERT_TRUE(running.waitForLog(QStringLiteral("Recording started (320\u00D7240"), 10s))
        << running.log().toStdString();
    QElapsedTimer recording;
    recording.start();

    // The tray shows that a recording runs.
    EXPECT_TRUE(test::waitUntil([&] { return recordSymbolPixels(app) >= 20; }))
        << "the tray icon does not show the recording";
    test::processEventsFor(std::chrono::milliseconds(std::max<qint64>(0, 2000 - recording.elapsed())));

    // A click on that icon, and the menu's Stop Recording.
    ASSERT_TRUE(app.chooseFromTrayMenu(QStringLiteral("Stop Recording"))) << running.log().toStdString();
    QStringList added;
    ASSERT_TRUE(test::waitUntil([&] { return !(added = recordingsIn(folder.path())).isEmpty(); }, 30s))
        << "no recording was saved\n"
        << running.log().toStdString();
    ASSERT_EQ(added.size(), 1);
    const QString movie = folder.filePath(added.front());
    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(movie);
    ASSERT_TRUE(probe);
    const test::MovieProbe::Stream* video = probe->first(QStringLiteral("video"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, QStringLiteral("h264"));
    EXPECT_EQ(video->size, QSize(320, 240));
    // Two seconds, and the time the menu took to open and be read.
    EXPECT_GT(probe->duration, 1.8);
    EXPECT_LT(probe->duration, 6.0);

    std::optional<Capture> entry;
    ASSERT_TRUE(test::waitUntil([&] { return (entry = historyEntryOf(movie)).has_value(); }))
        << "the recording is not in the history";
    EXPECT_EQ(entry->kind, Capture::Kind::recording);
    EXPECT_EQ(entry->context.pixelWidth, 320);
    EXPECT_EQ(entry->context.pixelHeight, 240);

    // The icon is the app's own again, and its menu offers a new recording.
    EXPECT_TRUE(test::waitUntil([&] { return recordSymbolPixels(app) == 0; }));
    EXPECT_FALSE(windowNamed(app, QStringLiteral("Recording controls")));
    ASSERT_TRUE(app.chooseFromTrayMenu(QStringLiteral("Record Screen")));
    ASSERT_TRUE(overlayShows(app, QGuiApplication::primaryScreen()->geometry()));
    ASSERT_TRUE(test::waitUntil(test::keyboardIsHeld)) << "the selection never took the keyboard";
    test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    test::processEventsFor(1000ms);
    EXPECT_EQ(recordingsIn(folder.path()).size(), 1);
}

// The app killed (SIGKILL) three seconds into a recording: the recording
// up to then plays, and the next start puts it into the save folder and
// the history, named as a recording of its time, and leaves nothing in the
// folder it was written in.
TEST(ScreenRecordingX11, ARecordingOfAKilledAppIsRecoveredAtTheNextStart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto restore = saveInto(folder.path());
    const QString writing = RecordingFolder::forSaveFolder(folder.path());

    test::TestWindow moving(movingScene(QColor(0x80, 0x20, 0x40)));

    std::optional<test::RunningApp> running(std::in_place);
    ASSERT_TRUE(running->waitUntilReady());
    ASSERT_TRUE(startRecordingOfDraggedArea(*running)) << running->log().toStdString();
    test::processEventsFor(3s);
    const QStringList beingWritten = QDir(writing).entryList({QStringLiteral("Stillwick-*.mp4")}, QDir::Files);
    ASSERT_EQ(beingWritten.size(), 1) << "not written in " << writing.toStdString();
    ASSERT_EQ(::kill(pid_t(running->processID()), SIGKILL), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !running->isRunning(); }, 10s));
    running.reset();
    EXPECT_TRUE(recordingsIn(folder.path()).isEmpty());

    // The next start.
    running.emplace();
    ASSERT_TRUE(running->waitUntilReady());
    QStringList saved;
    ASSERT_TRUE(test::waitUntil([&] { return !(saved = recordingsIn(folder.path())).isEmpty(); }, 30s))
        << running->log().toStdString();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Stillwick \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.mp4$"))
                    .match(saved.front())
                    .hasMatch())
        << saved.front().toStdString();
    const QString movie = folder.filePath(saved.front());
    expectPlayableRecording(movie);

    std::optional<Capture> entry;
    ASSERT_TRUE(test::waitUntil([&] { return (entry = historyEntryOf(movie)).has_value(); }, 10s))
        << "the recording is not in the history";
    EXPECT_EQ(entry->kind, Capture::Kind::recording);
    EXPECT_EQ(entry->context.pixelWidth, 320);
    EXPECT_EQ(entry->context.pixelHeight, 240);
    // Nothing left where it was written, nor in the temporary folder.
    EXPECT_TRUE(QDir(writing).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(writing).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QDir(Folders::temporary()).entryList({QStringLiteral("Stillwick-*")}, QDir::Files).isEmpty());
}

// SIGTERM three seconds into a recording, as the tray's Quit (which takes
// the same path) or a session ending sends it: the recording is stopped and
// finished as any stop finishes it, the Focus stop script runs to its end
// though the app is gone by then, and the app exits 0. Ten runs: an exit
// that races the recorder's threads fails only in some.
class ScreenRecordingQuitX11 : public testing::TestWithParam<int> {};

TEST_P(ScreenRecordingQuitX11, SigtermFinishesTheRecordingAndExitsCleanly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto restore = saveInto(folder.path());
    const QString writing = RecordingFolder::forSaveFolder(folder.path());

    // A stop script that takes a moment before it leaves its mark.
    QTemporaryDir marks;
    ASSERT_TRUE(marks.isValid());
    const QString stopped = marks.filePath(QStringLiteral("focus-off-done"));
    const QString scripts = FocusShortcuts::standardFolder();
    ASSERT_TRUE(QDir().mkpath(scripts));
    QFile script(QDir(scripts).filePath(QStringLiteral("Focus Off")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 2\necho done > '" + stopped.toUtf8() + "'\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    {
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::focusWhileRecording, true);
        defaults.setString(SettingsKey::focusStopShortcut, QStringLiteral("Focus Off"));
    }

    test::TestWindow moving(movingScene(QColor(0x40, 0x20, 0x80)));

    test::RunningApp running;
    ASSERT_TRUE(running.waitUntilReady());
    ASSERT_TRUE(startRecordingOfDraggedArea(running)) << running.log().toStdString();
    test::processEventsFor(3s);
    ASSERT_EQ(::kill(pid_t(running.processID()), SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !running.isRunning(); }, 60s)) << running.log().toStdString();
    EXPECT_EQ(running.process().exitStatus(), QProcess::NormalExit) << running.log().toStdString();
    EXPECT_EQ(running.process().exitCode(), 0) << running.log().toStdString();

    // The movie is in the save folder and the history, and plays.
    const QStringList saved = recordingsIn(folder.path());
    ASSERT_EQ(saved.size(), 1) << running.log().toStdString();
    const QString movie = folder.filePath(saved.front());
    expectPlayableRecording(movie);
    const std::optional<Capture> entry = historyEntryOf(movie);
    ASSERT_TRUE(entry) << "the recording is not in the history";
    EXPECT_EQ(entry->kind, Capture::Kind::recording);
    EXPECT_TRUE(QDir(writing).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(writing).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();

    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(stopped); }, 20s))
        << "the Focus stop script did not run to its end";
}

INSTANTIATE_TEST_SUITE_P(TenRuns, ScreenRecordingQuitX11, testing::Range(0, 10));
