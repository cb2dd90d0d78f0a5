// SPDX-License-Identifier: GPL-3.0-or-later
// The all-in-one selection: its toolbar's chips, what every tap does to the
// overlays, the hints, and what the selection hands back.
#include "selection/AllInOneToolbar.h"
#include "selection/AreaSelector.h"
#include "selection/SelectionOverlayView.h"
#include "selection/SelectionWindow.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// The same rectangle serves as both bounds and the last value is 1.0, so an area selected on the
// display has the same numbers in pixels.
DisplaySnapshot toolbarDisplay(std::uint32_t id, QRectF bounds, const QImage& image)
{
    return DisplaySnapshot{id, bounds, bounds, image, 1.0};
}

// A desktop-like frozen display: a light background with a dark window.
QImage desktop(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(96, 128, 160));
    QPainter painter(&image);
    painter.fillRect(QRect(200, 260, 700, 420), QColor(245, 245, 245));
    painter.fillRect(QRect(200, 260, 700, 28), QColor(222, 222, 222));
    painter.fillRect(QRect(1000, 300, 500, 380), QColor(40, 44, 52));
    return image;
}

class AllInOneSelection : public testing::Test {
protected:
    void SetUp() override
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        left = toolbarDisplay(1, QRectF(screen), desktop(screen.size()));
        // The second display begins where the first ends: with a screen 1920 wide, its left edge
        // is at 1920. Both have the size of the primary screen.
        right = toolbarDisplay(2, QRectF(QPointF(screen.width(), 0), QSizeF(screen.size())), desktop(screen.size()));
    }

    // Both ids lead to the one primary screen, so two overlays can open where only one screen
    // exists. Ids above 2 find none.
    static AreaSelector::ScreenForDisplay lookup()
    {
        return [](std::uint32_t id) { return id <= 2 ? QGuiApplication::primaryScreen() : nullptr; };
    }

    // One text per overlay in window order. An overlay without a hint gives "(none)", which makes
    // it stand out in a failed comparison.
    std::vector<QString> hints(const AreaSelector& selector) const
    {
        std::vector<QString> texts;
        for (const auto& panel : selector.windows())
            texts.push_back(panel->overlay()->model().hintOverride().value_or(QStringLiteral("(none)")));
        return texts;
    }

    // Finds a chip by its object name, which for sizes and ratios is the text on it. An unknown
    // name gives null and callers use the result unchecked, so names must match exactly.
    static ToolbarChip* chip(AreaSelector& selector, const QString& name)
    {
        return selector.toolbar()->findChild<ToolbarChip*>(QStringLiteral("chip.") + name);
    }

    DisplaySnapshot left;
    DisplaySnapshot right;
    // Has to come before `defaults`, which is built from its path.
    QTemporaryDir settingsFolder;
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("defaults.json"))};
};

const QString dot = QStringLiteral("  \u00B7  ");

} // namespace

TEST(AllInOneHints, EveryActionInBothForms)
{
    struct Case {
        AllInOneAction action;
        const char* drag;
        const char* place;
    };
    // With the countdown at 10 seconds.
    const Case cases[] = {
        {AllInOneAction::screenshot,
         "Drag to screenshot an area  \u00B7  F: full screen  \u00B7  Space: window  \u00B7  Esc: cancel",
         "Click to place  \u00B7  Screenshot this area  \u00B7  Esc: cancel"},
        {AllInOneAction::record,
         "Drag to record an area  \u00B7  F: full screen  \u00B7  Space: window  \u00B7  Esc: cancel",
         "Click to place  \u00B7  Record this area  \u00B7  Esc: cancel"},
        {AllInOneAction::text,
         "Drag to copy text from an area  \u00B7  F: full screen  \u00B7  Space: window  \u00B7  Esc: cancel",
         "Click to place  \u00B7  Copy text from this area  \u00B7  Esc: cancel"},
        {AllInOneAction::timer,
         "Drag to screenshot after 10 s of an area  \u00B7  F: full screen  \u00B7  Space: window  \u00B7  Esc: cancel",
         "Click to place  \u00B7  Screenshot after 10 s of this area  \u00B7  Esc: cancel"},
    };
    for (const Case& c : cases) {
        // Names the action in a failure, since all the cases share the same three checks.
        SCOPED_TRACE(rawValue(c.action).toStdString());
        EXPECT_EQ(AllInOne::hint(c.action, SelectionConstraint::free(), 10), QString::fromUtf8(c.drag));
        // An aspect ratio still leaves the size to the user, so it keeps the drag form. Only a
        // fixed size, where nothing is left to drag, turns to placing.
        EXPECT_EQ(AllInOne::hint(c.action, SelectionConstraint::aspect(16, 9), 10), QString::fromUtf8(c.drag));
        EXPECT_EQ(AllInOne::hint(c.action, SelectionConstraint::fixed(800, 600), 10), QString::fromUtf8(c.place));
    }
}

TEST(AllInOneAction, RawValuesAreTheOnlyNames)
{
    EXPECT_EQ(enumFromRaw<AllInOneAction>(QStringLiteral("timer")), AllInOneAction::timer);
    // Names are matched by case, and neither a different spelling nor an empty string falls back
    // to some action.
    EXPECT_FALSE(enumFromRaw<AllInOneAction>(QStringLiteral("Timer")));
    EXPECT_FALSE(enumFromRaw<AllInOneAction>(QString()));
    // An action hashes as its raw name does.
    EXPECT_EQ(qHash(AllInOneAction::text), qHash(QStringLiteral("text")));
}

TEST_F(AllInOneSelection, OpensWithScreenshotAndFreeOverEveryDisplay)
{
    AreaSelector selector(lookup(), defaults);
    // The coroutine runs up to its first wait as soon as it is called, so panels and toolbar can
    // be looked at before the task is awaited.
    auto task = selector.selectAllInOne({left, right}, {});
    ASSERT_TRUE(selector.toolbar());
    EXPECT_TRUE(selector.toolbar()->isVisible());
    EXPECT_TRUE(chip(selector, QStringLiteral("screenshot"))->isSelected());
    EXPECT_TRUE(chip(selector, QStringLiteral("Free"))->isSelected());
    EXPECT_FALSE(chip(selector, QStringLiteral("timer"))->isSelected());
    const QString drag = QStringLiteral("Drag to screenshot an area") + dot + QStringLiteral("F: full screen") + dot
        + QStringLiteral("Space: window") + dot + QStringLiteral("Esc: cancel");
    EXPECT_EQ(hints(selector), (std::vector<QString>{drag, drag}));

    // Centred on the screen, 96 points below its top.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = selector.toolbar()->geometry();
    EXPECT_EQ(frame.top(), screen.top() + 96);
    // One pixel of tolerance, because halves are rounded when the widths of screen and toolbar
    // differ by an odd number.
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);

    // The chips in their order.
    std::vector<QString> titles;
    for (ToolbarChip* c : selector.toolbar()->actionChips())
        titles.push_back(c->text());
    for (ToolbarChip* c : selector.toolbar()->constraintChips())
        titles.push_back(c->text());
    EXPECT_EQ(titles,
              (std::vector<QString>{QStringLiteral("Screenshot"), QStringLiteral("Record"), QStringLiteral("Text"),
                                    QStringLiteral("Timer"), QStringLiteral("Free"), QStringLiteral("1:1"),
                                    QStringLiteral("4:3"), QStringLiteral("16:9"), QStringLiteral("9:16"),
                                    QStringLiteral("2560 × 1600 px"), QStringLiteral("1920 × 1080 px"),
                                    QStringLiteral("1280 × 800 px"), QStringLiteral("800 × 600 px")}));

    // Nothing else would end the selection: the task stays pending until an overlay reports a
    // choice or a cancel.
    selector.windows()[0]->overlay()->model().onCancel();
    const AreaSelector::AllInOneResult result = test::await(std::move(task));
    EXPECT_FALSE(result.selection);
    EXPECT_FALSE(selector.toolbar()) << "the toolbar goes with the panels";
}

TEST_F(AllInOneSelection, EveryTapRelabelsEveryOverlayAndDropsItsArea)
{
    // Differs from the 5 seconds shown when nothing is set, so the 10 in the hints proves that the
    // setting is read.
    defaults.setInteger(SettingsKey::captureTimerDelay, 10);
    AreaSelector selector(lookup(), defaults);
    auto task = selector.selectAllInOne({left, right}, {});
    // The area is drawn on the second display while the chips belong to the shared toolbar, which
    // shows that a tap reaches every overlay. The reference is good until the selection ends and
    // its panels go.
    SelectionOverlayModel& second = selector.windows()[1]->overlay()->model();
    second.pointerMoved({100, 100});
    second.press({100, 100});
    // The button is never released, so the drag is still under way when the chip is tapped, and
    // the tap has to end it too.
    second.pointerMoved({300, 200});
    ASSERT_TRUE(second.selection());

    chip(selector, QStringLiteral("timer"))->click();
    const QString timerDrag = QStringLiteral("Drag to screenshot after 10 s of an area") + dot
        + QStringLiteral("F: full screen") + dot + QStringLiteral("Space: window") + dot
        + QStringLiteral("Esc: cancel");
    EXPECT_EQ(hints(selector), (std::vector<QString>{timerDrag, timerDrag}));
    EXPECT_FALSE(second.selection());
    EXPECT_FALSE(second.isDragging());
    EXPECT_TRUE(chip(selector, QStringLiteral("timer"))->isSelected());
    EXPECT_FALSE(chip(selector, QStringLiteral("screenshot"))->isSelected());
    // The keys are the overlay's again, not the toolbar's.
    EXPECT_EQ(QWidget::keyboardGrabber(), selector.windows()[0]->overlay());

    // A fixed size: the click-to-place form and the size on every overlay.
    chip(selector, QStringLiteral("1920 × 1080 px"))->click();
    const QString timerPlace = QStringLiteral("Click to place") + dot
        + QStringLiteral("Screenshot after 10 s of this area") + dot + QStringLiteral("Esc: cancel");
    EXPECT_EQ(hints(selector), (std::vector<QString>{timerPlace, timerPlace}));
    for (const auto& panel : selector.windows())
        EXPECT_EQ(panel->overlay()->model().constraint(), SelectionConstraint::fixed(1920, 1080));

    // Free again restores the drag form.
    chip(selector, QStringLiteral("Free"))->click();
    EXPECT_EQ(hints(selector), (std::vector<QString>{timerDrag, timerDrag}));

    // The chip already chosen changes nothing but still drops the area.
    QSignalSpy changes(&selector.allInOne(), &AllInOneState::actionChanged);
    second.press({100, 100});
    second.pointerMoved({300, 200});
    chip(selector, QStringLiteral("timer"))->click();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(second.selection());

    // Esc returns the action chosen at that moment.
    chip(selector, QStringLiteral("text"))->click();
    // Pressed on the second overlay, although the first one holds the keyboard: a cancel from
    // either ends the whole selection.
    selector.windows()[1]->overlay()->model().keyDown(OverlayKey::escape, false);
    const AreaSelector::AllInOneResult result = test::await(std::move(task));
    EXPECT_FALSE(result.selection);
    EXPECT_EQ(result.action, AllInOneAction::text);
}

TEST_F(AllInOneSelection, AnAreaEndsTheSelectionWithTheChosenAction)
{
    AreaSelector selector(lookup(), defaults);
    auto task = selector.selectAllInOne({left}, {});
    chip(selector, QStringLiteral("record"))->click();
    // Calls the overlay's callback directly, as a finished drag would, so no mouse events are
    // needed.
    selector.windows()[0]->overlay()->model().onSelect(QRectF(10, 20, 300, 200));
    const AreaSelector::AllInOneResult result = test::await(std::move(task));
    ASSERT_TRUE(result.selection && result.selection->area());
    EXPECT_EQ(result.selection->area()->pixelRect, QRect(10, 20, 300, 200));
    EXPECT_EQ(result.action, AllInOneAction::record);

    // Without a display to show there is neither a panel nor a toolbar.
    AreaSelector empty(lookup(), defaults);
    // No overlay exists that could cancel, so the task has to finish by itself, with no selection
    // and the action a selection opens with.
    const AreaSelector::AllInOneResult nothing = test::await(empty.selectAllInOne({}, {}));
    EXPECT_FALSE(nothing.selection);
    EXPECT_EQ(nothing.action, AllInOneAction::screenshot);
    EXPECT_FALSE(empty.toolbar());
}

TEST_F(AllInOneSelection, RendersTheToolbarOverTheOverlay)
{
    AreaSelector selector(lookup(), defaults);
    auto task = selector.selectAllInOne({left}, {});
    SelectionWindow* panel = selector.windows()[0];
    chip(selector, QStringLiteral("timer"))->click();
    chip(selector, QStringLiteral("16:9"))->click();
    panel->overlay()->model().pointerMoved({640, 520});

    // The screen as a person sees it: the panel, and the toolbar's card on
    // top where it stands.
    QImage screen = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    AllInOneToolbar* toolbar = selector.toolbar();
    // Toolbar and panel are separate windows. Grabbing the panel leaves the toolbar out, so it is
    // grabbed by itself and painted on top.
    const QImage bar = toolbar->grab().toImage();
    {
        QPainter painter(&screen);
        // An empty mask means the widget has no mask, so its whole rectangle is used; as a clip,
        // an empty region would hide the toolbar.
        const QRegion shape = toolbar->mask().isEmpty() ? QRegion(toolbar->rect()) : toolbar->mask();
        // Both positions are on the screen; their difference is where the toolbar lies within the
        // panel's picture.
        painter.setClipRegion(shape.translated(toolbar->pos() - panel->pos()));
        painter.drawImage(toolbar->pos() - panel->pos(), bar);
    }
    test::saveArtifact(screen, QStringLiteral("all-in-one-toolbar"));

    // The chosen chips are filled with the accent colour, the others are not.
    const QColor accent = toolbar->palette().color(QPalette::Highlight);
    auto inside = [&](const QString& name) {
        ToolbarChip* c = chip(selector, name);
        // Samples 4 pixels in from the left edge at half height, to hit the chip's fill and not
        // its text. The point goes from chip to toolbar to panel.
        return screen.pixelColor(c->mapTo(toolbar, QPoint(4, c->height() / 2)) + toolbar->pos() - panel->pos());
    };
    EXPECT_EQ(inside(QStringLiteral("timer")).rgb(), accent.rgb());
    EXPECT_EQ(inside(QStringLiteral("16:9")).rgb(), accent.rgb());
    EXPECT_NE(inside(QStringLiteral("screenshot")).rgb(), accent.rgb());
    // The hint under the toolbar names the timer.
    EXPECT_TRUE(panel->overlay()->scene().hint->text.startsWith(QStringLiteral("Drag to screenshot after 5 s of")));
    // Ends the selection first; awaiting the task with the overlay still open would wait for a
    // choice that never comes.
    panel->overlay()->model().onCancel();
    test::await(std::move(task));
}
