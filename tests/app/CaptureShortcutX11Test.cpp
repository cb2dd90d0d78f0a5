// SPDX-License-Identifier: GPL-3.0-or-later
// The running app's global shortcut for an area screenshot, pressed and
// dragged as a user would: the frozen-screen overlay opens on Ctrl+Alt+Shift+4
// and the dragged area is saved into the captures folder.
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/AppProcess.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QStringList capturesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

} // namespace

TEST(CaptureShortcutX11, CtrlAltShift4OpensTheOverlayAndADragSavesTheArea)
{
    {
        // The everyday start: no welcome window in front.
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
    }
    const QString folder = Folders::pictures() + QStringLiteral("/Stillwick");
    const QStringList before = capturesIn(folder);

    // Something to capture: a blue window under the area the drag selects.
    test::TestWindow::Options scene;
    scene.geometry = QRect(250, 150, 500, 400);
    scene.color = QColor(0x20, 0x40, 0xC0);
    test::TestWindow window(scene);

    test::AppProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForTrayIcon());

    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+4")}), 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::optional<std::uint32_t> overlay;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const std::uint32_t window : app.popupWindows()) {
                if (app.geometry(window) == screen)
                    overlay = window;
            }
            return overlay.has_value();
        },
        10s))
        << "no overlay covers the screen after Ctrl+Alt+Shift+4";
    test::processEventsFor(300ms);
    test::saveArtifact(test::grabScreen(screen), QStringLiteral("capture-shortcut-overlay"));

    // Drag from (300, 200) to (700, 500): a 400 by 300 area.
    ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200"),
                             QStringLiteral("mousedown"), QStringLiteral("1")}),
              0);
    for (int step = 1; step <= 8; ++step) {
        test::xdotool(
            {QStringLiteral("mousemove"), QString::number(300 + step * 50), QString::number(200 + step * 300 / 8)});
        test::processEventsFor(20ms);
    }
    ASSERT_EQ(test::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);

    QStringList added;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            added = capturesIn(folder);
            for (const QString& name : before)
                added.removeAll(name);
            return !added.isEmpty();
        },
        15s))
        << "no screenshot was saved in " << folder.toStdString();
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added.front().startsWith(QStringLiteral("Stillwick "))) << added.front().toStdString();
    QImageReader reader(folder + QLatin1Char('/') + added.front());
    EXPECT_EQ(reader.size(), QSize(400, 300));
    const QImage saved = reader.read();
    test::saveArtifact(saved, QStringLiteral("capture-shortcut-saved"));
    // Every corner and the middle show the window: the area and nothing else.
    for (const QPoint point : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299), QPoint(200, 150)})
        EXPECT_EQ(saved.pixelColor(point), scene.color) << point.x() << "," << point.y();
    EXPECT_TRUE(test::waitUntil([&] { return !overlay || !app.x11().isViewable(*overlay); })) << "the overlay stays";

    EXPECT_EQ(app.terminate(), 0);
}
