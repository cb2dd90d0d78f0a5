// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs of the session's real X server, with windows of other processes
// (stillwick-test-window) arranged for each case.
#include "capture/CaptureBlocklist.h"
#include "capture/CaptureError.h"
#include "capture/ScreenshotService.h"
#include "foundation/UserDefaults.h"
#include "platform/screen/ScreenSource.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/Await.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace stillwick;
using test::TestWindow;

namespace {

// Grabs of the session's screen.
ScreenshotService screenshots()
{
    // Each call builds a new service over the same session screen and the same standard defaults.
    // A setting written between two grabs therefore reaches the second one through the defaults,
    // not through a service kept by the test.
    return ScreenshotService(test::sessionScreen(), UserDefaults::standard());
}

// Counts the pixels of `area` that match `color` exactly, with no tolerance. Tests compare the
// result with width times height to show that a patch is wholly one colour, or with 0 to show that
// it is nowhere. The rows are read as 32-bit pixels, so the image needs a 32-bit format.
int countColor(const QImage& image, const QRect& area, QColor color)
{
    const QRgb wanted = color.rgb();
    int count = 0;
    // Clipping keeps the scan inside the image's memory. An area that lies wholly outside gives an
    // empty rectangle, whose bottom is above its top, so the loops do not run and the count is 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The top byte is forced to 0xff because a 32-bit format without alpha may leave anything
        // there. `QColor::rgb()` always gives 0xff in that byte, so just red, green and blue
        // decide the match.
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += (line[x] | 0xff000000u) == wanted;
    }
    return count;
}

// Gives the ID under which the service knows Qt's primary screen. It throws when there is none,
// because the ASSERT macros of GoogleTest need a function that returns void; the exception fails
// the calling test instead.
std::uint32_t primaryDisplayID()
{
    const auto id = screenshots().screens().displayID(QGuiApplication::primaryScreen());
    if (!id)
        throw std::runtime_error("the primary screen has no display ID");
    return *id;
}

// Finds the primary display in freshly fetched content by comparing display IDs. The content is
// asked for anew on each call, so the result describes the display as it is then, and a display
// that is not listed ends the test with an exception.
screen::ShareableDisplay primaryDisplay()
{
    const auto content = test::await(test::sessionScreen().shareableContent(false, true));
    const std::uint32_t id = primaryDisplayID();
    for (const auto& display : content.displays) {
        if (display.displayID == id)
            return display;
    }
    throw std::runtime_error("the primary display is not in the shareable content");
}

// A grab of the primary display through `filter`, at its full size.
QImage grab(const screen::ContentFilter& filter)
{
    // The output size comes from the filter itself, its content rectangle together with its scale,
    // so the grab is asked for at one output pixel per screen pixel. Exact colour counts depend on
    // that, since scaling would blend neighbouring pixels.
    const QSize size = ScreenshotService::pixelSize(filter.contentRect(), filter.pointPixelScale());
    screen::StreamConfiguration configuration;
    configuration.width = size.width();
    configuration.height = size.height();
    return test::await(test::sessionScreen().captureImage(filter, configuration));
}

// The screen as it is, once `condition` holds for it (the server paints
// windows a moment after they are mapped).
QImage screenWhen(const std::function<bool(const QImage&)>& condition)
{
    // Both lists are empty, so nothing is left out of this grab. The tests use it as the reference
    // for what is really on the screen.
    const screen::ContentFilter everything = screen::ContentFilter::display(primaryDisplay(), {}, {});
    QImage image;
    // The result of the wait is not passed on: the caller gets the last image grabbed, whether or
    // not the condition held for it. A test that builds on the condition has to assert it again on
    // the returned image.
    test::waitUntil([&] {
        image = grab(everything);
        return condition(image);
    });
    return image;
}

// Shared memory this process holds, in kilobytes.
long residentSharedKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Splits a line such as "RssShmem:     1234 kB": `mid(9)` drops the nine characters of the
    // label, trimming removes the padding, and the part before the next space is 1234. If the file
    // can't be opened or has no such line, the result is -1.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssShmem:"))
            return line.mid(9).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Base of the cases here. It puts the settings that steer the blocklist back to their defaults
// before each test, so a test writes just the settings it is about.
class ScreenshotServiceX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The grabs need a real X server, so any other Qt platform stops here. A fatal failure in
        // SetUp makes GoogleTest skip the test body.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The standard defaults are shared by all tests in the process. Without the removal, a
        // list or switch set by one case would still hold in the next and change what its grabs
        // leave out.
        for (const QString& key : {SettingsKey::blocklistBundleIDs, SettingsKey::blocklistApplyToScreenshots,
                                   SettingsKey::blocklistHideNotifications, SettingsKey::hideDesktopIconsAndWidgets})
            defaults().remove(key);
    }
    static UserDefaults& defaults() { return UserDefaults::standard(); }
};

} // namespace

// A window grab must hold the window's own contents, not the piece of screen where it lies. The
// test grabs the window alone, covers half of it with a green window, grabs it again and expects
// the same pixels.
TEST_F(ScreenshotServiceX11, HalfCoveredWindowGrabsWhole)
{
    TestWindow target({.geometry = QRect(200, 200, 300, 200),
                       .color = QColor(0x33, 0x66, 0xcc),
                       .pattern = true,
                       .title = QStringLiteral("Target")});
    // This is the reference and has to be taken before the cover exists. The 300 by 200 window
    // gives exactly 300 by 200 pixels at scale 1, so window coordinates and image pixels can be
    // used alike below.
    const ScreenshotService::WindowImage alone = test::await(screenshots().captureWindow(target.id()));
    ASSERT_EQ(alone.image.size(), QSize(300, 200));
    EXPECT_EQ(alone.scaleFactor, 1.0);

    // The cover spans x 350 to 649 and y 150 to 449, the target x 200 to 499 and y 200 to 399.
    // They overlap in x 350 to 499 over the target's full height, which is its right half: 150 by
    // 200 pixels.
    TestWindow cover({.geometry = QRect(350, 150, 300, 300), .color = QColor(0x00, 0xc0, 0x00)});
    const QImage screenImage = screenWhen([](const QImage& image) {
        return countColor(image, QRect(350, 200, 150, 200), QColor(0x00, 0xc0, 0x00)) == 150 * 200;
    });
    test::saveArtifact(screenImage, QStringLiteral("screenshot-half-covered-screen"));
    // Asserted again because `screenWhen` returns its last image in any case. If the cover were
    // not on the screen, the comparison below would pass without testing anything.
    ASSERT_EQ(countColor(screenImage, QRect(350, 200, 150, 200), QColor(0x00, 0xc0, 0x00)), 150 * 200)
        << "the cover never showed over the right half";

    const ScreenshotService::WindowImage covered = test::await(screenshots().captureWindow(target.id()));
    test::saveArtifact(alone.image, QStringLiteral("screenshot-half-covered-alone"));
    test::saveArtifact(covered.image, QStringLiteral("screenshot-half-covered-grab"));
    ASSERT_EQ(covered.image.size(), alone.image.size());
    // `QImage` treats images of different formats as unequal, so both are brought to the same one
    // first. RGB32 also takes the alpha byte out of the comparison.
    EXPECT_TRUE(covered.image.convertToFormat(QImage::Format_RGB32)
                == alone.image.convertToFormat(QImage::Format_RGB32))
        << "the covered half differs from the window alone";
    EXPECT_EQ(countColor(covered.image, covered.image.rect(), QColor(0x00, 0xc0, 0x00)), 0);
}

// A grab passes through a segment much smaller than the screen, strip by
// strip, and the segment stays: every row lands where it belongs on both
// sides of each seam, also in a grab that comes after a pause.
TEST_F(ScreenshotServiceX11, GrabsPassThroughASmallSegmentThatStaysAndEveryRowLandsInPlace)
{
    // The window reaches to x 1649 and y 1059, so it takes up most of a 1920 by 1080 screen and a
    // grab of it has to cross many rows.
    const QRect place(150, 20, 1500, 1040);
    const std::uint32_t base = 0x4080c0;
    TestWindow window({.geometry = place, .color = QColor::fromRgb(base), .pattern = true});
    // The helper's pattern: every row and column of the window differs.
    auto expected = [&](int x, int y) {
        // Red carries the low eight bits of x and green those of y, while the next four bits of
        // each go into blue, so columns 256 apart still differ. For x 300 and y 260: red 0x40 ^
        // 0x2c = 0x6c, green 0x80 ^ 0x04 = 0x84, blue 0xc0 ^ 0x01 ^ 0x10 = 0xd1.
        const std::uint32_t r = ((base >> 16) & 0xff) ^ (x & 0xff);
        const std::uint32_t g = ((base >> 8) & 0xff) ^ (y & 0xff);
        const std::uint32_t b = (base & 0xff) ^ ((x >> 8) & 0x0f) ^ (((y >> 8) & 0x0f) << 4);
        return 0xff000000u | (r << 16) | (g << 8) | b;
    };
    // Counts the window's pixels that differ from the pattern. A row that landed one line too high
    // or too low shows up as wrong, because its green no longer fits its y. Unlike `countColor` it
    // does not clip: the image must start at the screen's origin and contain the whole of `place`.
    auto misplaced = [&](const QImage& image) {
        int wrong = 0;
        for (int y = 0; y < place.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(place.y() + y));
            for (int x = 0; x < place.width(); ++x)
                wrong += (line[place.x() + x] | 0xff000000u) != expected(x, y);
        }
        return wrong;
    };
    const QImage first = screenWhen([&](const QImage& image) { return misplaced(image) == 0; });
    ASSERT_EQ(misplaced(first), 0);
    // A 1920 by 1080 image at four bytes a pixel is 8100 kB, so the limit of three quarters is
    // 6075 kB. A segment that held the whole screen would go beyond it.
    const long screenKilobytes = long(first.sizeInBytes() / 1024);
    const long held = residentSharedKilobytes();
    EXPECT_LT(held, screenKilobytes * 3 / 4) << "the grab held a screen's worth of shared memory";

    // `qWait` keeps the event loop running during the four seconds, so timers that are due in that
    // time can fire. The next grab then has to work after such a quiet spell.
    QTest::qWait(4000);
    EXPECT_EQ(misplaced(grab(screen::ContentFilter::display(primaryDisplay(), {}, {}))), 0);
    // The later grab must not add shared memory to what was resident after the first ones. Less is
    // allowed, more is not.
    EXPECT_LE(residentSharedKilobytes(), held);
}

// The window draws a 12 pixel shadow inside its own geometry. Both the grabbed image and the frame
// in the window list must be the visible part without that margin.
TEST_F(ScreenshotServiceX11, WindowImageLeavesOutTheShadowItDrawsItself)
{
    TestWindow window({.geometry = QRect(300, 260, 240, 180), .color = QColor(0xee, 0xaa, 0x22), .shadow = 12});
    const ScreenshotService::WindowImage grabbed = test::await(screenshots().captureWindow(window.id()));
    test::saveArtifact(grabbed.image, QStringLiteral("screenshot-window-without-shadow"));
    // The margin comes off on both sides: 240 - 2 * 12 = 216 wide and 180 - 2 * 12 = 156 high. The
    // colour count then equals the full area, so no shadow pixel is left at an edge.
    EXPECT_EQ(grabbed.image.size(), QSize(240 - 24, 180 - 24));
    EXPECT_EQ(countColor(grabbed.image, grabbed.image.rect(), QColor(0xee, 0xaa, 0x22)), (240 - 24) * (180 - 24));

    const auto content = test::await(test::sessionScreen().shareableContent(false, true));
    const auto found = std::find_if(content.windows.begin(), content.windows.end(),
                                    [&](const screen::ShareableWindow& w) { return w.windowID == window.id(); });
    ASSERT_NE(found, content.windows.end());
    // The top left corner moves in by the margin, 300 + 12 and 260 + 12, and the size is the one
    // the image has. List and grab thus agree on what belongs to the window.
    EXPECT_EQ(found->frame, QRectF(312, 272, 216, 156));
}

TEST_F(ScreenshotServiceX11, DecoratedWindowComesWithItsFrame)
{
    TestWindow window({.geometry = QRect(400, 300, 260, 160),
                       .color = QColor(0x11, 0x88, 0x99),
                       .title = QStringLiteral("Decorated"),
                       .decorated = true});
    const auto content = test::await(test::sessionScreen().shareableContent(false, true));
    const auto found = std::find_if(content.windows.begin(), content.windows.end(),
                                    [&](const screen::ShareableWindow& w) { return w.windowID == window.id(); });
    ASSERT_NE(found, content.windows.end());
    // The window manager puts the frame where the program asked and the
    // client inside it, below the title bar.
    EXPECT_EQ(found->frame.topLeft(), QPointF(400, 300));
    // The frame has to be more than 10 pixels taller than the client, which leaves room for the
    // title bar checked below. The width may equal the client's, since a window manager can draw
    // frames without side borders.
    EXPECT_GT(found->frame.height(), 160 + 10);
    EXPECT_GE(found->frame.width(), 260);

    const ScreenshotService::WindowImage grabbed = test::await(screenshots().captureWindow(window.id()));
    test::saveArtifact(grabbed.image, QStringLiteral("screenshot-decorated-window"));
    EXPECT_EQ(grabbed.image.size(), found->frame.size().toSize());
    // The count is the client's full area, so the client is neither cut off nor scaled inside the
    // larger image.
    EXPECT_EQ(countColor(grabbed.image, grabbed.image.rect(), QColor(0x11, 0x88, 0x99)), 260 * 160);
    // The title bar is drawn above the client.
    EXPECT_EQ(countColor(grabbed.image, QRect(0, 0, grabbed.image.width(), 10), QColor(0x11, 0x88, 0x99)), 0);
}

// Runs one listed window through three grabs: a recording, which leaves it out, a screenshot with
// the option off, which keeps it, and a screenshot with the option on, which leaves it out again.
TEST_F(ScreenshotServiceX11, BlocklistedWindowLeavesRecordingsAndOptionallyScreenshots)
{
    const QColor red(0xff, 0x00, 0x00);
    const QColor blue(0x20, 0x40, 0xff);
    // The entry equals the application ID the second window is given below, not its window class,
    // which is just "Secret". The window below it has neither and must stay visible.
    defaults().setStringArray(SettingsKey::blocklistBundleIDs, {QStringLiteral("org.example.Secret")});
    TestWindow under({.geometry = QRect(300, 300, 400, 300), .color = blue, .windowClass = QStringLiteral("Under")});
    TestWindow secret({.geometry = QRect(450, 380, 300, 200),
                       .color = red,
                       .windowClass = QStringLiteral("Secret"),
                       .gtkApplicationID = QStringLiteral("org.example.Secret")});
    const QRect secretRect(450, 380, 300, 200);
    const QImage plain =
        screenWhen([&](const QImage& image) { return countColor(image, secretRect, red) == 300 * 200; });
    ASSERT_EQ(countColor(plain, secretRect, red), 300 * 200);

    // A recording: the window is gone, and what it covered shows.
    const screen::ContentFilter recording =
        test::await(CaptureBlocklist::contentFilter(test::sessionScreen(), primaryDisplay(), false, {}, defaults()));
    const QImage recorded = grab(recording);
    test::saveArtifact(recorded, QStringLiteral("blocklist-recording"));
    EXPECT_EQ(countColor(recorded, recorded.rect(), red), 0);
    // The blue window ends at x 699 and y 599, so from (450, 380) it fills 250 by 220 pixels. That
    // is the part the red window covered, 250 by 200, and a strip of 20 rows below it, so a seam
    // between the two would show as well.
    EXPECT_EQ(countColor(recorded, QRect(450, 380, 250, 220), blue), 250 * 220) << "the window under it is not shown";

    // Screenshots keep it until the list applies to them too.
    const DisplaySnapshot shown = test::await(screenshots().captureDisplay(primaryDisplayID()));
    test::saveArtifact(shown.image, QStringLiteral("blocklist-screenshot-option-off"));
    EXPECT_EQ(countColor(shown.image, secretRect, red), 300 * 200);

    defaults().setBool(SettingsKey::blocklistApplyToScreenshots, true);
    const DisplaySnapshot hidden = test::await(screenshots().captureDisplay(primaryDisplayID()));
    test::saveArtifact(hidden.image, QStringLiteral("blocklist-screenshot-option-on"));
    EXPECT_EQ(countColor(hidden.image, hidden.image.rect(), red), 0);
    // The same patch as in the recording: with the option on, a screenshot fills the gap from the
    // window below too, not with a blank.
    EXPECT_EQ(countColor(hidden.image, QRect(450, 380, 250, 220), blue), 250 * 220);
}

// Where a left-out window was, a grab shows exactly what lies below it, also
// in a part of the display the window reaches into and in one it covers
// mostly; everything around it is the screen as it is.
TEST_F(ScreenshotServiceX11, LeftOutWindowShowsExactlyWhatLiesBelowIt)
{
    const QColor red(0xff, 0x00, 0x00);
    defaults().setStringArray(SettingsKey::blocklistBundleIDs, {QStringLiteral("org.example.Secret")});
    TestWindow under({.geometry = QRect(300, 300, 700, 450),
                      .color = QColor(0x40, 0x80, 0xc0),
                      .pattern = true,
                      .windowClass = QStringLiteral("Under")});
    TestWindow secret({.geometry = QRect(450, 380, 300, 200),
                       .color = red,
                       .windowClass = QStringLiteral("Secret"),
                       .gtkApplicationID = QStringLiteral("org.example.Secret")});
    const QRect secretRect(450, 380, 300, 200);
    screenWhen([&](const QImage& image) { return countColor(image, secretRect, red) == 300 * 200; });

    // One region to grab. Without a part the full display is taken and no source rectangle is set.
    struct Case {
        const char* name;
        std::optional<QRect> part; // of the display, or all of it
    };
    // The hidden window takes up x 450 to 749 and y 380 to 579. The second region meets it in 230
    // by 200 pixels, about a third of its own 380 by 360. The third contains it entirely, 60000 of
    // 70400 pixels, or about 85 percent.
    const Case cases[] = {
        {"the whole display", std::nullopt},
        {"a part the window reaches into", QRect(520, 330, 380, 360)},
        {"a part the window covers mostly", QRect(440, 370, 320, 220)},
    };
    const screen::ShareableDisplay display = primaryDisplay();
    auto grabPart = [&](const screen::ContentFilter& filter, const std::optional<QRect>& part) {
        screen::StreamConfiguration configuration;
        // The output is as large as the region asked for, so the grab is not scaled and can be
        // compared pixel by pixel.
        const QRect pixels = part.value_or(display.nativeFrame);
        configuration.width = pixels.width();
        configuration.height = pixels.height();
        if (part)
            configuration.sourceRect = QRectF(*part);
        return test::await(test::sessionScreen().captureImage(filter, configuration));
    };
    const screen::ContentFilter leavingOut =
        test::await(CaptureBlocklist::contentFilter(test::sessionScreen(), display, false, {}, defaults()));
    // These grabs are made while the window is still on the screen and are kept for later. The
    // true picture of what lies below can be taken just after the window has gone, so the order of
    // the two rounds matters.
    std::vector<QImage> leftOut;
    for (const Case& sample : cases)
        leftOut.push_back(grabPart(leavingOut, sample.part));

    // Taking the window off the screen exposes what it covered. The wait is needed because the
    // window below has to be painted again before its pixels can serve as the truth.
    secret.unmap();
    screenWhen([&](const QImage& image) { return countColor(image, secretRect, red) == 0; });
    const screen::ContentFilter everything = screen::ContentFilter::display(display, {}, {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QImage truth = grabPart(everything, cases[i].part).convertToFormat(QImage::Format_RGB32);
        const QImage grabbed = leftOut[i].convertToFormat(QImage::Format_RGB32);
        // Equal sizes are asserted first, since the loops below use the width and height of
        // `truth` to read rows of both images.
        ASSERT_EQ(grabbed.size(), truth.size()) << cases[i].name;
        int differing = 0;
        for (int y = 0; y < truth.height(); ++y) {
            const auto* expected = reinterpret_cast<const QRgb*>(truth.constScanLine(y));
            const auto* seen = reinterpret_cast<const QRgb*>(grabbed.constScanLine(y));
            for (int x = 0; x < truth.width(); ++x)
                differing += (expected[x] | 0xff000000u) != (seen[x] | 0xff000000u);
        }
        EXPECT_EQ(differing, 0) << cases[i].name;
        if (differing)
            test::saveArtifact(grabbed, QStringLiteral("left-out-window-%1").arg(i));
    }
}

// A filter made before a listed application opens a window still leaves that
// window out: the rules are applied at each grab. Both filter forms.
class LateWindow : public ScreenshotServiceX11, public ::testing::WithParamInterface<bool> {};

// The parameter switches the hiding of desktop icons and widgets, which makes the two forms of
// filter named in the artifacts: listed windows when it is true, applications when it is false.
// The filter is finished before the window exists, so it can't have been made with that window in
// view.
TEST_P(LateWindow, OpenedAfterTheFilterWasMadeIsLeftOut)
{
    defaults().setBool(SettingsKey::hideDesktopIconsAndWidgets, GetParam());
    // The entry is "late" while the window's class is "Late", so the match must also hold across
    // upper and lower case.
    defaults().setStringArray(SettingsKey::blocklistBundleIDs, {QStringLiteral("late")});
    const screen::ContentFilter filter =
        test::await(CaptureBlocklist::contentFilter(test::sessionScreen(), primaryDisplay(), false, {}, defaults()));

    const QColor red(0xff, 0x00, 0x00);
    TestWindow late({.geometry = QRect(500, 400, 200, 150), .color = red, .windowClass = QStringLiteral("Late")});
    // An unfiltered grab has to show the window in full first. Otherwise the missing red below
    // could just mean that it was not painted yet.
    screenWhen([&](const QImage& image) { return countColor(image, QRect(500, 400, 200, 150), red) == 200 * 150; });
    const QImage recorded = grab(filter);
    test::saveArtifact(recorded,
                       GetParam() ? QStringLiteral("blocklist-late-window-listed-windows")
                                  : QStringLiteral("blocklist-late-window-applications"));
    EXPECT_EQ(countColor(recorded, recorded.rect(), red), 0);
}

INSTANTIATE_TEST_SUITE_P(BothForms, LateWindow, ::testing::Bool());

// Follows two notification windows through the default setting, the setting turned off and a plain
// screenshot. Their classes differ and neither is on the blocklist, so the second can't be hidden
// by sharing the first one's class. Override-redirect keeps the window manager from moving or
// framing them, which makes their positions exact.
TEST_F(ScreenshotServiceX11, NotificationBannersFollowTheirSetting)
{
    const QColor known(0xff, 0x80, 0x00);
    const QColor unknown(0x80, 0x00, 0xff);
    TestWindow daemon({.geometry = QRect(1500, 60, 300, 80),
                       .color = known,
                       .windowClass = QStringLiteral("Dunst"),
                       .type = QStringLiteral("notification"),
                       .overrideRedirect = true});
    TestWindow other({.geometry = QRect(1500, 160, 300, 80),
                      .color = unknown,
                      .windowClass = QStringLiteral("Popups"),
                      .type = QStringLiteral("notification"),
                      .overrideRedirect = true});
    screenWhen([&](const QImage& image) { return countColor(image, QRect(1500, 160, 300, 80), unknown) == 300 * 80; });

    // SetUp removed the setting, so this grab shows its default, which is to hide the banners.
    const QImage hiddenByDefault = grab(
        test::await(CaptureBlocklist::contentFilter(test::sessionScreen(), primaryDisplay(), false, {}, defaults())));
    test::saveArtifact(hiddenByDefault, QStringLiteral("blocklist-notifications-hidden"));
    EXPECT_EQ(countColor(hiddenByDefault, hiddenByDefault.rect(), known), 0);
    EXPECT_EQ(countColor(hiddenByDefault, hiddenByDefault.rect(), unknown), 0);

    defaults().setBool(SettingsKey::blocklistHideNotifications, false);
    // The filter is made again after the setting has changed, and both banners must then be there
    // in full, 300 by 80 pixels each.
    const QImage shown = grab(
        test::await(CaptureBlocklist::contentFilter(test::sessionScreen(), primaryDisplay(), false, {}, defaults())));
    EXPECT_EQ(countColor(shown, QRect(1500, 60, 300, 80), known), 300 * 80);
    EXPECT_EQ(countColor(shown, QRect(1500, 160, 300, 80), unknown), 300 * 80);

    // Screenshots without the option show banners whatever the setting says.
    defaults().remove(SettingsKey::blocklistHideNotifications);
    const DisplaySnapshot screenshot = test::await(screenshots().captureDisplay(primaryDisplayID()));
    EXPECT_EQ(countColor(screenshot.image, QRect(1500, 60, 300, 80), known), 300 * 80);
}

TEST_F(ScreenshotServiceX11, DesktopIconsAndWidgetsLeaveOnRequest)
{
    const QColor icons(0xcc, 0x00, 0xcc);
    const QColor widget(0x00, 0xcc, 0xcc);
    // Covers the whole 1920 by 1080 screen, so its colour would show wherever nothing else lies
    // and any piece that is not left out would be counted below.
    TestWindow desktop({.geometry = QRect(0, 0, 1920, 1080),
                        .color = icons,
                        .windowClass = QStringLiteral("Desktop-icons"),
                        .type = QStringLiteral("desktop")});
    // A widget program's window, and a monitor of some other application the
    // user keeps below the others: only the first is desktop furniture.
    const QColor monitor(0xcc, 0xcc, 0x00);
    TestWindow clock({.geometry = QRect(1600, 700, 200, 200),
                      .color = widget,
                      .windowClass = QStringLiteral("Conky"),
                      .keptBelow = true});
    TestWindow meter({.geometry = QRect(1600, 300, 200, 200),
                      .color = monitor,
                      .windowClass = QStringLiteral("Meter"),
                      .keptBelow = true});
    TestWindow work({.geometry = QRect(200, 200, 400, 300), .color = QColor(0x44, 0x44, 0x44)});
    // The patch at (0, 600) is clear of the other windows, so it shows the desktop window itself.
    // The widget and the monitor must be painted in full on top of it as well.
    screenWhen([&](const QImage& image) {
        return countColor(image, QRect(1600, 700, 200, 200), widget) == 200 * 200
            && countColor(image, QRect(1600, 300, 200, 200), monitor) == 200 * 200
            && countColor(image, QRect(0, 600, 100, 100), icons) == 100 * 100;
    });

    // With the setting at its default a screenshot keeps the desktop window and the widget. This
    // is the counterpart for the same grab with the setting on.
    const DisplaySnapshot withDesktop = test::await(screenshots().captureDisplay(primaryDisplayID()));
    EXPECT_EQ(countColor(withDesktop.image, QRect(0, 600, 100, 100), icons), 100 * 100);
    EXPECT_EQ(countColor(withDesktop.image, QRect(1600, 700, 200, 200), widget), 200 * 200);

    defaults().setBool(SettingsKey::hideDesktopIconsAndWidgets, true);
    const DisplaySnapshot bare = test::await(screenshots().captureDisplay(primaryDisplayID()));
    test::saveArtifact(bare.image, QStringLiteral("screenshot-without-desktop-icons"));
    // The icons and the widget are searched for in the whole image, so not even an edge may
    // remain. The monitor and the work window must keep their full areas although what lay around
    // them is gone.
    EXPECT_EQ(countColor(bare.image, bare.image.rect(), icons), 0);
    EXPECT_EQ(countColor(bare.image, bare.image.rect(), widget), 0);
    EXPECT_EQ(countColor(bare.image, QRect(1600, 300, 200, 200), monitor), 200 * 200);
    EXPECT_EQ(countColor(bare.image, QRect(200, 200, 400, 300), QColor(0x44, 0x44, 0x44)), 400 * 300);
}

// Both failures must arrive as a `CaptureError` with the right kind and the exact text shown to
// the user. An exception of another type is not caught here and fails the test.
TEST_F(ScreenshotServiceX11, FailuresCarryTheirTexts)
{
    TestWindow window({.geometry = QRect(300, 300, 200, 200)});
    // The helper window keeps its ID, but it is no longer on the screen. The service must report
    // that as an unavailable window, not return an image.
    window.unmap();
    try {
        test::await(screenshots().captureWindow(window.id()));
        ADD_FAILURE() << "an unmapped window was captured";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::windowUnavailable);
        EXPECT_EQ(error.description(), QStringLiteral("That window closed before it could be captured."));
    }

    try {
        // An ID expected to belong to no display. The service must refuse it and not fall back to
        // the primary screen.
        test::await(screenshots().captureDisplay(0xfffffff0u));
        ADD_FAILURE() << "an unknown display was captured";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::noDisplay);
        EXPECT_EQ(error.description(), QStringLiteral("No display is available to capture."));
    }
}
