// SPDX-License-Identifier: GPL-3.0-or-later
// A window screenshot of another program's window through the whole
// pipeline, with the window decoration as the settings leave it by default:
// the saved file shows the window on a transparent margin with its shadow
// below, as the renderer draws it.
#include "app/AppServices.h"
#include "app/CommandRouter.h"
#include "capture/ScreenshotService.h"
#include "coordination/CaptureCoordinator.h"
#include "coordination/ScreenshotFlows.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/workspace/PermissionsManager.h"
#include "selection/SelectionWindow.h"

#include "support/Await.h"
#include "support/SelectionPanels.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace stillwick;
using namespace std::chrono_literals;

// Drives a real capture from the selection panel to the saved file, then checks that file against
// three references: fixed sample points for size and transparency, the exact Gaussian for the
// shadow, and a direct render of the window's own image. The helper window has to stay open to the
// end, because it is captured a second time for the last two.
TEST(WindowCaptureX11, TheDefaultWindowDecorationGivesAShadowOnATransparentMargin)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKey::saveDirectory, folder.path());
    // Earlier tests may have stored values in the shared settings; with the keys removed, the
    // built-in defaults decide the decoration.
    for (const QString& key : {SettingsKey::windowShadow, SettingsKey::backdrop, SettingsKey::backdropPadding,
                               SettingsKey::captureBorderWidth})
        defaults.remove(key);

    // The three channels differ, so a swapped channel order would show up as a wrong colour.
    const QColor teal(0x20, 0x90, 0x88);
    const QRect frame(500, 300, 360, 240);
    test::TestWindow helper({.geometry = frame, .color = teal, .title = QStringLiteral("Helper")});

    PermissionsManager permissions{UserDefaults::standard()};
    CommandRouter router(AppServices::standard(), permissions);
    CaptureCoordinator& coordinator = router.coordinator();
    bool finished = false;
    // Not awaited here: the flow waits for a click that the test itself sends further down.
    auto running = router.screenshots().captureArea(true).then([&finished] { finished = true; });
    ASSERT_TRUE(test::waitUntil([] { return test::visibleSelectionPanels() == 1; }));
    // Hover, then click the window.
    ASSERT_EQ(test::xdotool({"mousemove", "640", "400"}), 0);
    // A second position makes sure the pointer really moves over the window, even if it already
    // rested at the first one.
    ASSERT_EQ(test::xdotool({"mousemove", "650", "410"}), 0);
    test::processEventsFor(200ms);
    ASSERT_EQ(test::xdotool({"click", "1"}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 15s));
    ASSERT_TRUE(coordinator.lastCapture()) << coordinator.lastErrorMessage().value_or(QString()).toStdString();

    // With premultiplied pixels, black has zero colour channels at any alpha, which the shadow
    // probes below rely on.
    const QImage saved =
        QImage(coordinator.lastCapture()->fileURL.toLocalFile()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(saved.isNull());
    test::saveArtifact(saved, QStringLiteral("window-capture-default-decoration"));
    const CaptureContext& context = coordinator.lastCapture()->context;
    EXPECT_EQ(context.windowTitle, QStringLiteral("Helper"));

    // The renderer's rule at scale 1: a 44-point margin for the shadow, the
    // shadow 12 down, blurred with σ = 16, at 0.32 opacity.
    const ScreenshotService::WindowImage window = test::await(coordinator.screenshots().captureWindow(helper.id()));
    // At scale 1 points equal pixels, so 44, 12 and 16 can be used as pixel counts.
    ASSERT_EQ(window.scaleFactor, 1.0);
    const QSize windowSize = window.image.size();
    // The margin is on both sides of each axis, 2 × 44 = 88: a 360 × 240 window image gives a 448
    // × 328 file.
    ASSERT_EQ(saved.size(), windowSize + QSize(88, 88));
    EXPECT_EQ(context.pixelWidth, saved.width());
    EXPECT_EQ(context.pixelHeight, saved.height());

    EXPECT_EQ(saved.pixelColor(44 + windowSize.width() / 2, 44 + windowSize.height() / 2), teal);
    EXPECT_EQ(saved.pixelColor(44, 44), teal);
    EXPECT_EQ(qAlpha(saved.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(saved.pixel(saved.width() - 1, 0)), 0);

    // A blurred rectangle splits into a horizontal and a vertical part, each the difference of two
    // cumulative values. Deep inside a large shape both are close to 1, so alpha peaks at 255 ×
    // 0.32 = 81.6.
    const auto expected = [&](double x, double y) {
        const double sigma = 16;
        const auto phi = [&](double t) { return 0.5 * std::erfc(-t / (sigma * std::sqrt(2.0))); };
        const QRectF shape(44, 44 + 12, windowSize.width(), windowSize.height());
        // Pixel x covers x to x + 1, so the curve is sampled at its middle.
        const double cx = x + 0.5;
        const double cy = y + 0.5;
        return 255 * 0.32 * (phi(shape.right() - cx) - phi(shape.left() - cx))
            * (phi(shape.bottom() - cy) - phi(shape.top() - cy));
    };
    const int w = windowSize.width();
    const int h = windowSize.height();
    // Three distances below, then left, right, above and past the corner. For a 360 × 240 window,
    // 4 pixels below it lies 7.5 inside the shifted shadow: 81.6 × 0.68 is about 55.
    const QPoint probes[] = {{44 + w / 2, 44 + h + 4},  {44 + w / 2, 44 + h + 20}, {44 + w / 2, 44 + h + 40},
                             {36, 44 + h / 2},          {44 + w + 8, 44 + h / 2},  {44 + w / 2, 36},
                             {44 + w + 10, 44 + h + 16}};
    // Window images carry alpha, whose shadow the renderer builds from a
    // reduced mask: within a few steps of the exact Gaussian.
    for (const QPoint probe : probes) {
        const QRgb pixel = saved.pixel(probe);
        EXPECT_NEAR(qAlpha(pixel), expected(probe.x(), probe.y()), 5) << probe.x() << "," << probe.y();
        EXPECT_EQ(qRed(pixel) + qGreen(pixel) + qBlue(pixel), 0) << "the shadow is black";
    }
    // The downward shift makes the difference: about 55 below against about 12 above.
    EXPECT_GT(qAlpha(saved.pixel(44 + w / 2, 44 + h + 4)), qAlpha(saved.pixel(44 + w / 2, 39)) + 20)
        << "below is darker than above";

    // And all of it is what the renderer makes of the window's own image.
    const CaptureDecoration decoration = test::await(CaptureDecoration::current(true, UserDefaults::standard()));
    const std::optional<QImage> rendered = CaptureDecoration::render(window.image, decoration, window.scaleFactor);
    ASSERT_TRUE(rendered);
    const QImage expectedImage = rendered->convertToFormat(QImage::Format_ARGB32);
    const QImage savedImage = saved.convertToFormat(QImage::Format_ARGB32);
    // The loop reads both images at the same coordinates, so their sizes must match first.
    ASSERT_EQ(expectedImage.size(), savedImage.size());
    int worst = 0;
    for (int y = 0; y < savedImage.height(); ++y) {
        for (int x = 0; x < savedImage.width(); ++x) {
            const QRgb a = savedImage.pixel(x, y);
            const QRgb b = expectedImage.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                              std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    // One step leaves room for rounding in the format conversions.
    EXPECT_LE(worst, 1);
}
