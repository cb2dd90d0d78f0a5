// SPDX-License-Identifier: GPL-3.0-or-later
// Full-screen captures of every display, on three monitors side by side
// (1920x1080, 1920x1080 and 3840x2160, the first primary).
#include "app/AppServices.h"
#include "app/CommandRouter.h"
#include "capture/ScreenshotService.h"
#include "coordination/CaptureCoordinator.h"
#include "coordination/ScreenshotFlows.h"
#include "platform/workspace/PermissionsManager.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/RunningApp.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// The filter leaves out hidden files, so a dot-named temporary file never counts towards the
// expected three.
QStringList pictures(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// QSize has no ordering of its own, so width and then height decide. The list is taken by value,
// which leaves the caller's order alone: 1920x1080, 3840x2160, 1920x1080 comes back with the
// 3840x2160 entry last.
std::vector<QSize> sortedSizes(std::vector<QSize> sizes)
{
    std::sort(sizes.begin(), sizes.end(),
              [](QSize a, QSize b) { return std::pair(a.width(), a.height()) < std::pair(b.width(), b.height()); });
    return sizes;
}

// Kept in screen order, because the second test compares it unsorted and takes its last entry as
// the size expected on the clipboard.
const std::vector<QSize> monitorSizes{QSize(1920, 1080), QSize(1920, 1080), QSize(3840, 2160)};

// Puts the settings in place before a test builds the app or the router, with a fresh save folder
// for each test.
class CaptureFlowX11Multi : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, where every expected count
        // assumes three monitors.
        ASSERT_EQ(QGuiApplication::screens().size(), 3);
        ASSERT_TRUE(folder.isValid());
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(SettingsKey::saveDirectory, folder.path());
        defaults.setBool(SettingsKey::fullscreenAllDisplays, true);
        // Removing the keys, not setting them, runs the tests with nothing stored for these three
        // settings, whatever an earlier test wrote.
        for (const QString& key : {SettingsKey::saveToFolder, SettingsKey::copyToClipboard, SettingsKey::imageFormat})
            defaults.remove(key);
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(CaptureFlowX11Multi, TheFullscreenLinkWritesOneFilePerMonitor)
{
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://capture/fullscreen")}));
    ASSERT_TRUE(test::waitUntil([&] { return pictures(folder.path()).size() == 3; }, 20s)) << app.log().toStdString();
    // The wait above ends as soon as a third file appears. This pause gives a surplus fourth one
    // time to show up before the recount.
    test::processEventsFor(500ms);
    ASSERT_EQ(pictures(folder.path()).size(), 3);

    std::vector<QSize> sizes;
    for (const QString& name : pictures(folder.path()))
        sizes.push_back(QImage(folder.filePath(name)).size());
    // Both sides are sorted because the files are listed by name, which need not follow the order
    // of the monitors.
    EXPECT_EQ(sortedSizes(sizes), sortedSizes(monitorSizes));
}

TEST_F(CaptureFlowX11Multi, EveryDisplayIsSavedBeforeAnotherCommandMayRun)
{
    PermissionsManager permissions{UserDefaults::standard()};
    CommandRouter router(AppServices::standard(), permissions);
    CaptureCoordinator& coordinator = router.coordinator();
    ScreenshotFlows& screenshots = router.screenshots();
    std::vector<Capture> history;
    std::vector<QScreen*> thumbnailScreens;
    // Shows that the rival command really ran; without it the checks on the captures could pass
    // for want of a rival.
    int commandsBetweenDisplays = 0;
    CaptureCoordinator::Services services;
    services.addToHistory = [&](const Capture& capture, const QImage&) {
        history.push_back(capture);
        // Another command arriving while the other displays are being saved
        // runs at the next turn of the event loop.
        if (history.size() == 1) {
            // The zero timer queues the call instead of nesting it inside this callback.
            // Scheduling on the first capture alone keeps the rival to a single run.
            QTimer::singleShot(0, &coordinator, [&] {
                ++commandsBetweenDisplays;
                screenshots.captureFullscreen();
            });
        }
    };
    services.showQuickAccess = [&](const Capture&, const QImage&, QScreen* screen, double) {
        thumbnailScreens.push_back(screen);
    };
    coordinator.setServices(services);

    std::vector<bool> flag;
    QObject::connect(&coordinator, &CaptureCoordinator::isCapturingChanged,
                     [&] { flag.push_back(coordinator.isCapturing()); });
    std::vector<Capture> lastCaptures;
    QObject::connect(&coordinator, &CaptureCoordinator::lastCaptureChanged,
                     [&] { lastCaptures.push_back(*coordinator.lastCapture()); });

    // Runs an event loop until the task is done, which is what lets the queued rival command fire
    // in the middle of it.
    QCoro::waitFor(screenshots.captureFullscreen());
    test::processEventsFor(300ms);

    EXPECT_EQ(commandsBetweenDisplays, 1);
    // Set once and cleared once: never free between two displays.
    EXPECT_EQ(flag, (std::vector<bool>{true, false}));
    // A rival pass over the three displays would add files, history entries and signals beyond
    // these three.
    ASSERT_EQ(pictures(folder.path()).size(), 3u) << "the second command saved nothing of its own";
    ASSERT_EQ(history.size(), 3u);
    ASSERT_EQ(lastCaptures.size(), 3u);
    EXPECT_EQ(coordinator.lastCapture(), history.back());

    std::vector<QSize> sizes;
    for (const Capture& capture : history)
        sizes.push_back(QSize(int(capture.context.pixelWidth), int(capture.context.pixelHeight)));
    // Not sorted here: the captures must arrive in the order of the screens.
    EXPECT_EQ(sizes, monitorSizes) << "in screen order";
    // Each thumbnail on its own display; the last display stays on the
    // clipboard.
    ASSERT_EQ(thumbnailScreens.size(), 3u);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Compares pointers position by position, so a thumbnail on the wrong display fails even when
    // the count is right.
    EXPECT_EQ(thumbnailScreens, std::vector<QScreen*>(screens.begin(), screens.end()));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), monitorSizes.back());
}
