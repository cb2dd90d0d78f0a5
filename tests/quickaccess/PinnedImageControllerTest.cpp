// SPDX-License-Identifier: GPL-3.0-or-later
// Pinned images without a display: where a pin goes and how big it is, its
// keys, its menu, zooming, locking, and the controller's list.
#include "quickaccess/PinnedImageController.h"
#include "quickaccess/PinnedImagePanel.h"
#include "quickaccess/PinnedImageView.h"

#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace stillwick;

namespace {

// Checks pinned images from placement to closing. The pure geometry functions are compared with
// fixed rectangles; the other tests pin generated images through a controller, take the panel from
// its list and send keys, wheel and mouse events to the panel or its view. The results are read
// back from the panel's geometry, opacity and lock state, from rendered pixels and from the
// controller's list and signals. Keys go to the panel, which holds the focus, while wheel and
// mouse events go to the view inside it.
struct Placement {
    const char* what;
    QSize pixels;
    double scale;
    QRectF visible;
    int openPins;
    QRectF frame;
};

// The check marks of the "Opacity" submenu, as "50%".
QStringList checkedOpacities(PinnedImageView& view)
{
    // The menu is built anew for each call and belongs to the caller. Its check marks show the
    // opacity at that moment, so a menu made before a key press cannot be asked again.
    std::unique_ptr<QMenu> menu(view.makeContextMenu());
    QStringList checked;
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->text() == QStringLiteral("Opacity")) {
            for (QAction* item : action->menu()->actions()) {
                if (item->isChecked())
                    checked << item->text();
            }
        }
    }
    return checked;
}

// New pins go to the end of the list, so the back one is the latest. With no pins the result is
// null, which tests that go on to use the panel can assert on.
PinnedImagePanel* lastPanel(const PinnedImageController& controller)
{
    return controller.panels().empty() ? nullptr : controller.panels().back().data();
}

} // namespace

TEST(PinnedImageController, APinShowsThePointSizeWithinSixtyPercentCentredAndCascades)
{
    // The first frame starts at y 25, so a placement that ignores the origin of the visible area
    // fails. First row: 2880 by 1800 pixels at scale 2 are 1440 by 900 points; 60 percent of the
    // area is 864 by 525, the height is the tighter limit, and 900 to 525 takes the width to 840.
    // Centred, that gives x (1440 - 840) / 2 = 300 and y 25 + (875 - 525) / 2 = 200.
    const QRectF frame875(0, 25, 1440, 875);
    const QRectF frame900(0, 0, 1440, 900);
    const Placement placements[] = {
        {"limited by the height", QSize(2880, 1800), 2, frame875, 0, QRectF(300, 200, 840, 525)},
        {"both limits at once", QSize(2880, 1800), 2, frame900, 0, QRectF(288, 180, 864, 540)},
        {"the second one lower right", QSize(2880, 1800), 2, frame900, 1, QRectF(312, 204, 864, 540)},
        {"the eighth one", QSize(2880, 1800), 2, frame900, 7, QRectF(456, 348, 864, 540)},
        {"the ninth one starts over", QSize(2880, 1800), 2, frame900, 8, QRectF(288, 180, 864, 540)},
        {"a small image is never enlarged", QSize(400, 300), 2, frame900, 0, QRectF(620, 375, 200, 150)},
        {"a scale below one counts as one", QSize(400, 300), 0.5, frame900, 0, QRectF(520, 300, 400, 300)},
    };
    for (const Placement& placement : placements) {
        SCOPED_TRACE(placement.what);
        // Open pins shift the frame by 24 points each, right and down, and the count wraps after
        // eight. With 7 open the shift is 168, so x is 288 + 168 = 456 and y is 180 + 168 = 348;
        // with 8 open it is 0 again.
        EXPECT_EQ(
            PinnedImageController::pinFrame(placement.pixels, placement.scale, placement.visible, placement.openPins),
            placement.frame);
    }
}

TEST(PinnedImageController, KeepsItsPinsAndTellsOfLocks)
{
    PinnedImageController controller;
    QSignalSpy panelsChanged(&controller, &PinnedImageController::panelsChanged);
    QSignalSpy locksChanged(&controller, &PinnedImageController::lockRevisionChanged);
    QScreen* screen = QGuiApplication::primaryScreen();
    controller.pin(test::sampleImage(QSize(400, 300)), screen, 1);
    controller.pin(test::sampleImage(QSize(300, 200)), screen, 1);
    ASSERT_EQ(controller.panels().size(), 2u);
    EXPECT_EQ(panelsChanged.count(), 2);
    PinnedImagePanel* first = controller.panels()[0];
    PinnedImagePanel* second = controller.panels()[1];
    EXPECT_TRUE(first->isVisible());
    // The two images differ in size, so the step of 24 shows between their centres and not between
    // their corners.
    EXPECT_EQ(second->geometry().center() - first->geometry().center(), QPoint(24, 24));
    EXPECT_FALSE(controller.hasLockedPanels());

    // Locking one through its menu.
    std::unique_ptr<QMenu> menu(first->view()->makeContextMenu());
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("---") : action->text());
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("Copy"), QStringLiteral("Opacity"), QStringLiteral("Lock (Click-Through)"),
                           QStringLiteral("---"), QStringLiteral("Close")}));
    // Index 2 is the lock item in the order just checked. A new item above it would make this
    // trigger something else.
    menu->actions()[2]->trigger();
    EXPECT_TRUE(first->isLocked());
    EXPECT_TRUE(first->view()->isLocked());
    EXPECT_TRUE(controller.hasLockedPanels());
    EXPECT_EQ(controller.lockRevision(), 1);

    second->setLocked(true);
    EXPECT_EQ(controller.lockRevision(), 2);
    // Two pins are locked here and each one counts by itself, so the revision goes from 2 to 4 and
    // not to 3.
    controller.unlockAll();
    EXPECT_FALSE(controller.hasLockedPanels());
    EXPECT_EQ(controller.lockRevision(), 4);
    EXPECT_EQ(locksChanged.count(), 4);

    // Escape closes one; Close All the rest at once.
    QTest::keyClick(second, Qt::Key_Escape);
    ASSERT_EQ(controller.panels().size(), 1u);
    EXPECT_EQ(controller.panels()[0], first);
    // The panel is read after it has left the list, so closing must not delete it on the spot. The
    // same holds for the first one below.
    EXPECT_FALSE(second->isVisible());
    controller.pin(test::sampleImage(QSize(300, 200)), screen, 1);
    // Clears the signals of the earlier pins and of Escape, so that the count below belongs to
    // closeAll alone: two pins go with one signal.
    panelsChanged.clear();
    controller.closeAll();
    EXPECT_TRUE(controller.panels().empty());
    EXPECT_EQ(panelsChanged.count(), 1);
    EXPECT_FALSE(first->isVisible());
}

TEST(PinnedImageController, DigitsSetTheOpacityThatTheMenuChecksAndArrowsMoveThePin)
{
    PinnedImageController controller;
    controller.pin(test::sampleImage(QSize(400, 300)), QGuiApplication::primaryScreen(), 1);
    PinnedImagePanel* panel = lastPanel(controller);
    ASSERT_TRUE(panel);
    EXPECT_EQ(checkedOpacities(*panel->view()), QStringList{QStringLiteral("100%")});

    QTest::keyClick(panel, Qt::Key_5);
    // Qt keeps a window's opacity in eight bits, so 0.5 comes back as 127/255, about 0.498. Hence
    // the tolerance; 1.0 comes back exactly.
    EXPECT_NEAR(panel->windowOpacity(), 0.5, 0.005);
    EXPECT_EQ(checkedOpacities(*panel->view()), QStringList{QStringLiteral("50%")});
    QTest::keyClick(panel, Qt::Key_3);
    // 30 percent can be set by key but has no item in the submenu, so no item is checked, not even
    // the nearest.
    EXPECT_TRUE(checkedOpacities(*panel->view()).isEmpty());
    QTest::keyClick(panel, Qt::Key_0);
    EXPECT_EQ(panel->windowOpacity(), 1.0);

    // The menu's own items set it too.
    std::unique_ptr<QMenu> menu(panel->view()->makeContextMenu());
    // The first index is the Opacity item and the second its submenu's second entry. Both depend
    // on the order of the menu.
    menu->actions()[1]->menu()->actions()[1]->trigger(); // 75%
    EXPECT_NEAR(panel->windowOpacity(), 0.75, 0.005);

    // An arrow moves the pin by 1 and with Shift by 10. The steps add up: right 10, down 1, up 10
    // and left 1 end at 9, -9 from the start.
    const QPoint start = panel->pos();
    QTest::keyClick(panel, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(panel->pos(), start + QPoint(10, 0));
    QTest::keyClick(panel, Qt::Key_Down);
    EXPECT_EQ(panel->pos(), start + QPoint(10, 1));
    QTest::keyClick(panel, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(panel, Qt::Key_Left);
    EXPECT_EQ(panel->pos(), start + QPoint(9, -9));
}

// Locked, the pin is out of the way of the keyboard: it takes no focus, and
// keys that still reach it close, move and fade nothing. Unlocked, it takes
// them again.
TEST(PinnedImageController, ALockedPinLeavesTheKeysAlone)
{
    PinnedImageController controller;
    controller.pin(test::sampleImage(QSize(400, 300)), QGuiApplication::primaryScreen(), 1);
    PinnedImagePanel* panel = lastPanel(controller);
    ASSERT_TRUE(panel);
    const QPoint start = panel->pos();
    panel->setLocked(true);
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_X11DoNotAcceptFocus));
    // Lets work that the lock may have queued run before the keys are sent and the position is
    // compared.
    test::processEventsFor(std::chrono::milliseconds(50));

    // The test sends keys straight to the panel, whatever its focus policy says. Refusing focus is
    // therefore not enough to pass: the key handling has to heed the lock as well.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Left, Qt::Key_Down, Qt::Key_4})
        QTest::keyClick(panel, key);
    QTest::keyClick(panel, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(controller.panels().size(), 1u);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), start);
    EXPECT_EQ(panel->windowOpacity(), 1.0);

    controller.unlockAll();
    EXPECT_EQ(panel->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(panel->testAttribute(Qt::WA_X11DoNotAcceptFocus));
    QTest::keyClick(panel, Qt::Key_4);
    EXPECT_NEAR(panel->windowOpacity(), 0.4, 0.005);
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(controller.panels().empty());
}

TEST(PinnedImageController, ZoomKeepsTheCentreAndProportionsWithinSixtyAndFourThousandPoints)
{
    // The centre is at 300, 225. A factor of 1.2 gives 480 by 300, so the corner is at 300 - 240 =
    // 60 and 225 - 150 = 75. A factor of 0.01 would give a width of 4, which is raised to 60; the
    // height follows at 37.5, rounded to 38, and may thus be below 60.
    const QRect frame(100, 100, 400, 250);
    EXPECT_EQ(PinnedImageView::zoomedFrame(frame, 1.2), QRect(60, 75, 480, 300));
    EXPECT_EQ(PinnedImageView::zoomedFrame(frame, 0.01), QRect(270, 206, 60, 38));
    EXPECT_EQ(PinnedImageView::zoomedFrame(frame, 100).width(), 4000);
    EXPECT_EQ(PinnedImageView::zoomedFrame(frame, 100).height(), 2500);
    EXPECT_EQ(PinnedImageView::zoomedFrame(frame, 100).center(), frame.center());

    PinnedImageController controller;
    controller.pin(test::sampleImage(QSize(400, 250)), QGuiApplication::primaryScreen(), 1);
    PinnedImagePanel* panel = lastPanel(controller);
    const QPoint centre = panel->geometry().center();
    // A wheel notch up enlarges it by 4 %.
    QWheelEvent notch(QPointF(50, 50), panel->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event has an angle of 120, one wheel step, and no pixel distance, so the zoom has to
    // come from the angle. 400 by 250 times 1.04 is 416 by 260.
    QApplication::sendEvent(panel->view(), &notch);
    EXPECT_EQ(panel->size(), QSize(416, 260));
    // Sizes and positions are whole points, so rounding may move the centre by one.
    EXPECT_LE((panel->geometry().center() - centre).manhattanLength(), 1);
}

TEST(PinnedImageController, DraggingAnEdgeResizesKeepingTheProportionsAndTheOppositeEdge)
{
    PinnedImageController controller;
    controller.pin(test::sampleImage(QSize(400, 250)), QGuiApplication::primaryScreen(), 1);
    PinnedImagePanel* panel = lastPanel(controller);
    PinnedImageView* view = panel->view();
    const QRect before = panel->geometry();

    // The right edge, 80 points further right.
    const QPoint edge(view->width() - 2, view->height() / 2);
    // The press is two points inside the right edge, where a drag resizes. 400 + 80 makes the
    // width 480, and the height follows at 480 * 250 / 400 = 300, with the top-left corner fixed.
    QTest::mousePress(view, Qt::LeftButton, {}, edge);
    QTest::mouseMove(view, edge + QPoint(80, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, edge + QPoint(80, 0));
    EXPECT_EQ(panel->geometry(), QRect(before.topLeft(), QSize(480, 300)));

    // The top-left corner, inwards: the bottom-right corner stays.
    const QRect larger = panel->geometry();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(view, QPoint(1 + 160, 1 + 100));
    // The point is relative to the view, whose corner the move has already shifted by 160 and 100.
    // The size expected is the one after the move: 480 - 160 by 300 - 100.
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(1 + 160, 1 + 100));
    EXPECT_EQ(panel->size(), QSize(320, 200));
    EXPECT_EQ(panel->geometry().bottomRight(), larger.bottomRight());
}

TEST(PinnedImageController, CopyPutsTheImageOnTheClipboardAtItsShownSize)
{
    PinnedImageController controller;
    controller.pin(test::sampleImage(QSize(800, 500)), QGuiApplication::primaryScreen(), 2);
    PinnedImagePanel* panel = lastPanel(controller);
    ASSERT_EQ(panel->size(), QSize(400, 250));
    panel->view()->copyImage();
    const QImage copied = QGuiApplication::clipboard()->image();
    // The pin shows 400 by 250 points, but the clipboard gets the full 800 by 500 pixels, not a
    // copy reduced to the points.
    EXPECT_EQ(copied.size(), QSize(800, 500));
}

TEST(PinnedImageController, RendersThePinWithItsCloseButtonAndLockBadge)
{
    PinnedImageController controller;
    // One flat light colour, so that a darker pixel can only come from what the view paints on
    // top.
    QImage image(720, 450, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    controller.pin(image, QGuiApplication::primaryScreen(), 2);
    PinnedImagePanel* panel = lastPanel(controller);
    PinnedImageView* view = panel->view();
    view->setHovering(true);
    const QImage hovered = panel->grab().toImage();
    // A dark circle with a white cross where the close button is.
    const QRect button = PinnedImageView::closeButtonRect();
    // Three points in from the left is on the circle but clear of the cross, whose strokes meet in
    // the centre. View coordinates serve as pixel positions, which holds at a device pixel ratio
    // of 1.
    EXPECT_LT(hovered.pixelColor(button.left() + 3, button.center().y()).lightness(), 130);
    EXPECT_GT(hovered.pixelColor(button.center()).lightness(), 200);

    panel->setLocked(true);
    const QImage locked = panel->grab().toImage();
    const QRect badge = PinnedImageView::lockBadgeRect(panel->size());
    EXPECT_LT(locked.pixelColor(badge.left() + 3, badge.center().y()).lightness(), 150);
    // Locked, there is no close button.
    EXPECT_EQ(locked.pixelColor(button.left() + 3, button.center().y()), QColor(240, 240, 240));

    controller.unlockAll();
    controller.pin(test::sampleImage(QSize(720, 450)), QGuiApplication::primaryScreen(), 2);
    PinnedImagePanel* shown = lastPanel(controller);
    shown->view()->setHovering(true);
    // Saves a picture of the pin for a person to look at; no expectation depends on it.
    test::saveArtifact(shown->grab().toImage(), QStringLiteral("quickaccess-pin"));
}

// A new pin is the active window with the keyboard, so its keys work at
// once; Ctrl+W closes it as Escape does, but not while it is locked.
TEST(PinnedImageController, ANewPinTakesTheKeyboardAndCtrlWClosesIt)
{
    PinnedImageController controller;
    controller.pin(test::sampleImage(QSize(400, 300)), QGuiApplication::primaryScreen(), 1);
    PinnedImagePanel* panel = lastPanel(controller);
    ASSERT_TRUE(panel);
    // The window system activates a window some time after it is shown, so the focus is read after
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_EQ(QApplication::focusWidget(), panel);

    panel->setLocked(true);
    QTest::keyClick(panel, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(controller.panels().size(), 1u);
    panel->setLocked(false);
    QTest::keyClick(panel, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(controller.panels().empty());
    EXPECT_FALSE(panel->isVisible());
}
