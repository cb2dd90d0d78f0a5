// SPDX-License-Identifier: GPL-3.0-or-later
// The built app started in the session's desktop with empty settings: its
// tray icon, its twelve hot keys, the welcome window until "Get Started",
// and the menu that a click on the icon opens.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/AppProcess.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// The default bindings as X keysyms, all with Ctrl+Alt+Shift.
constexpr std::uint32_t kDefaultKeysyms[] = {
    'a', '4', '5', '3', 'r', 'd', '6', 'o', 'c', 'm', '7', 'h',
};
constexpr std::uint16_t kCtrlAltShift = test::XModifier::control | test::XModifier::mod1 | test::XModifier::shift;

// The welcome window: the app's one managed window, titled with its name.
std::optional<std::uint32_t> welcomeWindow(const test::AppProcess& app)
{
    for (const std::uint32_t window : app.managedWindows()) {
        if (app.name(window) == QStringLiteral("Stillwick"))
            return window;
    }
    return std::nullopt;
}

bool storedOnboardingFlag()
{
    // The app writes the file; read it afresh.
    UserDefaults defaults(UserDefaults::standardFilePath());
    return defaults.boolForKey(SettingsKey::didCompleteOnboarding);
}

} // namespace

TEST(AppStartX11, AFirstStartShowsTheTrayIconTakesTwelveHotKeysAndWelcomesUntilGetStarted)
{
    ASSERT_FALSE(QFile::exists(UserDefaults::standardFilePath())) << "the test needs empty settings";
    test::AppProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForTrayIcon()) << "no window of stillwick-app was embedded into the tray host";

    // Twelve hot keys: another program can take none of them now.
    {
        test::ForeignX11Client other;
        ASSERT_TRUE(other.isConnected());
        for (const std::uint32_t keysym : kDefaultKeysyms)
            EXPECT_FALSE(other.grabKey(keysym, kCtrlAltShift)) << "Ctrl+Alt+Shift+" << char(keysym) << " is free";
    }

    std::optional<std::uint32_t> welcome;
    ASSERT_TRUE(test::waitUntil([&] { return (welcome = welcomeWindow(app)).has_value(); }, 15s))
        << "no welcome window";
    const std::optional<QRect> frame = app.geometry(*welcome);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 560);
    EXPECT_GE(frame->height(), 600);
    test::processEventsFor(300ms); // drawn
    test::saveArtifact(test::grabScreen(*frame), QStringLiteral("welcome-window-x11"));

    // Return presses Get Started: the flag is stored, the window goes.
    ASSERT_EQ(test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*welcome)}),
              0);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return !welcomeWindow(app); }, 10s)) << "the welcome window stays";
    EXPECT_TRUE(test::waitUntil([] { return storedOnboardingFlag(); }));
    EXPECT_EQ(app.terminate(), 0);

    // The next start shows no welcome window.
    test::AppProcess again;
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForTrayIcon());
    test::processEventsFor(1500ms);
    EXPECT_FALSE(welcomeWindow(again)) << "welcomed again after Get Started";
    EXPECT_EQ(again.terminate(), 0);
}

TEST(AppStartX11, AClickOnTheTrayIconOpensTheMenuAndItsQuitEndsTheApp)
{
    test::AppProcess app;
    ASSERT_TRUE(app.start());
    const std::optional<std::uint32_t> icon = app.waitForTrayIcon();
    ASSERT_TRUE(icon);
    // Out of the way first, so that the menu is the only other window.
    std::optional<std::uint32_t> welcome;
    ASSERT_TRUE(test::waitUntil([&] { return (welcome = welcomeWindow(app)).has_value(); }, 15s));
    ASSERT_EQ(test::xdotool({QStringLiteral("windowclose"), QString::number(*welcome)}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !welcomeWindow(app); }));

    const std::optional<QRect> where = app.geometry(*icon);
    ASSERT_TRUE(where);
    const QPoint centre = where->center();
    ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                             QStringLiteral("click"), QStringLiteral("1")}),
              0);
    std::vector<std::uint32_t> popups;
    ASSERT_TRUE(test::waitUntil([&] { return !(popups = app.popupWindows()).empty(); }, 10s)) << "no menu opened";
    const std::optional<QRect> menu = app.geometry(popups.front());
    ASSERT_TRUE(menu);
    // Fifteen rows and more.
    EXPECT_GT(menu->height(), 15 * 18);
    test::processEventsFor(300ms);
    const QImage image = test::grabScreen(*menu);
    test::saveArtifact(image, QStringLiteral("tray-menu-x11"));

    // The last row is Quit Stillwick.
    ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(menu->center().x()),
                             QString::number(menu->bottom() - 12), QStringLiteral("click"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(app.process().waitForFinished(10000)) << "Quit did not end the app";
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
}
