// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SelectionOverlayModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stillwick;

namespace {

// A model of a 1440 × 900 pt display whose image has 2 pixels a point, with
// every outcome written down as a line of text.
class OverlayModel : public testing::Test {
protected:
    OverlayModel() : model(QSize(2880, 1800), QSizeF(1440, 900))
    {
        model.onSelect = [this](const QRectF& r) { record("select " + rect(r)); };
        model.onSelectWindow = [this](const WindowTarget& t) { record("window " + std::to_string(t.windowID)); };
        model.onPickPixel = [this](int x, int y) { record("pixel " + std::to_string(x) + "," + std::to_string(y)); };
        model.onToggleMode = [this] { record("toggle"); };
        model.onCancel = [this] { record("cancel"); };
        model.onMouseEntered = [this] { record("entered"); };
        model.warpPointer = [this](QPointF p) {
            warps.push_back(p);
            return warpWorks;
        };
    }

    static std::string rect(const QRectF& r)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    }
    void record(std::string line) { outcomes.push_back(std::move(line)); }

    void drag(QPointF from, QPointF to)
    {
        model.pointerMoved(from);
        model.press(from);
        model.pointerMoved(to);
        model.release(to);
    }

    SelectionOverlayModel model;
    std::vector<std::string> outcomes;
    std::vector<QPointF> warps;
    bool warpWorks = true;
};

WindowTarget window(std::uint32_t id)
{
    WindowTarget target;
    target.windowID = id;
    return target;
}

} // namespace

TEST_F(OverlayModel, AreaDragSelectsOnlyFromTwoByTwoPixels)
{
    drag({100, 100}, {100, 100}); // a click
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(model.selection());

    drag({100, 100}, {100.5, 125}); // 1 × 50 pixels
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(model.selection());
    EXPECT_FALSE(model.isDragging());

    drag({100, 100}, {101, 101}); // 2 × 2 pixels
    EXPECT_EQ(outcomes, std::vector<std::string>{"select 100,100 1x1"});
}

TEST_F(OverlayModel, DragIsClampedAndFollowsTheConstraint)
{
    model.setConstraint(SelectionConstraint::aspect(16, 9));
    model.pointerMoved({100, 100});
    model.press({100, 100});
    model.pointerMoved({260, 110});
    EXPECT_EQ(*model.selection(), QRectF(100, 100, 160, 90));
    // The pointer left the view during the drag: the cursor stays, clamped.
    model.pointerMoved({-50, 2000});
    model.pointerExited();
    EXPECT_EQ(*model.cursor(), QPointF(0, 900));
    EXPECT_TRUE(model.isDragging());
    model.release({-50, 2000});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], "select 0,100 100x56.25");
}

TEST_F(OverlayModel, FixedSizeSelectsOnPress)
{
    model.setConstraint(SelectionConstraint::fixed(1920, 1080));
    model.pointerMoved({720, 450});
    model.press({720, 450});
    model.release({730, 460});
    EXPECT_EQ(outcomes, std::vector<std::string>{"select 240,180 960x540"});
    EXPECT_FALSE(model.isDragging());
}

TEST_F(OverlayModel, KeysByModeAndState)
{
    struct Case {
        const char* name;
        SelectionMode mode;
        bool dragging;
        OverlayKey key;
        bool handled;
        std::vector<std::string> outcomes;
    };
    const Case cases[] = {
        {"F selects the whole display", SelectionMode::area, false, OverlayKey::f, true, {"select 0,0 1440x900"}},
        {"F during a drag", SelectionMode::area, true, OverlayKey::f, false, {}},
        {"F in window mode", SelectionMode::window, false, OverlayKey::f, false, {}},
        {"Space toggles", SelectionMode::area, false, OverlayKey::space, true, {"toggle"}},
        {"Space toggles back", SelectionMode::window, false, OverlayKey::space, true, {"toggle"}},
        {"Space during a drag", SelectionMode::area, true, OverlayKey::space, false, {}},
        {"Space in color mode", SelectionMode::color, false, OverlayKey::space, false, {}},
        {"Space in measure mode", SelectionMode::measure, false, OverlayKey::space, false, {}},
        {"Return picks the cursor's pixel", SelectionMode::color, false, OverlayKey::returnKey, true, {"pixel 20,20"}},
        {"Return in area mode", SelectionMode::area, false, OverlayKey::returnKey, false, {}},
        {"Return in window mode", SelectionMode::window, false, OverlayKey::returnKey, false, {}},
        {"U in area mode", SelectionMode::area, false, OverlayKey::u, false, {}},
        {"Esc while dragging", SelectionMode::area, true, OverlayKey::escape, true, {"cancel"}},
        {"Esc in measure mode", SelectionMode::measure, false, OverlayKey::escape, true, {"cancel"}},
        {"another key", SelectionMode::area, false, OverlayKey::other, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setMode(c.mode);
        model.clearSelection();
        model.pointerMoved({10, 10});
        if (c.dragging)
            model.press({10, 10});
        outcomes.clear();
        EXPECT_EQ(model.keyDown(c.key, false), c.handled);
        EXPECT_EQ(outcomes, c.outcomes);
        model.release({10, 10});
    }
}

TEST_F(OverlayModel, ReturnInColorModeNeedsACursor)
{
    model.setMode(SelectionMode::color);
    EXPECT_TRUE(model.keyDown(OverlayKey::returnKey, false));
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(OverlayModel, UTogglesTheMeasuringUnit)
{
    model.setMode(SelectionMode::measure);
    EXPECT_TRUE(model.keyDown(OverlayKey::u, false));
    EXPECT_TRUE(model.measuresInPixels());
    EXPECT_TRUE(model.keyDown(OverlayKey::u, false));
    EXPECT_FALSE(model.measuresInPixels());
}

TEST_F(OverlayModel, ArrowsMoveTheRealPointerAndTheCursor)
{
    model.pointerMoved({100, 100});
    EXPECT_TRUE(model.keyDown(OverlayKey::right, true));
    EXPECT_TRUE(model.keyDown(OverlayKey::down, false));
    EXPECT_TRUE(model.keyDown(OverlayKey::left, false));
    EXPECT_TRUE(model.keyDown(OverlayKey::up, true));
    const std::vector<QPointF> expected{{110, 100}, {110, 101}, {109, 101}, {109, 91}};
    EXPECT_EQ(warps, expected);
    EXPECT_EQ(*model.cursor(), QPointF(109, 91));

    // At the right edge the cursor stays on maxX, whose pixel is the last.
    model.pointerMoved({1435, 91});
    model.keyDown(OverlayKey::right, true);
    EXPECT_EQ(*model.cursor(), QPointF(1440, 91));
    EXPECT_EQ(model.pixelUnder(*model.cursor()).x(), 2879);

    // A drag follows the nudged cursor.
    model.pointerMoved({100, 100});
    model.press({100, 100});
    model.keyDown(OverlayKey::right, true);
    model.keyDown(OverlayKey::down, true);
    EXPECT_EQ(*model.selection(), QRectF(100, 100, 10, 10));
}

TEST_F(OverlayModel, NudgingDoesNothingWithoutCursorOrPointer)
{
    model.keyDown(OverlayKey::right, false);
    EXPECT_TRUE(warps.empty());

    model.pointerMoved({100, 100});
    warpWorks = false;
    model.keyDown(OverlayKey::right, false);
    EXPECT_EQ(*model.cursor(), QPointF(100, 100));
}

TEST_F(OverlayModel, WindowModePicksTheFrontmostHit)
{
    model.setMode(SelectionMode::window);
    model.setWindowTargets({{window(1), QRectF(100, 100, 200, 200)}, {window(2), QRectF(0, 0, 400, 400)}});
    model.press({150, 150});
    model.release({150, 150});
    model.release({350, 350});
    model.release({300, 150}); // the right edge is outside window 1
    model.release({1000, 800}); // over no window: the selection goes on
    EXPECT_EQ(outcomes, (std::vector<std::string>{"window 1", "window 2", "window 2"}));
    EXPECT_FALSE(model.isDragging());
}

TEST_F(OverlayModel, ColorModePicksOnRelease)
{
    model.setMode(SelectionMode::color);
    model.press({10.6, 20.2});
    EXPECT_TRUE(outcomes.empty());
    model.release({10.6, 20.2});
    model.release({5000, -3});
    EXPECT_EQ(outcomes, (std::vector<std::string>{"pixel 21,40", "pixel 2879,0"}));
}

TEST_F(OverlayModel, MeasureModeKeepsOnlyABoxOfTwoByTwoPixels)
{
    model.setMode(SelectionMode::measure);
    drag({100, 100}, {100.5, 130});
    EXPECT_FALSE(model.selection());
    drag({100, 100}, {120, 115});
    EXPECT_EQ(*model.selection(), QRectF(100, 100, 20, 15));
    model.pointerMoved({500, 500}); // a kept box stays while the pointer moves
    EXPECT_EQ(*model.selection(), QRectF(100, 100, 20, 15));
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(OverlayModel, PointerLeavingAndRightClick)
{
    model.pointerEntered({50, 60});
    EXPECT_EQ(outcomes, std::vector<std::string>{"entered"});
    EXPECT_EQ(*model.cursor(), QPointF(50, 60));
    model.pointerExited();
    EXPECT_FALSE(model.cursor());

    model.pointerMoved({50, 60});
    model.press({50, 60});
    model.rightPress();
    model.setMode(SelectionMode::color);
    model.rightPress();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"entered", "cancel", "cancel"}));
}

TEST_F(OverlayModel, ModeChangeDropsDragAndSelection)
{
    model.setMode(SelectionMode::measure);
    drag({100, 100}, {200, 200});
    model.setMode(SelectionMode::measure);
    EXPECT_TRUE(model.selection());
    model.press({300, 300});
    model.setMode(SelectionMode::area);
    EXPECT_FALSE(model.selection());
    EXPECT_FALSE(model.isDragging());
}

TEST_F(OverlayModel, PixelConversions)
{
    // Halves go away from zero; edges beyond the image are clamped.
    EXPECT_EQ(model.pixelRect(QRectF(10.3, 20.25, 100, 50)), QRect(21, 41, 200, 100));
    EXPECT_EQ(model.pixelRect(QRectF(-10, 890, 2000, 100)), QRect(0, 1780, 2880, 20));
    EXPECT_EQ(model.pixelUnder({0, 0}), QPoint(0, 0));
    EXPECT_EQ(model.pixelUnder({1440, 900}), QPoint(2879, 1799));
    EXPECT_EQ(model.pixelUnder({0.49, 0.51}), QPoint(0, 1));

    SelectionOverlayModel empty(QSize(100, 100), QSizeF(0, 0));
    EXPECT_EQ(empty.pixelRect(QRectF(0, 0, 50, 50)), QRect(0, 0, 0, 0));
    EXPECT_EQ(empty.pixelUnder({20, 20}), QPoint(0, 0));
    std::vector<std::string> selected;
    empty.onSelect = [&](const QRectF& r) { selected.push_back(rect(r)); };
    empty.keyDown(OverlayKey::f, false);
    EXPECT_EQ(selected, std::vector<std::string>{"0,0 0x0"});
}
