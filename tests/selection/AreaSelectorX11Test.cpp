// SPDX-License-Identifier: GPL-3.0-or-later
// The selector on the session's real X server, driven by xdotool as a user
// would drive it: the frozen panels, the pointer, the keys and the results.
#include "selection/AreaSelector.h"
#include "selection/SelectionOverlayView.h"
#include "selection/SelectionWindow.h"

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Plays a user's gestures with xdotool against panels shown on a real X server and checks what the
// selector returns. Each test usually places the pointer first, then calls start, which freezes
// the screen, opens the panel and waits until it holds the keyboard. The gesture follows, and
// waitForResult runs the event loop until the continuation set up in start has stored the result.
// The result and the finished flag are shared through the fixture and are not reset, so a fixture
// serves one start, and a further selection in the same test needs its own variables.
constexpr std::uint32_t displayID = 0x5A17;
// The same colour as #1A2B3C, which the colour tests expect back.
const QColor navy(0x1A, 0x2B, 0x3C);

// Runs xdotool; every step of a gesture is one argument list.
void xdotool(const QStringList& arguments)
{
    // The call blocks until xdotool exits, so Qt handles the resulting events only when the test
    // next runs the event loop. A failed assertion leaves this helper alone, and the calling test
    // carries on.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

// A frameless window of one colour: something to pick.
class HelperWindow : public QWidget {
public:
    // Without a frame the window's geometry is exactly its coloured area, so points and target
    // frames can be worked out from the rectangle passed in. Staying on top keeps other windows
    // from hiding the colour.
    HelperWindow(QColor color, QRect geometry) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, color);
        setPalette(p);
        setGeometry(geometry);
        show();
    }
};

class AreaSelectorX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // Other Qt platforms would not receive xdotool's input, so the test stops here before any
        // gesture runs.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
    }

    // The screen as it is now, as the screenshot service freezes it.
    DisplaySnapshot snapshot(std::optional<QImage> image = std::nullopt)
    {
        // Without an image the real screen is grabbed at the moment of the call, so helper windows
        // must already be visible and the panel not yet up.
        DisplaySnapshot result;
        result.displayID = displayID;
        result.screenFrame = screen->geometry();
        result.displayBounds = screen->geometry();
        // Window id 0 stands for the whole screen in grabWindow.
        result.image = image ? *image : screen->grabWindow(0).toImage();
        result.scaleFactor = screen->devicePixelRatio();
        return result;
    }

    AreaSelector::ScreenForDisplay lookup()
    {
        // The screen is read when the lambda is called. The selector member is built with this
        // lookup before SetUp runs, while the pointer is still null.
        return [this](std::uint32_t id) { return id == displayID ? screen : nullptr; };
    }

    // Starts a selection and lets the panels come up and take the keyboard.
    void start(std::vector<DisplaySnapshot> snapshots, std::vector<WindowTarget> windows, SelectionMode mode)
    {
        // The continuation sets finished even for a cancel, where the optional is empty. That flag
        // is what tells a cancelled selection from one still running.
        running = selector.select(std::move(snapshots), std::move(windows), mode)
                      .then([this](std::optional<CaptureSelection> selection) {
                          result = std::move(selection);
                          finished = true;
                      });
        // A selection with nothing to show finishes without a panel, so finished also ends the
        // wait. Otherwise the panel must be visible and the keyboard grabbed, or the first keys of
        // a test could go elsewhere.
        ASSERT_TRUE(test::waitUntil([&] {
            return finished
                || (!selector.windows().empty() && selector.windows().front()->isVisible()
                    && QWidget::keyboardGrabber() != nullptr);
        }));
        test::processEventsFor(150ms);
    }

    bool waitForResult()
    {
        // Gives false if ten seconds pass without a result, so callers assert on it before they
        // read the result.
        return test::waitUntil([&] { return finished; }, 10s);
    }

    // Takes the first panel unchecked, so it may be called only while a selection is up and not
    // after its result.
    SelectionOverlayView* overlay() { return selector.windows().front()->overlay(); }

    QScreen* screen = nullptr;
    QTemporaryDir settingsFolder;
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("defaults.json"))};
    // Uses the settings above it, which in turn use the folder, so these members must keep their
    // order.
    AreaSelector selector{lookup(), defaults};
    QCoro::Task<void> running;
    std::optional<CaptureSelection> result;
    bool finished = false;
};

bool waitForColor(QScreen* screen, QPoint at, QColor color)
{
    // Showing a window on X11 takes effect later, so the screen is grabbed again on each try until
    // the colour is really there. The point indexes the grab's pixels.
    return test::waitUntil([&] { return screen->grabWindow(0).toImage().pixelColor(at) == color; });
}

} // namespace

TEST_F(AreaSelectorX11, DragSelectsAnAreaOfThatDisplay)
{
    xdotool({"mousemove", "100", "100"});
    start({snapshot()}, {}, SelectionMode::area);
    xdotool({"mousedown", "1"});
    // The stop halfway makes the drag arrive as several motions, as from a hand, and the later
    // point must win.
    xdotool({"mousemove", "250", "200"});
    xdotool({"mousemove", "400", "300"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitForResult());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->kind(), CaptureSelection::Kind::area);
    // From (100, 100) to (400, 300) makes 300 by 200, with no extra pixel for the end point.
    EXPECT_EQ(result->area()->pixelRect, QRect(100, 100, 300, 200));
    EXPECT_EQ(result->area()->snapshot.displayID, displayID);
    EXPECT_TRUE(selector.windows().empty());
    EXPECT_FALSE(selector.isPending());
}

TEST_F(AreaSelectorX11, PanelCoversDocksAndRepaintsLeaveNoTrails)
{
    // A frozen image unlike the real screen, so the grab tells them apart.
    QImage frozen(screen->geometry().size() * screen->devicePixelRatio(), QImage::Format_RGB32);
    frozen.fill(QColor(200, 40, 160));
    xdotool({"mousemove", "300", "300"});
    start({snapshot(frozen)}, {}, SelectionMode::area);
    // What the server shows must equal a fresh full render: no partial
    // repaint may leave anything behind.
    auto expectNoTrails = [&](QPointF cursor, const QString& name) {
        // Comparing earlier would be pointless, since the crosshair might still be on its way to
        // the new position.
        ASSERT_TRUE(test::waitUntil([&] { return overlay()->model().cursor() == cursor; }));
        test::processEventsFor(200ms);
        // Both images are brought to one pixel format, so that pixel reads mean the same on each
        // side.
        const QImage onScreen = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        // Grabbing the widget renders it anew off screen, free of whatever earlier partial
        // repaints left on the server.
        const QImage expected = selector.windows().front()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Saved before the comparison, so the picture is there to look at when the comparison
        // fails.
        test::saveArtifact(onScreen, name);
        ASSERT_EQ(onScreen.size(), expected.size());
        // Counts pixels whose grey values differ by more than 2, which lets tiny rounding
        // differences pass but not a leftover line.
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x)
                differing += qAbs(qGray(onScreen.pixel(x, y)) - qGray(expected.pixel(x, y))) > 2 ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << name.toStdString();
    };
    // Each stop is a place where the previous crosshair has to be erased. The y stays at 700 so
    // that one line is repainted over itself.
    for (const char* x : {"340", "900", "1500", "1890"})
        xdotool({"mousemove", x, "700"});
    expectNoTrails(QPointF(1890, 700), QStringLiteral("selector-on-screen-hover"));

    xdotool({"mousedown", "1"});
    // The drag first goes below its start at y = 700 and then above it, so the whole strip from
    // 700 to 900 must turn from selected back to dimmed.
    xdotool({"mousemove", "1200", "900"});
    xdotool({"mousemove", "1000", "400"});
    expectNoTrails(QPointF(1000, 400), QStringLiteral("selector-on-screen-drag"));
    // The tray host's dock at the top right is covered by the frozen image,
    // dimmed around the selection.
    const QImage covered = screen->grabWindow(0).toImage();
    // This pixel lies above the selection, which begins at y = 400. Dimming leaves 55 percent of
    // the frozen colour: 200, 40 and 160 become 110, 22 and 88.
    EXPECT_EQ(covered.pixelColor(screen->geometry().width() - 20, 10), QColor(110, 22, 88));

    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitForResult());
    // The drag ended left of and above its start, yet the rectangle is normalised: 1890 - 1000 =
    // 890 wide and 700 - 400 = 300 high.
    EXPECT_EQ(result->area()->pixelRect, QRect(1000, 400, 890, 300));
}

TEST_F(AreaSelectorX11, ClickInWindowModeSelectsThatWindow)
{
    HelperWindow helper(navy, QRect(300, 200, 320, 240));
    ASSERT_TRUE(waitForColor(screen, QPoint(460, 320), navy));
    WindowTarget target;
    target.windowID = std::uint32_t(helper.winId());
    target.frame = helper.geometry();
    target.title = QStringLiteral("Helper");
    target.appName = QStringLiteral("Stillwick Tests");
    WindowTarget behind;
    behind.windowID = 42;
    // This frame contains the whole helper, so a click on the helper hits both targets and the one
    // listed first must win.
    behind.frame = QRectF(0, 0, 1000, 800);

    // At (50, 50) the pointer is over the larger target alone, so the pick must follow the later
    // move and not the starting position.
    xdotool({"mousemove", "50", "50"});
    start({snapshot()}, {target, behind}, SelectionMode::window);
    xdotool({"mousemove", "450", "300"});
    xdotool({"click", "1"});
    ASSERT_TRUE(waitForResult());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->kind(), CaptureSelection::Kind::window);
    EXPECT_EQ(result->window()->target, target);
    EXPECT_EQ(result->window()->snapshot.displayID, displayID);
}

TEST_F(AreaSelectorX11, ClickInColorModePicksTheExactColour)
{
    HelperWindow helper(navy, QRect(500, 400, 200, 150));
    ASSERT_TRUE(waitForColor(screen, QPoint(600, 470), navy));
    // The pointer starts off the helper, so a colour sampled at the start would not pass for the
    // right one.
    xdotool({"mousemove", "10", "10"});
    start({snapshot()}, {}, SelectionMode::color);
    xdotool({"mousemove", "600", "470"});
    xdotool({"click", "1"});
    ASSERT_TRUE(waitForResult());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->kind(), CaptureSelection::Kind::color);
    // Compared exactly, since each channel is its byte divided by 255: 0x1A is 26, giving 26 /
    // 255.
    EXPECT_EQ(*result->color(), (SRGBColor{0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0}));
    EXPECT_EQ(result->color()->hex(), QStringLiteral("#1A2B3C"));
}

TEST_F(AreaSelectorX11, EscapeCancels)
{
    xdotool({"mousemove", "700", "500"});
    start({snapshot()}, {}, SelectionMode::area);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitForResult());
    // The selection finished with an empty optional, which is how a cancel is told to the caller.
    EXPECT_FALSE(result);
    EXPECT_TRUE(selector.windows().empty());
}

TEST_F(AreaSelectorX11, RightClickCancelsDuringADrag)
{
    xdotool({"mousemove", "700", "500"});
    start({snapshot()}, {}, SelectionMode::area);
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "800", "600"});
    // The left button is still held here, so the cancel has to end a drag in progress.
    xdotool({"click", "3"});
    ASSERT_TRUE(waitForResult());
    // The server keeps button state beyond this test, so the left button is let go before another
    // gesture begins.
    xdotool({"mouseup", "1"});
    EXPECT_FALSE(result);
}

TEST_F(AreaSelectorX11, OnlyTheFirstResultCounts)
{
    HelperWindow helper(navy, QRect(500, 400, 200, 150));
    ASSERT_TRUE(waitForColor(screen, QPoint(600, 470), navy));
    xdotool({"mousemove", "600", "470"});
    start({snapshot()}, {}, SelectionMode::color);
    // Return picks; Escape, handled by the same overlay before the caller
    // resumes, must not replace the colour with a cancel.
    SelectionOverlayView* view = overlay();
    // These events carry no scan code, so the overlay recognises them by their Qt key.
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers straight to the overlay and returns when it is done. Both keys are
    // therefore handled before the event loop can resume the waiting continuation.
    QCoreApplication::sendEvent(view, &returnKey);
    QCoreApplication::sendEvent(view, &escape);
    ASSERT_TRUE(waitForResult());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->color()->hex(), QStringLiteral("#1A2B3C"));

    // The same through the server: a click and an Escape right behind it.
    AreaSelector second(lookup(), defaults);
    std::optional<CaptureSelection> secondResult;
    bool secondFinished = false;
    auto task = second.select({snapshot()}, {}, SelectionMode::color).then([&](std::optional<CaptureSelection> s) {
        secondResult = std::move(s);
        secondFinished = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return QWidget::keyboardGrabber() != nullptr; }));
    test::processEventsFor(150ms);
    // Both actions go into one xdotool run, so no process start separates the click from the
    // Escape.
    xdotool({"click", "1", "key", "Escape"});
    ASSERT_TRUE(test::waitUntil([&] { return secondFinished; }, 10s));
    // Leaves time for the Escape to arrive, so a late cancel that replaced the colour would be
    // seen below.
    test::processEventsFor(200ms);
    ASSERT_TRUE(secondResult);
    EXPECT_EQ(secondResult->color()->hex(), QStringLiteral("#1A2B3C"));
}

TEST_F(AreaSelectorX11, ShiftArrowMovesTheRealPointerTenPoints)
{
    xdotool({"mousemove", "500", "400"});
    start({snapshot()}, {}, SelectionMode::area);
    // The arrow step counts from the overlay's cursor, so the overlay must first know the starting
    // point.
    ASSERT_TRUE(test::waitUntil([&] { return overlay()->model().cursor() == QPointF(500, 400); }));
    xdotool({"key", "shift+Right"});
    // The server's pointer itself has to move, from 500 to 510, and not just the crosshair drawn
    // in the overlay.
    EXPECT_TRUE(test::waitUntil([&] { return QCursor::pos() == QPoint(510, 400); }))
        << QCursor::pos().x() << "," << QCursor::pos().y();
    EXPECT_EQ(overlay()->model().cursor(), QPointF(510, 400));
    // Without Shift the step is a single point, so y goes from 400 to 399.
    xdotool({"key", "Up"});
    EXPECT_TRUE(test::waitUntil([&] { return QCursor::pos() == QPoint(510, 399); }));
    // Ends the selection, so the panel and its keyboard grab do not last into the next test.
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitForResult());
}

TEST_F(AreaSelectorX11, SpaceSwitchesBetweenAreaAndWindow)
{
    xdotool({"mousemove", "700", "500"});
    start({snapshot()}, {}, SelectionMode::area);
    xdotool({"key", "space"});
    // The key passes through the server, so the mode changes some time after xdotool has returned.
    ASSERT_TRUE(test::waitUntil([&] { return selector.mode() == SelectionMode::window; }));
    EXPECT_EQ(overlay()->model().mode(), SelectionMode::window);
    EXPECT_EQ(overlay()->cursor().shape(), Qt::PointingHandCursor);
    xdotool({"key", "space"});
    ASSERT_TRUE(test::waitUntil([&] { return selector.mode() == SelectionMode::area; }));
    // F takes the whole display.
    xdotool({"key", "f"});
    ASSERT_TRUE(waitForResult());
    ASSERT_TRUE(result);
    // The area is in pixels, so the screen's size in points is multiplied by its pixel ratio.
    EXPECT_EQ(result->area()->pixelRect, QRect(QPoint(0, 0), screen->geometry().size() * screen->devicePixelRatio()));
}

TEST_F(AreaSelectorX11, NothingToShowReturnsNothingAtOnce)
{
    DisplaySnapshot unknown = snapshot();
    // The lookup knows just the fixture's display id and gives null for 7, so there is no screen
    // to put a panel on.
    unknown.displayID = 7;
    start({unknown}, {}, SelectionMode::area);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(result);
    EXPECT_TRUE(selector.windows().empty());
}
