// SPDX-License-Identifier: GPL-3.0-or-later
// A recording with the built app and what it shows besides the screen, as a
// user makes one: keystrokes in mode all, click ripples and a Focus script.
// Ctrl+Alt+Shift+7, a drag over another program's window, a click into its
// text field, "hello" typed, a right click, Ctrl+Alt+Shift+7 again; the
// movie must show the pill reading hello and a blue ripple where the right
// click was, and the script must have run as the recording started.
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/AppProcess.h"
#include "support/MediaProbe.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/TypingFixture.h"
#include "support/X11Input.h"
#include "text/TextRecognizer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Turns the light lettering of a dark pill into black on white for the recogniser. Grey levels
// above 150 become 0 and the rest, 150 included, 255. The enlargement comes first, so the smoothed
// edges are cut to pure black or white too; a band of 280 x 64 is read at 840 x 192. The result
// has its white space trimmed and collapsed, so the caller can compare it with a plain word.
QString readPill(const QImage& picture)
{
    QImage text = picture.convertToFormat(QImage::Format_Grayscale8);
    text = text.scaled(text.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < text.height(); ++y) {
        uchar* line = text.scanLine(y);
        for (int x = 0; x < text.width(); ++x)
            line[x] = line[x] > 150 ? 0 : 255;
    }
    return TextRecognizer::recognizeNow(text, false).text.simplified();
}

TEST(ScreenRecordingOverlaysX11, KeystrokesRipplesAndTheFocusScriptWithTheBuiltApp)
{
    const QString folder = Folders::pictures() + QStringLiteral("/Stillwick");
    // Emptied first because the end of the test takes the first *.mp4 found here as its own movie.
    QDir(folder).removeRecursively();
    const QString scripts = Folders::config() + QStringLiteral("/local.stillwick.Stillwick/Shortcuts");
    ASSERT_TRUE(QDir().mkpath(scripts));
    const QString marker = QDir(Folders::temporary()).filePath(QStringLiteral("app-focus-on"));
    // A marker left by an earlier run would end the wait for the script at once, with an old time
    // in it.
    QFile::remove(marker);
    {
        QFile script(QDir(scripts).filePath(QStringLiteral("Focus On")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes seconds since the epoch with a fraction, the unit `started` is kept in.
        script.write("#!/bin/sh\ndate +%s.%N > '" + marker.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    {
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setString(SettingsKey::recordingKeystrokeMode, QStringLiteral("all"));
        defaults.setBool(SettingsKey::focusWhileRecording, true);
        defaults.setString(SettingsKey::focusStartShortcut, QStringLiteral("Focus On"));
    }
    // Declared before the app and the fixture, so it runs after both are gone, and also when an
    // ASSERT leaves the test early. The onboarding flag stays set.
    const auto restore = qScopeGuard([] {
        UserDefaults defaults(UserDefaults::standardFilePath());
        for (const QString& key :
             {SettingsKey::recordingKeystrokeMode, SettingsKey::focusWhileRecording, SettingsKey::focusStartShortcut})
            defaults.remove(key);
    });

    test::AccessibilityBus accessibility;
    const QRect area(300, 200, 400, 300);
    test::TypingFixture fixture(area);
    test::RunningApp running;
    ASSERT_TRUE(running.waitUntilReady());
    test::AppProcess app;
    ASSERT_TRUE(app.waitForTrayIcon());

    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+7")}), 0);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The overlay is recognised by its size: a popup that covers exactly the primary
            // screen.
            const std::vector<std::uint32_t> popups = app.popupWindows();
            return std::any_of(popups.begin(), popups.end(), [&](std::uint32_t window) {
                return app.geometry(window) == QGuiApplication::primaryScreen()->geometry();
            });
        },
        10s))
        << "no selection overlay";
    test::processEventsFor(300ms);
    // The end point is (700, 500), one past the last pixel QRect counts as inside, which gives the
    // 400 x 300 the log line must name.
    ASSERT_TRUE(test::dragWithPointer(area.topLeft(), area.topLeft() + QPoint(400, 300)));
    ASSERT_TRUE(running.waitForLog(QStringLiteral("Recording started (400\u00D7300"), 10s))
        << running.log().toStdString();
    const double started = QDateTime::currentMSecsSinceEpoch() / 1000.0;

    // The start script ran as the recording started.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(marker); })) << running.log().toStdString();
    // The shell creates the marker before `date` has written to it, so existing is not yet holding
    // a time.
    test::processEventsFor(200ms);
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // The script may have run before the log line was noticed, which makes the difference
    // negative; only a late start fails.
    EXPECT_LT(ran.readAll().trimmed().toDouble() - started, 2.0);
    EXPECT_TRUE(running.waitForLog(QStringLiteral("Ran shortcut Focus On"), 5s));

    // The click gives the field the keyboard focus; the keys typed next go to whichever window has
    // it.
    test::xdotool({QStringLiteral("mousemove"), QString::number(fixture.textField().x()),
                   QString::number(fixture.textField().y()), QStringLiteral("click"), QStringLiteral("1")});
    test::processEventsFor(700ms);
    test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("hello")});
    // Shows that the keys still reach the other program while the app records them.
    ASSERT_TRUE(test::waitUntil([&] { return fixture.text() == QLatin1String("hello"); }));
    test::processEventsFor(500ms);
    // In screen coordinates; in the movie this is (120, 160), clear of the pill's band, which
    // starts at y = 200.
    const QPoint right(420, 360);
    test::xdotool({QStringLiteral("mousemove"), QString::number(right.x()), QString::number(right.y()),
                   QStringLiteral("click"), QStringLiteral("3")});
    test::processEventsFor(1200ms);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+7")}), 0);

    QStringList saved;
    ASSERT_TRUE(test::waitUntil(
        [&] { return !(saved = QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files)).isEmpty(); }, 30s))
        << running.log().toStdString();
    const QString movie = folder + QLatin1Char('/') + saved.front();

    // The pill sits at the bottom of the area, centred; its band is read in
    // every fifth frame until it says hello.
    const QRect band(60, 300 - 36 - 64, 280, 64);
    QString read;
    QImage shown;
    int blue = 0;
    int frame = 0;
    test::forEachFrame(movie, [&](const QImage& picture, double) {
        ++frame;
        int near = 0;
        for (int y = right.y() - area.y() - 10; y <= right.y() - area.y() + 10; ++y) {
            for (int x = right.x() - area.x() - 10; x <= right.x() - area.x() + 10; ++x) {
                const QColor c = picture.pixelColor(x, y);
                // Blue must lead both other channels, so white and grey pixels don't count however
                // bright they are.
                near += c.blue() > c.red() + 60 && c.blue() > c.green() + 30 ? 1 : 0;
            }
        }
        // The square is 21 x 21, 441 pixels, so a frame counts once more than about a third of it
        // is blue.
        blue += near > 150 ? 1 : 0;
        if (read != QLatin1String("hello") && frame % 5 == 0) {
            read = readPill(picture.copy(band));
            // Ends up as the frame that read hello or, failing that, the last one tried, so the
            // saved picture shows what the recogniser was given.
            shown = picture;
        }
    });
    test::saveArtifact(shown, QStringLiteral("recording-app-keystrokes-in-movie"));
    EXPECT_EQ(read, QStringLiteral("hello"));
    EXPECT_GE(blue, 5) << "no blue ripple in the movie where the right click was";
}

} // namespace
