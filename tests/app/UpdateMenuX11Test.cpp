// SPDX-License-Identifier: GPL-3.0-or-later
// The tray menu's "Check for Updates…" in the running app on the X server:
// against a loopback feed it says the copy is up to date, then offers a
// newer release whose button installs it; started from the build folder it
// says where updates come from instead.
#include "app/AppModel.h"
#include "app/AppServices.h"
#include "app/MenuBarContent.h"
#include "app/StillwickApp.h"
#include "foundation/UserDefaults.h"
#include "ui/ToastController.h"
#include "ui/ToastView.h"
#include "support/TestSupport.h"
#include "support/UpdateFixture.h"
#include "updates/UpdateController.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Runs the app's objects inside the test process and holds no state of its own. Each test builds
// its StillwickApp, then uses the static helpers to reach the menu and the shared toast
// controller.
class UpdateMenuX11 : public testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so on another Qt
    // platform the test stops here.
    void SetUp() override { ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    // No welcome window and no history: only the menu and its toasts.
    static AppServices services()
    {
        AppServices services = AppServices::standard();
        services.launchHousekeeping = false;
        return services;
    }

    static QAction* checkEntry(StillwickApp& app)
    {
        // Rebuilt before the search, so the entry returned belongs to the menu as it is now. Ask
        // again after a change rather than keeping an older pointer.
        app.menu().rebuild();
        for (QAction* action : app.menu().menu()->actions()) {
            if (action->text() == QStringLiteral("Check for Updates…"))
                return action;
        }
        return nullptr;
    }

    // The toast on screen once it reads `title`; saves it as an artifact.
    static ToastView* toastReading(const QString& title, const QString& artifact)
    {
        // Declared outside the lambda so that the failure message can name the toast last seen.
        // The panel is looked up on each poll, and the cast gives null when there is none.
        ToastView* toast = nullptr;
        const bool shown = test::waitUntil(
            [&] {
                toast = qobject_cast<ToastView*>(ToastController::shared().panel());
                return toast && toast->isVisible() && toast->title() == title;
            },
            10s);
        if (!shown) {
            // ASSERT macros need a function returning void, so this records the failure and
            // returns null. A caller that uses the toast has to check it first.
            ADD_FAILURE() << "no toast reads " << title.toStdString()
                          << "; shown: " << (toast ? toast->title().toStdString() : std::string("none"));
            return nullptr;
        }
        test::saveArtifact(toast->grab().toImage(), artifact);
        return toast;
    }
};

TEST_F(UpdateMenuX11, ChecksTheFeedAndInstallsTheReleaseItOffers)
{
    test::UpdateFixture fixture;
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    AppServices services = UpdateMenuX11::services();
    // The controller runs as build 100, so the feed's build 100 counts as up to date and build 200
    // as newer. The test and the app share this one controller, which is why its state can be read
    // here.
    services.updates = std::make_shared<UpdateController>(defaults, fixture.controllerConfiguration(100));
    StillwickApp app(services, nullptr);

    QAction* entry = checkEntry(app);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());

    // The payload "x" is no archive, which doesn't matter: nothing is installed when the versions
    // match.
    fixture.serveFeed({fixture.publish("/S-1.0.zip", "x", "1.0", 100)});
    entry->trigger();
    toastReading(QStringLiteral("You have the newest version."), QStringLiteral("updates-menu-up-to-date"));
    EXPECT_EQ(services.updates->state(), UpdateController::State::upToDate());

    const Release release = fixture.publish("/S-2.0.zip", test::UpdateFixture::appArchive("2.0", 200), "2.0", 200);
    fixture.serveFeed({release});
    entry = checkEntry(app);
    entry->trigger();
    ToastView* found =
        toastReading(QStringLiteral("Version 2.0 is ready to install."), QStringLiteral("updates-menu-found"));
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->actionButton(), nullptr);
    EXPECT_EQ(found->actionButton()->text(), QStringLiteral("Update to 2.0"));

    found->actionButton()->click();
    // Installing goes on after the click returns. The relaunch marks its end, so the installed
    // version is read after it.
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.relaunched().isEmpty(); }, 20s));
    EXPECT_EQ(fixture.installedVersion(), "2.0");
    // The state stays at the finished download, 1.0, after the relaunch was asked for.
    EXPECT_EQ(services.updates->state(), UpdateController::State::downloading(1.0));
}

TEST_F(UpdateMenuX11, FromTheBuildFolderItSaysWhereUpdatesComeFrom)
{
    // Keeps the standard update controller, unlike the test above, so no feed is served here.
    StillwickApp app(services(), nullptr);
    ASSERT_TRUE(app.model().services().updates);
    EXPECT_FALSE(app.model().services().updates->updatesItself());
    QAction* entry = checkEntry(app);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    ToastView* toast = toastReading(QStringLiteral("Updates come from where Stillwick was installed"),
                                    QStringLiteral("updates-menu-installed-elsewhere"));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->detail(), QStringLiteral("Update it with your package manager, or build it again."));
}

} // namespace
