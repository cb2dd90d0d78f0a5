// SPDX-License-Identifier: GPL-3.0-or-later
// Captures that show no selection: the remembered area cut from a fresh
// snapshot, and the full screen after a countdown, on the session's screen.
#include "app/AppServices.h"
#include "app/CommandRouter.h"
#include "capture/ScreenshotService.h"
#include "coordination/CaptureCoordinator.h"
#include "coordination/ScreenshotFlows.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/workspace/PermissionsManager.h"
#include "selection/SelectionWindow.h"

#include "support/SelectionPanels.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

class RepeatedCaptureX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Keeps the captures in the temporary folder, and the setting removed next falls back to
        // its default. The fullscreen test counts on that default giving a picture the size of the
        // primary screen alone.
        UserDefaults::standard().setString(SettingsKey::saveDirectory, folder.path());
        UserDefaults::standard().remove(SettingsKey::fullscreenAllDisplays);
        CaptureCoordinator::Services services;
        coordinator.setServices(services);
        // A remembered area names its display by this id. The result is checked before use because
        // a screen may have none.
        const std::optional<std::uint32_t> id =
            coordinator.screenshots().screens().displayID(QGuiApplication::primaryScreen());
        ASSERT_TRUE(id);
        display = *id;
    }

    QImage lastSaved() const
    {
        // Without a capture this is a null picture, so a test fails on its size and does not read
        // through an empty value.
        return coordinator.lastCapture() ? QImage(coordinator.lastCapture()->fileURL.toLocalFile()) : QImage();
    }

    // The order is needed: the router is built on `permissions`, and the two references below it
    // point into the router.
    QTemporaryDir folder;
    PermissionsManager permissions{UserDefaults::standard()};
    CommandRouter router{AppServices::standard(), permissions};
    CaptureCoordinator& coordinator = router.coordinator();
    ScreenshotFlows& screenshots = router.screenshots();
    std::uint32_t display = 0;
};

} // namespace

TEST_F(RepeatedCaptureX11, TheRememberedAreaIsCutFromAFreshSnapshot)
{
    const QColor amber(0xE0, 0xA0, 0x20);
    coordinator.setLastArea(CaptureCoordinator::LastArea{display, QRect(300, 200, 120, 90)});
    // Shown after the area was remembered: the picture comes from a fresh
    // snapshot.
    test::TestWindow window({.geometry = QRect(250, 150, 300, 250), .color = amber});
    QCoro::waitFor(screenshots.repeatLastArea());
    const QImage saved = lastSaved();
    ASSERT_EQ(saved.size(), QSize(120, 90)) << coordinator.lastErrorMessage().value_or(QString()).toStdString();
    // The window covers x from 250 to 549 and y from 150 to 399. The area runs from (300, 200) to
    // (419, 289), wholly inside it, so its first and last pixels must both be amber.
    EXPECT_EQ(saved.pixelColor(0, 0), amber);
    EXPECT_EQ(saved.pixelColor(119, 89), amber);
    // Repeating does not move the remembered area.
    EXPECT_EQ(coordinator.lastArea(), (CaptureCoordinator::LastArea{display, QRect(300, 200, 120, 90)}));
}

TEST_F(RepeatedCaptureX11, AnAreaPartlyOutsideTheDisplayKeepsThePartInside)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    coordinator.setLastArea(
        CaptureCoordinator::LastArea{display, QRect(screen.width() - 20, screen.height() - 30, 50, 50)});
    QCoro::waitFor(screenshots.repeatLastArea());
    // The 50 by 50 area starts 20 before the right edge and 30 above the bottom, so 20 by 30 of it
    // is left.
    EXPECT_EQ(lastSaved().size(), QSize(20, 30));

    // This area begins 10 beyond the right edge, so nothing is left after cutting. That is
    // reported as an error and not saved as an empty picture, and the capture must not stay marked
    // as running.
    coordinator.setLastArea(CaptureCoordinator::LastArea{display, QRect(screen.width() + 10, 0, 50, 50)});
    QCoro::waitFor(screenshots.repeatLastArea());
    EXPECT_EQ(coordinator.lastErrorMessage(), QStringLiteral("No display is available to capture."));
    EXPECT_FALSE(coordinator.isCapturing());
}

TEST_F(RepeatedCaptureX11, WithoutARememberedDisplayTheAreaSelectionOpens)
{
    // Two ways to have no usable area: none remembered, and one on a display id that differs from
    // the primary screen's.
    for (const std::optional<CaptureCoordinator::LastArea>& area :
         {std::optional<CaptureCoordinator::LastArea>(),
          std::optional<CaptureCoordinator::LastArea>({display + 4242, QRect(0, 0, 10, 10)})}) {
        coordinator.setLastArea(area);
        bool finished = false;
        // Started without waiting, because the flow ends only after the Escape sent below. The
        // flag is a local captured by reference, so the pass has to see it set before it ends.
        auto running = screenshots.repeatLastArea().then([&finished] { finished = true; });
        ASSERT_TRUE(test::waitUntil([] { return test::visibleSelectionPanels() == 1 && test::keyboardIsHeld(); }));
        ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        // Leaving the selection with Escape is neither a capture nor a failure, so both stay
        // empty.
        EXPECT_FALSE(coordinator.lastCapture());
        EXPECT_FALSE(coordinator.lastErrorMessage());
    }
}

TEST_F(RepeatedCaptureX11, ADelayedFullscreenCaptureOfNoSecondsCapturesAtOnce)
{
    // Zero seconds means no countdown, so the task can be waited for directly without any input.
    QCoro::waitFor(screenshots.delayedFullscreenCapture(0));
    EXPECT_EQ(lastSaved().size(), QGuiApplication::primaryScreen()->size());
}
