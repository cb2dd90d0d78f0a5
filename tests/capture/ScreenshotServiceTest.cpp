// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ScreenshotService.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace stillwick;
using screen::RunningApplication;
using screen::ShareableWindow;
namespace WindowLayer = screen::WindowLayer;

namespace {

// The defaults describe a window on the normal layer and on screen, so a test spells out just the
// property that should get a window refused. The title comes from the ID, which lets a test
// recognise the window by it later.
ShareableWindow shownWindow(std::uint32_t id, QRectF frame, std::optional<RunningApplication> owner,
                            int layer = WindowLayer::normal, bool onScreen = true)
{
    ShareableWindow w;
    w.windowID = id;
    w.frame = frame;
    w.title = QStringLiteral("Window %1").arg(id);
    w.isOnScreen = onScreen;
    w.windowLayer = layer;
    w.owningApplication = std::move(owner);
    return w;
}

// Sets both the process ID and the identifier; an owner that lacks them is built directly as a
// RunningApplication.
RunningApplication app(std::int32_t pid, const QString& id, const QString& name = QStringLiteral("App"))
{
    return RunningApplication{pid, id, name};
}

// Keeps the order of the targets, so one comparison checks both which windows were kept and how
// they were sorted.
std::vector<std::uint32_t> ids(const std::vector<WindowTarget>& targets)
{
    std::vector<std::uint32_t> result;
    for (const WindowTarget& target : targets)
        result.push_back(target.windowID);
    return result;
}

} // namespace

TEST(ScreenshotService, WindowListKeepsPickableWindowsOfOtherApplications)
{
    // The real process ID of this test run. Window 8 carries it under a foreign identifier, so it
    // has to be refused by process alone, while window 7 has a foreign process and is refused by
    // identifier alone.
    const auto ownPid = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    const RunningApplication editor = app(10, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    screen::ShareableContent content;
    content.windows = {
        shownWindow(1, QRectF(0, 0, 100, 100), editor),
        shownWindow(2, QRectF(0, 0, 39, 100), editor), // too narrow
        shownWindow(3, QRectF(10, 20, 40, 40), editor), // just large enough
        shownWindow(4, QRectF(0, 0, 100, 100), editor, WindowLayer::dock), // another layer
        shownWindow(5, QRectF(0, 0, 100, 100), editor, WindowLayer::normal, false), // not on screen
        shownWindow(6, QRectF(0, 0, 100, 100), std::nullopt), // no application
        shownWindow(7, QRectF(0, 0, 100, 100), app(99, QStringLiteral(STILLWICK_APP_ID))), // ours by id
        shownWindow(8, QRectF(0, 0, 100, 100), app(ownPid, QStringLiteral("tests"))), // ours by process
        shownWindow(9, QRectF(0, 0, 100, 100), RunningApplication{std::nullopt, QString(), QStringLiteral("Remote")}),
        shownWindow(10, QRectF(0, 0, 100, 39.5), editor), // too low
        shownWindow(11, QRectF(0, 0, 300, 200), editor), // not in the server's list
        shownWindow(12, QRectF(0, 0, 100, 100), editor, WindowLayer::desktopIcons),
    };
    // 3 is listed twice and keeps its later place.
    const std::vector<WindowTarget> targets = ScreenshotService::windowTargets(content, {3, 9, 1, 3, 12});
    // The later mention of 3 counts, which puts it behind 9 and 1. Window 12 is in the server's
    // list but on the wrong layer, so being listed does not bring it back. Window 11 passes the
    // filters without being listed and goes to the end.
    EXPECT_EQ(ids(targets), (std::vector<std::uint32_t>{9, 1, 3, 11}));

    // Index 2 is window 3 in the order checked above.
    const WindowTarget& small = targets[2];
    EXPECT_EQ(small.frame, QRectF(10, 20, 40, 40));
    EXPECT_EQ(small.title, QStringLiteral("Window 3"));
    EXPECT_EQ(small.appName, QStringLiteral("Editor"));
    EXPECT_EQ(small.bundleID, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(small.processID, std::optional<std::int32_t>(10));

    // Window 9 has an owner with a name but no process ID or identifier. It is still offered, and
    // what is unknown stays an empty optional instead of turning into a made-up value.
    const WindowTarget& remote = targets[0];
    EXPECT_FALSE(remote.bundleID.has_value());
    EXPECT_FALSE(remote.processID.has_value());
    EXPECT_EQ(remote.appName, QStringLiteral("Remote"));
}

TEST(ScreenshotService, WindowsTheServerDoesNotListKeepTheirOrderAtTheEnd)
{
    const RunningApplication viewer = app(20, QStringLiteral("viewer"));
    screen::ShareableContent content;
    content.windows = {shownWindow(5, QRectF(0, 0, 50, 50), viewer), shownWindow(6, QRectF(0, 0, 50, 50), viewer),
                       shownWindow(7, QRectF(0, 0, 50, 50), viewer)};
    // With nothing listed, the order of content.windows is the result.
    EXPECT_EQ(ids(ScreenshotService::windowTargets(content, {})), (std::vector<std::uint32_t>{5, 6, 7}));
    // The listed window moves to the front; 5 and 7 follow in their original relative order.
    EXPECT_EQ(ids(ScreenshotService::windowTargets(content, {6})), (std::vector<std::uint32_t>{6, 5, 7}));
}

TEST(ScreenshotService, PixelSizeTruncatesAndRefusesWhatIsNoSize)
{
    EXPECT_EQ(ScreenshotService::pixelSize(QRectF(0, 0, 1512, 982), 2.0), QSize(3024, 1964));
    // 100.3 × 1.5 is 150.45, and the fraction is dropped.
    EXPECT_EQ(ScreenshotService::pixelSize(QRectF(0, 0, 100.3, 10), 1.5), QSize(150, 15));
    // 0.4 × 2 is 0.8, which rounding would turn into 1. A size of zero is a valid result here and
    // does not throw.
    EXPECT_EQ(ScreenshotService::pixelSize(QRectF(0, 0, 0.4, 0.4), 2.0), QSize(0, 0));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Each pair gives a product that is no usable int size: not a number, infinite, 1e10 (above
    // the int limit of 2147483647) or −100. The type of the exception is left open.
    for (const auto& [rect, scale] :
         {std::pair{QRectF(0, 0, 100, 100), nan}, std::pair{QRectF(0, 0, 100, 100), infinity},
          std::pair{QRectF(0, 0, 1e10, 100), 1.0}, std::pair{QRectF(0, 0, 100, 100), -1.0}}) {
        EXPECT_ANY_THROW(ScreenshotService::pixelSize(rect, scale)) << rect.width() << " at " << scale;
    }
}
