// SPDX-License-Identifier: GPL-3.0-or-later
// Three monitors side by side (Xorg's dummy driver): 1920x1080, 1920x1080
// and 3840x2160, the first one primary.
#include "capture/ScreenshotService.h"
#include "foundation/UserDefaults.h"
#include "platform/screen/ScreenSource.h"
#include "support/Await.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace stillwick;
using test::TestWindow;

namespace {

// Grabs of the session's screen.
ScreenshotService screenshots()
{
    // Each call builds a new service on the same session screen and defaults. The temporary lives
    // until the end of the full expression, so an await around a capture finishes before the
    // service is destroyed.
    return ScreenshotService(test::sessionScreen(), UserDefaults::standard());
}

// Compares exactly, without tolerance, in the image's own coordinates. QRect::bottom() and right()
// are the last row and column inside the rectangle, hence the <= in both loops.
bool allOf(const QImage& image, const QRect& area, QColor color)
{
    const QRgb wanted = color.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != wanted)
                return false;
        }
    }
    return true;
}

// The IDs of `windows` in the order the window list gives them.
std::vector<std::uint32_t> orderOf(const std::vector<WindowTarget>& list, const std::vector<std::uint32_t>& windows)
{
    // Follows the order of the list, not that of `windows`. A window that is not in the list is
    // left out, so comparing the result also shows that it is missing.
    std::vector<std::uint32_t> order;
    for (const WindowTarget& target : list) {
        if (std::find(windows.begin(), windows.end(), target.windowID) != windows.end())
            order.push_back(target.windowID);
    }
    return order;
}

// The pointer leads into `list` and is valid only while that vector lives unchanged, so callers
// keep the list in a variable of their own. Null means the window was not offered.
const WindowTarget* findTarget(const std::vector<WindowTarget>& list, std::uint32_t id)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const WindowTarget& t) { return t.windowID == id; });
    return found == list.end() ? nullptr : &*found;
}

// The tests use fixed coordinates and index three screens, so they make sense only on this exact
// layout. A fatal failure in SetUp keeps the test body from running.
class ScreenshotServiceX11Multi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qEnvironmentVariable("STILLWICK_TEST_MONITORS"), QStringLiteral("1920x1080,1920x1080,3840x2160"))
            << "run inside scripts/test-session --monitors 1920x1080,1920x1080,3840x2160";
        // The variable is just text; this checks that Qt really sees three screens.
        ASSERT_EQ(QGuiApplication::screens().size(), 3);
    }
};

} // namespace

TEST_F(ScreenshotServiceX11Multi, ThreeMonitorsGiveThreeSnapshotsInScreenOrder)
{
    const QColor colors[] = {QColor(0xd0, 0x30, 0x30), QColor(0x30, 0xd0, 0x30), QColor(0x30, 0x30, 0xd0)};
    // Windows are placed in global coordinates, where the second monitor starts at x = 1920 and
    // the third at x = 3840.
    TestWindow left({.geometry = QRect(100, 100, 300, 200), .color = colors[0]});
    TestWindow middle({.geometry = QRect(1920 + 100, 100, 300, 200), .color = colors[1]});
    TestWindow right({.geometry = QRect(3840 + 3000, 1800, 500, 300), .color = colors[2]});

    // The same places relative to each display, as a snapshot's image starts at its own display's
    // corner: global x 3840 + 3000 is x 3000 in the third image.
    const QRect marks[] = {QRect(100, 100, 300, 200), QRect(100, 100, 300, 200), QRect(3000, 1800, 500, 300)};
    const QSize sizes[] = {QSize(1920, 1080), QSize(1920, 1080), QSize(3840, 2160)};
    const QRectF bounds[] = {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080), QRectF(3840, 0, 3840, 2160)};

    ScreenshotService::DisplaysAndWindows result;
    // Windows take time to appear, so each try takes a new capture. The one that passes stays in
    // `result`, and the checks below look at that same capture. The count is tested first because
    // the loop indexes three snapshots.
    ASSERT_TRUE(test::waitUntil([&] {
        result = test::await(screenshots().captureDisplaysAndWindows());
        if (result.snapshots.size() != 3)
            return false;
        for (int i = 0; i < 3; ++i) {
            if (!allOf(result.snapshots[i].image, marks[i], colors[i]))
                return false;
        }
        return true;
    })) << "the three windows never showed on their displays";

    // Comparing by index ties the order of the snapshots to Qt's order of the screens.
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DisplaySnapshot& snapshot = result.snapshots[i];
        test::saveArtifact(snapshot.image, QStringLiteral("screenshot-monitor-%1").arg(i));
        EXPECT_EQ(snapshot.image.size(), sizes[i]);
        EXPECT_EQ(snapshot.displayBounds, bounds[i]);
        EXPECT_EQ(snapshot.screenFrame, QRectF(screens[i]->geometry()));
        // At scale 1 an image has as many pixels as its display bounds have units, so `sizes` and
        // `bounds` agree.
        EXPECT_EQ(snapshot.scaleFactor, 1.0);
        EXPECT_EQ(std::optional(snapshot.displayID), screenshots().screens().displayID(screens[i]));
    }
    EXPECT_NE(result.snapshots[0].displayID, result.snapshots[1].displayID);
    EXPECT_NE(result.snapshots[1].displayID, result.snapshots[2].displayID);

    const std::vector<DisplaySnapshot> all = test::await(screenshots().captureAllDisplays());
    ASSERT_EQ(all.size(), 3u);
    // Only the third monitor has this size, so it shows that the last snapshot belongs to it.
    EXPECT_EQ(all[2].image.size(), QSize(3840, 2160));

    const DisplaySnapshot one = test::await(screenshots().captureDisplay(result.snapshots[2].displayID));
    EXPECT_EQ(one.displayID, result.snapshots[2].displayID);
    EXPECT_EQ(one.image.size(), QSize(3840, 2160));
    // A grab taken from the wrong origin could have the right size, but would not have the
    // window's colour at this place.
    EXPECT_TRUE(allOf(one.image, marks[2], colors[2]));
}

TEST_F(ScreenshotServiceX11Multi, WindowListOffersOtherApplicationsFrontToBack)
{
    // The three windows are created from back to front, and the list is expected in the reverse
    // order. Back and middle overlap on the second monitor, while front is on the third, so the
    // order must hold across displays.
    TestWindow back({.geometry = QRect(2000, 200, 400, 300),
                     .color = QColor(0x80, 0x20, 0x20),
                     .title = QStringLiteral("Back"),
                     .windowClass = QStringLiteral("Editor")});
    TestWindow middle({.geometry = QRect(2100, 250, 400, 300),
                       .color = QColor(0x20, 0x80, 0x20),
                       .title = QStringLiteral("Middle"),
                       .titleInWmNameOnly = true,
                       .windowClass = QStringLiteral("XTerm")});
    TestWindow front({.geometry = QRect(4000, 300, 400, 300),
                      .color = QColor(0x20, 0x20, 0x80),
                      .title = QStringLiteral("Front"),
                      .gtkApplicationID = QStringLiteral("org.example.Viewer")});
    // 40 × 40 is offered and 39 × 200 is not, although the second has the larger area: the limit
    // applies to each side, not to the area.
    TestWindow exact({.geometry = QRect(300, 600, 40, 40), .windowClass = QStringLiteral("Tiny")});
    TestWindow narrow({.geometry = QRect(400, 600, 39, 200), .windowClass = QStringLiteral("Narrow")});
    // At 600 × 40 the dock is large enough, which leaves its layer as the reason to refuse it.
    TestWindow dock({.geometry = QRect(600, 1040, 600, 40),
                     .windowClass = QStringLiteral("Panel"),
                     .type = QStringLiteral("dock")});
    // A Qt window of this process with an ordinary size, so belonging to us is what keeps it out
    // of the list.
    QWidget own;
    own.setGeometry(700, 300, 300, 200);
    own.setWindowTitle(QStringLiteral("Our own"));
    own.show();
    const std::uint32_t ownID = static_cast<std::uint32_t>(own.winId());
    // Without this wait, the window could be missing from the list simply because it is not shown
    // yet, and the check for its absence would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto order = test::sessionScreen().onScreenWindowsFrontToBack();
        return std::find(order.begin(), order.end(), ownID) != order.end();
    })) << "our own window never showed";

    const std::vector<WindowTarget> list = test::await(screenshots().captureDisplaysAndWindows()).windows;
    EXPECT_EQ(orderOf(list, {back.id(), middle.id(), front.id()}),
              (std::vector<std::uint32_t>{front.id(), middle.id(), back.id()}));
    EXPECT_NE(findTarget(list, exact.id()), nullptr) << "a 40x40 window must be offered";
    EXPECT_EQ(findTarget(list, narrow.id()), nullptr) << "a 39-pixel-wide window must not be offered";
    EXPECT_EQ(findTarget(list, dock.id()), nullptr) << "a dock is not on the normal layer";
    EXPECT_EQ(findTarget(list, ownID), nullptr) << "our own windows are never offered";

    // The GTK application ID ends up as the bundle ID. The process ID is that of the helper behind
    // the window, which is why the window counts as another application's and not as ours.
    const WindowTarget* viewer = findTarget(list, front.id());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->frame, QRectF(4000, 300, 400, 300));
    EXPECT_EQ(viewer->title, QStringLiteral("Front"));
    EXPECT_EQ(viewer->bundleID, QStringLiteral("org.example.Viewer"));
    EXPECT_EQ(viewer->processID, std::optional<std::int32_t>(front.helperProcessID()));
    // Without a GTK application ID, the window class serves for both fields: in lower case as the
    // bundle ID, unchanged as the application name.
    const WindowTarget* terminal = findTarget(list, middle.id());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->title, QStringLiteral("Middle")) << "WM_NAME stands in for a missing _NET_WM_NAME";
    EXPECT_EQ(terminal->bundleID, QStringLiteral("xterm"));
    EXPECT_EQ(terminal->appName, QStringLiteral("XTerm"));

    // Raised by another program, the back window comes first.
    ASSERT_EQ(test::xdotool({QStringLiteral("windowraise"), QString::number(back.id())}), 0);
    // Exit code 0 from xdotool does not mean that the new stacking is already visible, so the
    // order is polled. Positions are iterators into the same vector, and a smaller one is nearer
    // the front. If the back window is missing, its position is end() and the wait goes on.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto order = test::sessionScreen().onScreenWindowsFrontToBack();
        const auto position = [&](std::uint32_t id) { return std::find(order.begin(), order.end(), id); };
        return position(back.id()) < position(front.id());
    })) << "the raise never took effect";
    // `list` still holds the old order, so a new capture is needed. Only the raised window moves;
    // front stays ahead of middle.
    const std::vector<WindowTarget> raised = test::await(screenshots().captureDisplaysAndWindows()).windows;
    EXPECT_EQ(orderOf(raised, {back.id(), middle.id(), front.id()}),
              (std::vector<std::uint32_t>{back.id(), front.id(), middle.id()}));
}

TEST_F(ScreenshotServiceX11Multi, ScreenLookups)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        // Goes from screen to ID and back, so each ID must lead to the very screen it came from.
        const std::optional<std::uint32_t> id = screenshots().screens().displayID(screen);
        ASSERT_TRUE(id.has_value()) << screen->name().toStdString();
        EXPECT_EQ(screenshots().screens().forDisplay(*id), screen);
    }
    // An ID that belongs to no display gives null, not some default screen.
    EXPECT_EQ(screenshots().screens().forDisplay(0xfffffff0u), nullptr);

    // The largest shared area wins. The first rectangle has 20 × 100 on the left display and 80 ×
    // 100 on the middle one. The second is split 10 × 10 each, so the earlier screen gets it. The
    // third has 840 × 580 on the middle display and 1160 × 1000 on the large one. A rectangle
    // without width has no area and matches nothing, even on a display.
    struct Case {
        QRectF rect;
        int screen; // -1: none
    } cases[] = {
        {QRectF(1900, 100, 100, 100), 1}, // mostly on the middle display
        {QRectF(1910, 0, 20, 10), 0}, // a tie goes to the first screen
        {QRectF(3000, 500, 2000, 1000), 2}, // more of it on the large display
        {QRectF(100, 1500, 50, 50), -1}, // below the small displays, on none
        {QRectF(1920, 100, 0, 100), -1}, // no width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                         .arg(c.rect.x())
                         .arg(c.rect.y())
                         .arg(c.rect.width())
                         .arg(c.rect.height())
                         .toStdString());
        // The sign is tested first, as −1 stands for no screen and must not be used as an index.
        EXPECT_EQ(ScreenLookup::forRect(c.rect), c.screen < 0 ? nullptr : screens[c.screen]);
    }

    // 1919 is the last column of the first monitor and 1920 the first of the second, so a shared
    // border belongs to the screen on its right.
    struct Pointer {
        QPoint at;
        int screen;
    } pointers[] = {{QPoint(5000, 1500), 2}, {QPoint(1920, 10), 1}, {QPoint(1919, 10), 0}};
    // (The server keeps the pointer on the monitors, so "on none" cannot be
    // arranged here.)
    for (const Pointer& p : pointers) {
        SCOPED_TRACE(p.at.x());
        QCursor::setPos(p.at);
        // underMouse takes no position and depends on where the pointer is, so the move must have
        // arrived before the lookup.
        ASSERT_TRUE(test::waitUntil([&] { return QCursor::pos() == p.at; }));
        EXPECT_EQ(ScreenLookup::underMouse(), screens[p.screen]);
    }
}
