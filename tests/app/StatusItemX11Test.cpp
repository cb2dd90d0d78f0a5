// SPDX-License-Identifier: GPL-3.0-or-later
// What waits for the tray icon waits until the tray host shows it: inTray()
// comes once the icon's window is on screen inside the host, and only once.
#include "app/CommandRouter.h"
#include "app/MenuBarContent.h"
#include "app/StatusItem.h"
#include "foundation/UserDefaults.h"
#include "platform/workspace/PermissionsManager.h"
#include "recording/RecordingFlow.h"
#include "support/ScriptedPermissionSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/X11Windows.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace stillwick;

TEST(StatusItemX11, InTrayComesOnceTheHostShowsTheIcon)
{
    test::X11Windows x11;
    ASSERT_TRUE(x11.isConnected());
    const std::vector<std::uint32_t> hosts = x11.withClass("trayer");
    ASSERT_FALSE(hosts.empty()) << "no tray host: run inside scripts/test-session";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // The defaults stand in until the block below has ended, so everything built in it is also
    // destroyed before they are taken away.
    UserDefaults::setStandardForTesting(&defaults);
    {
        PermissionsManager permissions(std::make_unique<test::ScriptedPermissionSystem>(), nullptr, defaults);
        CommandRouter router(test::unitServices(), permissions);
        MenuBarContent content(permissions, router);
        StatusItem item(router.recording(), content.menu());
        // Connected before show(), so a signal sent too early is counted as well.
        QSignalSpy inTray(&item, &StatusItem::inTray);

        // The icon's window is found by comparison: whatever top-level widget exists after show()
        // but not before it is the icon.
        const QWidgetList before = QApplication::topLevelWidgets();
        item.show();
        std::vector<std::uint32_t> iconWindows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!before.contains(widget))
                iconWindows.push_back(std::uint32_t(widget->winId()));
        }
        ASSERT_EQ(iconWindows.size(), 1u) << "showing the icon makes one window for the host to embed";
        const std::uint32_t icon = iconWindows.front();
        // The test has not run the event loop since show(), so a signal counted here would have
        // been sent without waiting for the host.
        EXPECT_EQ(inTray.count(), 0) << "the host cannot have shown the icon yet";

        // When it comes, the icon is on screen inside the host.
        bool shownWhenReported = false;
        // The check runs inside the signal, so it records the state at that very moment and not
        // after the wait. The spy was connected first, but both run in the same emission, so the
        // flag is set before the wait below looks at the count.
        QObject::connect(&item, &StatusItem::inTray, [&] {
            const std::vector<std::uint32_t> chain = x11.ancestors(icon);
            const bool inHost = std::any_of(chain.begin(), chain.end(), [&](std::uint32_t ancestor) {
                // Any ancestor may be the host's window, so the icon may sit deeper than a direct
                // child.
                return std::find(hosts.begin(), hosts.end(), ancestor) != hosts.end();
            });
            shownWhenReported = inHost && x11.isViewable(icon);
        });
        // The two seconds are part of the check: a signal that comes later counts as a failure.
        ASSERT_TRUE(test::waitUntil([&] { return inTray.count() > 0; }, std::chrono::seconds(2)))
            << "inTray() did not come before the time it waits for a host ran out";
        EXPECT_TRUE(shownWhenReported);

        // Once: showing it again, or the host redrawing it, reports nothing.
        item.show();
        // Gives a second signal time to arrive; without it the count would be read too early to
        // show one.
        test::processEventsFor(std::chrono::milliseconds(200));
        EXPECT_EQ(inTray.count(), 1);
    }
    UserDefaults::setStandardForTesting(nullptr);
}
