// SPDX-License-Identifier: GPL-3.0-or-later
// The selector's wiring without a window system: several displays, window
// targets per display, mode switching, and the physical keys.
#include "selection/AreaSelector.h"
#include "selection/SelectionOverlayView.h"
#include "selection/SelectionWindow.h"

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Runs an AreaSelector over two made-up displays and calls its overlay models directly, so no real
// pointer or key event is needed. A call to select puts up one panel per display at once, and the
// panels are then reached by index in the order the displays were given. Calls such as onCancel,
// onToggleMode and onSelect on one panel's model travel through the selector and show up in the
// other panel, in the selector's own state or in the awaited result. The last two tests leave the
// selector aside and check the pixel reader and the key mapping alone.
DisplaySnapshot display(std::uint32_t id, QRectF bounds, QColor color)
{
    QImage image(bounds.size().toSize(), QImage::Format_RGB32);
    image.fill(color);
    return DisplaySnapshot{id, bounds, bounds, image, 1.0};
}

// Sets just the id and the frame, the two values that the mapping test compares.
WindowTarget framedWindow(std::uint32_t id, QRectF frame)
{
    WindowTarget target;
    target.windowID = id;
    target.frame = frame;
    return target;
}

// Two displays side by side; both panels land on the one test screen, which
// is all the wiring needs. The settings are a store of their own.
struct TwoDisplays {
    TwoDisplays()
    {
        // Both displays take the real screen's size, so neither panel has to be fitted to a size
        // the screen does not have.
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        left = display(1, QRectF(QPointF(0, 0), size), Qt::red);
        // The right display starts at x = width, exactly where the left one ends, so a global x
        // maps to the right panel as x - width.
        right = display(2, QRectF(QPointF(size.width(), 0), size), Qt::blue);
    }
    AreaSelector::ScreenForDisplay lookup()
    {
        // Ids 1 and 2 both map to the primary screen and other ids give null. The lambda captures
        // nothing, so it does not depend on the lifetime of this struct.
        return [](std::uint32_t id) { return id == 1 || id == 2 ? QGuiApplication::primaryScreen() : nullptr; };
    }
    DisplaySnapshot left;
    DisplaySnapshot right;
    QTemporaryDir folder;
    // Built from the folder's path, so it must stay declared after the folder. Destruction runs in
    // reverse, which ends the settings before their directory is removed.
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
};

} // namespace

TEST(AreaSelector, MapsWindowsIntoEveryDisplayTheyTouch)
{
    TwoDisplays displays;
    const double w = displays.left.displayBounds.width();
    AreaSelector selector(displays.lookup(), displays.defaults);
    // Window 10 runs from w - 100 to w + 200 and so straddles the shared edge. Window 11 ends at x
    // = 70, on the left display, and window 12 starts 10 points into the right one.
    auto task =
        selector.select({displays.left, displays.right},
                        {framedWindow(10, QRectF(w - 100, 50, 300, 200)), framedWindow(11, QRectF(20, 20, 50, 50)),
                         framedWindow(12, QRectF(w + 10, 10, 60, 60))},
                        SelectionMode::window);
    ASSERT_EQ(selector.windows().size(), 2u);
    // Reads back a panel's targets as pairs of id and rectangle, keeping their order, so one
    // comparison covers membership, order and position.
    auto targets = [&](size_t panel) {
        std::vector<std::pair<std::uint32_t, QRectF>> list;
        for (const OverlayWindowTarget& t : selector.windows()[panel]->overlay()->model().windowTargets())
            list.emplace_back(t.target.windowID, t.rect);
        return list;
    };
    using List = std::vector<std::pair<std::uint32_t, QRectF>>;
    // In the given order, shifted by each display's origin and not clipped.
    EXPECT_EQ(targets(0), (List{{10, QRectF(w - 100, 50, 300, 200)}, {11, QRectF(20, 20, 50, 50)}}));
    // Window 10 lies at w - 100 globally, and subtracting the right display's origin w gives -100.
    // The negative x stays, because cutting it to 0 would lose the window's true extent.
    EXPECT_EQ(targets(1), (List{{10, QRectF(-100, 50, 300, 200)}, {12, QRectF(10, 10, 60, 60)}}));
    for (const auto& panel : selector.windows())
        EXPECT_EQ(panel->overlay()->model().mode(), SelectionMode::window);

    // A result on either display closes both panels.
    selector.windows()[1]->overlay()->model().onCancel();
    EXPECT_TRUE(selector.windows().empty());
    EXPECT_FALSE(selector.isPending());
}

TEST(AreaSelector, SpaceSwitchesEveryOverlayOnlyBetweenAreaAndWindow)
{
    TwoDisplays displays;
    AreaSelector selector(displays.lookup(), displays.defaults);
    auto task = selector.select({displays.left, displays.right}, {}, SelectionMode::area);
    // These references are fetched while the panels are up. Once a result arrives windows() is
    // empty, so they cannot be looked up afterwards.
    SelectionOverlayModel& first = selector.windows()[0]->overlay()->model();
    SelectionOverlayModel& second = selector.windows()[1]->overlay()->model();
    // Move, press and move again form an unfinished drag from (100, 100) to (200, 200) on the
    // second display, with no release.
    second.pointerMoved({100, 100});
    second.press({100, 100});
    second.pointerMoved({200, 200});
    // The toggle comes from the display without the drag, so the second overlay can only learn of
    // it through the selector.
    first.onToggleMode();
    EXPECT_EQ(selector.mode(), SelectionMode::window);
    EXPECT_EQ(first.mode(), SelectionMode::window);
    EXPECT_EQ(second.mode(), SelectionMode::window);
    EXPECT_FALSE(second.selection()); // the drag on the other display is gone
    EXPECT_EQ(selector.windows()[1]->overlay()->cursor().shape(), Qt::PointingHandCursor);
    second.onToggleMode();
    EXPECT_EQ(first.mode(), SelectionMode::area);
    EXPECT_EQ(selector.windows()[1]->overlay()->cursor().shape(), Qt::CrossCursor);
    first.onCancel();

    AreaSelector picker(displays.lookup(), displays.defaults);
    // Color mode has no partner to toggle to, so the same call must leave the mode as it was.
    auto pick = picker.select({displays.left}, {}, SelectionMode::color);
    picker.windows()[0]->overlay()->model().onToggleMode();
    EXPECT_EQ(picker.mode(), SelectionMode::color);
    picker.windows()[0]->overlay()->model().onCancel();
}

TEST(AreaSelector, KeysFollowThePointerFromDisplayToDisplay)
{
    TwoDisplays displays;
    AreaSelector selector(displays.lookup(), displays.defaults);
    auto task = selector.select({displays.left, displays.right}, {}, SelectionMode::area);
    SelectionOverlayView* first = selector.windows()[0]->overlay();
    SelectionOverlayView* second = selector.windows()[1]->overlay();
    second->model().pointerEntered({10, 10});
    // Qt has at most one keyboard grabber in the application, so a grab by one overlay takes the
    // keys from the other.
    EXPECT_EQ(QWidget::keyboardGrabber(), second);
    first->model().pointerEntered({10, 10});
    EXPECT_EQ(QWidget::keyboardGrabber(), first);
    first->model().onCancel();
    // A grab left behind after the panels close would keep sending keys to an overlay that is no
    // longer in use.
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST(AreaSelector, AreaOnEachDisplayIsInThatDisplaysPixels)
{
    TwoDisplays displays;
    AreaSelector selector(displays.lookup(), displays.defaults);
    std::optional<CaptureSelection> result;
    // The continuation writes to the local result by reference, so result is declared first and
    // outlives the task.
    auto task = selector.select({displays.left, displays.right}, {}, SelectionMode::area)
                    .then([&](std::optional<CaptureSelection> s) { result = std::move(s); });
    SelectionOverlayModel& second = selector.windows()[1]->overlay()->model();
    // The negative height describes a drag upwards, from y = 20.25 to y = -4979.75, far past the
    // top of the display.
    second.onSelect(QRectF(10.5, 20.25, 100, -5000));
    // The result reaches the continuation through the event loop, so it is waited for and not read
    // right after onSelect.
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->area()->snapshot.displayID, 2u);
    // The top is clipped to 0 and the bottom 20.25 becomes 20. The sides 10.5 and 110.5 become 11
    // and 111, which keeps the width at 100. The x has no display offset, although this display
    // starts further right.
    EXPECT_EQ(result->area()->pixelRect, QRect(11, 0, 100, 20));
}

TEST(AreaSelector, ReadsPixelColoursInSRGB)
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(QColor(0x1A, 0x2B, 0x3C));
    // The half-transparent red goes into the last valid pixel of the 4 by 2 image, so the same
    // read also checks the far corner.
    image.setPixelColor(3, 1, QColor(255, 0, 0, 128));
    using RGB = std::array<std::uint8_t, 3>;
    EXPECT_EQ(readPixelColor(image, 0, 0), (RGB{0x1A, 0x2B, 0x3C}));
    EXPECT_EQ(readPixelColor(image, 3, 1), (RGB{128, 0, 0})); // premultiplied, as the pixel copy is
    // Column 4 is one past the end, row -1 lies before the start, and a null image has no pixels.
    // Each gives an empty optional and not a made-up colour.
    EXPECT_FALSE(readPixelColor(image, 4, 0));
    EXPECT_FALSE(readPixelColor(image, 0, -1));
    EXPECT_FALSE(readPixelColor(QImage(), 0, 0));

    // An image in another colour space reads in sRGB.
    // Wide-gamut colours look more saturated in sRGB numbers.
    QImage wide(1, 1, QImage::Format_RGB32);
    wide.fill(QColor(200, 100, 50));
    // Setting the colour space only labels the pixels and converts nothing, so 200, 100, 50 are
    // now Display P3 numbers.
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const auto orange = readPixelColor(wide, 0, 0);
    ASSERT_TRUE(orange);
    // The bounds are loose on purpose: red must rise clearly above 200 and green must fall below
    // 100, without pinning the exact output of the conversion.
    EXPECT_GT((*orange)[0], 205);
    EXPECT_LT((*orange)[1], 100);
}

TEST(SelectionOverlayView, KeysMatchByPositionNotByText)
{
    struct Case {
        int key;
        quint32 scanCode;
        Qt::KeyboardModifiers modifiers;
        OverlayKey expected;
    };
    // A nonzero scan code decides the letter keys: 41 gives f whatever letter the layout produced,
    // while Key_F at 42 gives other. With scan code 0 the Qt key decides instead. Shift does not
    // change an arrow, and the keypad's Enter is not the Return key.
    const Case cases[] = {
        {Qt::Key_F, 41, Qt::NoModifier, OverlayKey::f},
        {0x0410 /* А */, 41, Qt::NoModifier, OverlayKey::f}, // the F key under a Russian layout
        {0x0413 /* Г */, 30, Qt::NoModifier, OverlayKey::u},
        {Qt::Key_F, 42, Qt::NoModifier, OverlayKey::other}, // an F typed elsewhere, e.g. AZERTY's G position
        {Qt::Key_F, 0, Qt::NoModifier, OverlayKey::f}, // synthesized, without a scan code
        {Qt::Key_Return, 36, Qt::NoModifier, OverlayKey::returnKey},
        {Qt::Key_Enter, 104, Qt::KeypadModifier, OverlayKey::other},
        {Qt::Key_Space, 65, Qt::NoModifier, OverlayKey::space},
        {Qt::Key_Escape, 9, Qt::NoModifier, OverlayKey::escape},
        {Qt::Key_Right, 114, Qt::ShiftModifier, OverlayKey::right},
        {Qt::Key_Up, 111, Qt::NoModifier, OverlayKey::up},
    };
    for (const Case& c : cases) {
        // The three trailing numbers are the native scan code, virtual key and modifiers. The last
        // two stay 0, so the result cannot depend on them.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
        // The key and scan code are printed on failure, since the loop alone would not tell which
        // row failed.
        EXPECT_EQ(SelectionOverlayView::keyOf(event), c.expected) << c.key << " " << c.scanCode;
    }
}
