// SPDX-License-Identifier: GPL-3.0-or-later
// The panels of the scrolling captures: where the control panel goes, what
// it says, and how the panels look.
#include "scrolling/BrowserPageComposer.h"
#include "scrolling/ScrollingCapturePanels.h"
#include "scrolling/ScrollingCaptureStatus.h"

#include "support/TestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// How many pixels of `image` are near `colour`.
int pixelsLike(const QImage& image, QColor colour, int tolerance = 40)
{
    // One known 32-bit layout lets each row be read as `QRgb`. This format isn't premultiplied, so
    // a translucent pixel keeps its real colour instead of a darkened one.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // Mostly transparent pixels are skipped, then each channel must differ by less than
            // the tolerance. For the orange 255, 149, 0 and a tolerance of 40, green may run from
            // 110 to 188.
            if (qAlpha(row[x]) > 200 && std::abs(qRed(row[x]) - colour.red()) < tolerance
                && std::abs(qGreen(row[x]) - colour.green()) < tolerance
                && std::abs(qBlue(row[x]) - colour.blue()) < tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

TEST(ScrollingCaptureHUD, PlacementBelowAboveOrInsideTheArea)
{
    const QRect visible(0, 30, 1920, 1050); // a 30-point panel at the top
    const QSize hud(420, 90);
    struct Case {
        const char* name;
        QRectF area;
        QPoint expected;
    };
    // The panel is centred on the area, 500 + 300 - 210 = 590, with a gap of 12. Below gives 200 +
    // 400 + 12 = 612. When that would pass the bottom at 1080, it goes above: 500 - 90 - 12 = 398.
    // With no room there either, it sits inside: 1080 - 90 - 12 = 978. Sideways it stays 12 from
    // the screen edges: at the left -110 becomes 12, at the right 1650 becomes 1920 - 420 - 12 =
    // 1488.
    for (const Case& c : {
             Case{"below", QRectF(500, 200, 600, 400), QPoint(590, 612)},
             Case{"above", QRectF(500, 500, 600, 560), QPoint(590, 398)},
             Case{"inside", QRectF(500, 30, 600, 1050), QPoint(590, 978)},
             Case{"left edge", QRectF(0, 200, 200, 300), QPoint(12, 512)},
             Case{"right edge", QRectF(1800, 200, 120, 300), QPoint(1488, 512)},
         })
        EXPECT_EQ(ScrollingCaptureHUD::placement(c.area, hud, visible), c.expected) << c.name;
}

TEST(ScrollingCaptureHUD, SaysWhatTheCaptureIsDoing)
{
    ScrollingCaptureStatus status;
    int done = 0;
    int cancelled = 0;
    // The panel is built once and the status changes afterwards, so the texts below also prove
    // that the panel follows the status. The last callback can stay empty because the auto-scroll
    // button is never clicked here.
    ScrollingCaptureHUD hud(
        status, [&] { ++done; }, [&] { ++cancelled; }, {});
    EXPECT_EQ(hud.titleText(), QStringLiteral("Scroll to capture"));
    EXPECT_EQ(hud.sizeText(), QStringLiteral("Starting…"));
    EXPECT_EQ(hud.detailText(), QStringLiteral("Allow Auto-Scroll to let Stillwick scroll for you."));
    // `isHidden` reports only an explicit hide. `isVisible` would be false for every button,
    // because the panel itself is never shown.
    EXPECT_FALSE(hud.autoScrollButton()->isHidden());
    EXPECT_EQ(hud.cancelButton()->toolTip(), QStringLiteral("Esc"));
    EXPECT_EQ(hud.doneButton()->toolTip(), QStringLiteral("Return"));
    // Taken while the auto-scroll button is there, to compare with the size once the button is
    // hidden.
    const QSize size = hud.sizeHint();

    status.setMode(ScrollingCaptureStatus::Mode::automatic);
    status.setPixelWidth(1000);
    status.setPixelHeight(8100);
    EXPECT_EQ(hud.titleText(), QStringLiteral("Scrolling automatically…"));
    EXPECT_EQ(hud.sizeText(), QStringLiteral("1000 × 8100 px"));
    EXPECT_EQ(hud.detailText(), QStringLiteral("Stops at the bottom. Return to stop early."));
    EXPECT_TRUE(hud.autoScrollButton()->isHidden());
    EXPECT_EQ(hud.sizeHint(), size); // the panel keeps its size
    status.setIsPaused(true);
    EXPECT_EQ(hud.titleText(), QStringLiteral("Auto-scroll paused"));
    EXPECT_EQ(hud.detailText(), QStringLiteral("Move the pointer over the area to continue."));
    // The detail line has an order of precedence. The pause is still set, but the notice replaces
    // its text, and the warning set next replaces the notice.
    status.setNotice(QStringLiteral("Expanded 2 text boxes."));
    EXPECT_EQ(hud.detailText(), QStringLiteral("Expanded 2 text boxes."));
    status.setWarning(QStringLiteral("Lost track. Scroll back up a little, then more slowly."));
    EXPECT_EQ(hud.detailText(), QStringLiteral("Lost track. Scroll back up a little, then more slowly."));
    EXPECT_TRUE(hud.showsWarning());

    // `click()` calls the handlers directly, so neither a shown window nor an event loop is
    // needed.
    hud.doneButton()->click();
    hud.cancelButton()->click();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cancelled, 1);
}

TEST(ScrollingCaptureStatus, AnEqualValueTellsNoOne)
{
    ScrollingCaptureStatus status;
    QSignalSpy height(&status, &ScrollingCaptureStatus::pixelHeightChanged);
    QSignalSpy warning(&status, &ScrollingCaptureStatus::warningChanged);
    // Zero and no warning are already the starting values, so setting them must not emit a signal.
    status.setPixelHeight(0);
    status.setWarning(std::nullopt);
    EXPECT_EQ(height.count(), 0);
    EXPECT_EQ(warning.count(), 0);
    status.setWarning(QStringLiteral("a"));
    // A separately built string with the same text: values are compared by content, so the count
    // stays at one.
    status.setWarning(QString(QStringLiteral("a")));
    EXPECT_EQ(warning.count(), 1);
}

TEST(ScrollingCapturePanels, TheHUDAndTheBorderAsTheyShow)
{
    ScrollingCaptureStatus status;
    status.setMode(ScrollingCaptureStatus::Mode::automatic);
    status.setPixelWidth(1000);
    status.setPixelHeight(4820);
    status.setWarning(QStringLiteral("A box inside the area scrolled. Scroll with the pointer outside it."));
    ScrollingCaptureHUD hud(status, {}, {}, {});
    // Gives the panel its layout size before it is drawn, since it is never shown.
    hud.adjustSize();
    const QImage warned = hud.grab().toImage();
    test::saveArtifact(warned, QStringLiteral("scrolling-hud-warning"));
    EXPECT_GT(pixelsLike(warned, QColor(255, 149, 0)), 20) << "the warning is drawn in orange";

    status.setWarning(std::nullopt);
    status.setMode(ScrollingCaptureStatus::Mode::manual);
    status.setPixelHeight(0);
    const QImage manual = hud.grab().toImage();
    test::saveArtifact(manual, QStringLiteral("scrolling-hud-manual"));
    // No orange at all without a warning, which shows that the pixels counted above came from the
    // warning and not from another part of the panel.
    EXPECT_EQ(pixelsLike(manual, QColor(255, 149, 0)), 0);

    RegionBorderView border;
    // The border window is larger than the 300 × 200 area by one margin on each side.
    border.resize(300 + 2 * RegionBorderView::margin, 200 + 2 * RegionBorderView::margin);
    const QImage ring = border.grab().toImage();
    test::saveArtifact(ring, QStringLiteral("scrolling-region-border"));
    // Read from the palette instead of being fixed, so the check holds whatever highlight colour
    // the platform sets.
    const QColor accent = border.palette().color(QPalette::Highlight);
    EXPECT_GT(pixelsLike(ring, accent, 60), 400) << "a dashed line runs round the area";
    // Inside the margin the area shows as it is: not part of the window.
    EXPECT_FALSE(border.mask().contains(QPoint(border.width() / 2, border.height() / 2)));
    // Two pixels from the left edge lies in the margin, so the line itself remains part of the
    // window.
    EXPECT_TRUE(border.mask().contains(QPoint(2, border.height() / 2)));
}

TEST(BrowserPageCaptureHUD, ShowsTheProgressOverTheWindow)
{
    BrowserPageCaptureStatus status;
    QSignalSpy changed(&status, &BrowserPageCaptureStatus::progressChanged);
    // Progress starts at 0, so this is no change and sends no signal.
    status.setProgress(0);
    EXPECT_EQ(changed.count(), 0);
    int cancelled = 0;
    BrowserPageCaptureHUD hud(status, [&] { ++cancelled; });
    hud.adjustSize();
    EXPECT_EQ(hud.bar()->value(), 0);
    status.setProgress(0.5);
    // The bar counts in thousandths: 0.5 becomes 500.
    EXPECT_EQ(hud.bar()->value(), 500);
    EXPECT_EQ(hud.cancelButton()->toolTip(), QStringLiteral("Esc"));
    hud.cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
    test::saveArtifact(hud.grab().toImage(), QStringLiteral("scrolling-page-capture-hud"));

    // Centred on the window, 24 points above its bottom edge, also across
    // two displays.
    EXPECT_EQ(BrowserPageCaptureHUD::placement(QRectF(100, 100, 800, 600), QSize(300, 60)), QPoint(350, 616));
    // The centre is 1500 + 450, less half the panel's 300, which gives 1800. The top is 700 - 24 -
    // 60 = 616. The panel isn't pushed back onto either display.
    EXPECT_EQ(BrowserPageCaptureHUD::placement(QRectF(1500, 100, 900, 600), QSize(300, 60)), QPoint(1800, 616));
}
