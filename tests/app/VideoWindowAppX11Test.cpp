// SPDX-License-Identifier: GPL-3.0-or-later
// A recording reaches its video window in the built app, as a user gets
// there: Ctrl+Alt+Shift+7, a drag, three seconds, Ctrl+Alt+Shift+7 again,
// then a double click on the recording's thumbnail card. One window of
// 900 × 600 named after the movie; `stillwick-app <movie>` raises it rather
// than opening a second; closed and opened again it is a new window; Space
// plays the movie and its picture moves.
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/AppProcess.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint32_t> windowsNamed(const test::AppProcess& app, const QString& name)
{
    std::vector<std::uint32_t> found;
    for (const std::uint32_t window : app.managedWindows()) {
        // The toolkit may add the application's name after the title.
        if (app.name(window).startsWith(name))
            found.push_back(window);
    }
    return found;
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

TEST(VideoWindowApp, ARecordingOpensFromItsCardInOneWindowThatPlays)
{
    {
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
    }
    const QString folder = Folders::pictures() + QStringLiteral("/Stillwick");
    const QStringList before = QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files);

    test::TestWindow::Options scene;
    scene.geometry = QRect(250, 150, 500, 400);
    scene.color = QColor(0x30, 0x50, 0xB0);
    scene.animate = true;
    test::TestWindow moving(scene);

    test::RunningApp running;
    ASSERT_TRUE(running.waitUntilReady());
    test::AppProcess app;
    ASSERT_TRUE(app.waitForTrayIcon());

    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+7")}), 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const std::uint32_t window : app.popupWindows())
                if (app.geometry(window) == screen)
                    return true;
            return false;
        },
        10s));
    test::processEventsFor(300ms);
    ASSERT_TRUE(test::dragWithPointer(QPoint(300, 200), QPoint(700, 500)));
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("900")});
    ASSERT_TRUE(running.waitForLog(QStringLiteral("Recording started"), 10s)) << running.log().toStdString();
    test::processEventsFor(3000ms);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+7")}), 0);

    QString movie;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const QString& name : QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files))
                if (!before.contains(name))
                    movie = folder + QLatin1Char('/') + name;
            return !movie.isEmpty();
        },
        30s));
    const QString title = QFileInfo(movie).completeBaseName();

    // The card: a small window of the app's in a bottom corner.
    std::optional<QRect> card;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const std::uint32_t window : app.shownWindows()) {
                const std::optional<QRect> where = app.geometry(window);
                if (where && where->width() < 400 && where->height() < 400 && where->bottom() > screen.height() / 2
                    && !app.name(window).startsWith(QStringLiteral("Recording")))
                    card = where;
            }
            return card.has_value();
        },
        10s))
        << "no thumbnail card";
    test::processEventsFor(800ms); // the card slides in
    for (const std::uint32_t window : app.shownWindows())
        if (const std::optional<QRect> where = app.geometry(window); where && where->size() == card->size())
            card = where;
    // A double click on the picture, away from its buttons.
    const QPoint spot(card->left() + 24, card->bottom() - 14);
    test::xdotool({QStringLiteral("mousemove"), QString::number(spot.x()), QString::number(spot.y())});
    test::processEventsFor(300ms);
    ASSERT_EQ(test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}),
              0);

    std::vector<std::uint32_t> shown;
    ASSERT_TRUE(test::waitUntil([&] { return !(shown = windowsNamed(app, title)).empty(); }, 10s))
        << "no video window\n"
        << running.log().toStdString();
    ASSERT_EQ(shown.size(), 1u);
    const std::uint32_t first = shown.front();
    const std::optional<QRect> geometry = app.geometry(first);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->size(), QSize(900, 600));

    // Plays: Space in the window, and the picture changes.
    test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(first)});
    const QRect picture(geometry->left() + 150, geometry->top() + 80, 600, 380);
    test::processEventsFor(500ms);
    const QImage still = test::grabScreen(picture);
    test::xdotool({QStringLiteral("key"), QStringLiteral("--window"), QString::number(first), QStringLiteral("space")});
    int changed = 0;
    ASSERT_TRUE(test::waitUntil([&] { return (changed = differingPixels(still, test::grabScreen(picture))) > 500; }))
        << "the picture does not move: " << changed;
    test::saveArtifact(test::grabScreen(*geometry), QStringLiteral("video-window-app-playing"));

    // Handing the movie to the app again raises the same window.
    ASSERT_TRUE(test::RunningApp::open({movie}));
    test::processEventsFor(1000ms);
    shown = windowsNamed(app, title);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), first);

    // Closed and opened again: a new window.
    test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(first)});
    test::xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(test::waitUntil([&] { return windowsNamed(app, title).empty(); }));
    ASSERT_TRUE(test::RunningApp::open({movie}));
    ASSERT_TRUE(test::waitUntil([&] { return !(shown = windowsNamed(app, title)).empty(); }, 10s));
    EXPECT_NE(shown.front(), first);
}

} // namespace
