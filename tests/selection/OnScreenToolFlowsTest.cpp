// SPDX-License-Identifier: GPL-3.0-or-later
// The colour pick, measuring and all-in-one flows against services that
// write down what they were asked: what is copied, shown, kept and run.
#include "selection/AllInOneFlow.h"
#include "selection/ColorPickFlow.h"
#include "selection/MeasureFlow.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "selection/ColorInspectorController.h"
#include "selection/ColorInspectorView.h"

#include "support/Await.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace stillwick;

namespace {

// Each channel is a byte over 255, so this is #1A2B3C. The tests compare the inspector's text
// colour with this same constant.
const SRGBColor kNavy{0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0};

// A test sets the plain fields first, runs a flow, then reads what was written down. Copied texts
// and toasts go to their own lists, and beginCapture, endCapture and frozenScreens leave no entry
// in events, so the exact event lists below don't mention them.
class ScriptedServices : public OnScreenToolServices {
public:
    bool beginCapture() override
    {
        // A refusal leaves the flag as it was, so a flow that was refused must not call
        // endCapture: that would clear a flag held by another capture. A running recording is no
        // reason to refuse here; only isBusy counts it.
        if (capturing || !access)
            return false;
        capturing = true;
        return true;
    }
    void endCapture() override { capturing = false; }
    bool isBusy() const override { return capturing || recording; }
    bool checkScreenAccess() override
    {
        events.push_back("access checked");
        return access;
    }
    std::function<void()> noteFrontmostApplication() override
    {
        // The entry is written when the returned function runs, not when the application is noted,
        // so its place in events is the moment the keyboard is given back.
        return [this] { events.push_back("keyboard back"); };
    }
    QCoro::Task<FrozenScreens> frozenScreens() override
    {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // comes out where the task is awaited, not at the call.
        if (freezeFails)
            throw std::runtime_error("no displays");
        FrozenScreens screens;
        screens.snapshots.push_back(DisplaySnapshot{7, QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 100), QImage(), 1});
        // One window is always frozen. A later "with 0 windows" therefore shows that the flow
        // emptied the list before it asked for a selection.
        screens.windows.push_back(WindowTarget{});
        co_return screens;
    }
    void reportFailure(std::exception_ptr error) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            events.push_back(std::string("failure: ") + e.what());
        }
    }
    QCoro::Task<std::optional<CaptureSelection>> select(FrozenScreens screens, SelectionMode mode) override
    {
        events.push_back("select mode " + std::to_string(int(mode)) + " with " + std::to_string(screens.windows.size())
                         + " windows" + (capturing ? " while capturing" : ""));
        // An empty queue plays a user who cancels. Otherwise each call uses up one entry, so a
        // test queues one selection for each pick it expects to succeed.
        std::optional<CaptureSelection> next = selections.empty() ? std::nullopt : selections.front();
        if (!selections.empty())
            selections.pop_front();
        co_return next;
    }
    QCoro::Task<AreaSelector::AllInOneResult> selectAllInOne(FrozenScreens screens) override
    {
        events.push_back("all-in-one on " + std::to_string(screens.snapshots.size()) + " displays");
        // Unlike the queued selections this result is not used up; it answers every call until a
        // test changes it.
        co_return allInOneResult;
    }
    void copyText(const QString& text) override { copied.push_back(text); }
    void showToast(const QString& title, const QString& symbol) override
    {
        toasts.push_back(title + QStringLiteral(" [") + symbol + QStringLiteral("]"));
    }
    void setPreselection(std::optional<std::pair<FrozenScreens, CaptureSelection>> preselection) override
    {
        // Clearing the area only drops the flag and writes no event. The number in the event comes
        // from the first frozen snapshot, not from the selected area.
        preselected = preselection.has_value();
        if (preselection)
            events.push_back("preselected on display " + std::to_string(preselection->first.snapshots.at(0).displayID));
    }
    QCoro::Task<void> runAllInOneAction(AllInOneAction action) override
    {
        // The suffix is decided when the command starts, so it appears only if the area was set
        // before the run and not yet cleared.
        events.push_back("run " + rawValue(action).toStdString() + (preselected ? " with the area" : ""));
        co_return;
    }

    bool capturing = false;
    bool recording = false;
    bool access = true;
    bool freezeFails = false;
    bool preselected = false;
    std::deque<std::optional<CaptureSelection>> selections;
    AreaSelector::AllInOneResult allInOneResult;
    std::vector<std::string> events;
    std::vector<QString> copied;
    std::vector<QString> toasts;
};

// Members are built in the order they are declared and destroyed in reverse. The folder must come
// before the defaults stored in it, and the defaults and services before the inspector and flows
// that are handed them.
class OnScreenToolFlows : public testing::Test {
protected:
    OnScreenToolFlows()
        : defaults(folder.filePath(QStringLiteral("defaults.json"))),
          inspector(defaults),
          colorPick(std::make_unique<ColorPickFlow>(services, defaults, inspector)),
          measure(services),
          allInOne(services)
    {
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    ScriptedServices services;
    ColorInspectorController inspector;
    // Held by pointer so that a test can end this flow while the inspector lives on.
    std::unique_ptr<ColorPickFlow> colorPick;
    MeasureFlow measure;
    AllInOneFlow allInOne;
};

} // namespace

TEST_F(OnScreenToolFlows, APickIsCopiedInTheChosenFormatAndInspected)
{
    defaults.setString(SettingsKey::colorCopyFormat, QStringLiteral("oklch"));
    services.selections.push_back(CaptureSelection::color(kNavy));
    test::await(colorPick->pickAndCopyColor());

    EXPECT_EQ(services.copied, std::vector<QString>{QStringLiteral("oklch(28.3% 0.039 249.3)")});
    // The keyboard goes back only after the selection has ended. An access check would show up
    // here as an event of its own, and there is none.
    EXPECT_EQ(services.events,
              (std::vector<std::string>{"select mode 2 with 0 windows while capturing", "keyboard back"}));
    EXPECT_FALSE(services.capturing);
    EXPECT_EQ(inspector.model().text(), kNavy);
    ASSERT_TRUE(inspector.panel());
    EXPECT_TRUE(inspector.panel()->isVisible());

    // A text that is not exactly a format's name copies hex.
    defaults.setString(SettingsKey::colorCopyFormat, QStringLiteral("OKLCH"));
    services.selections.push_back(CaptureSelection::color(SRGBColor{1, 0, 0}));
    test::await(colorPick->pickAndCopyColor());
    EXPECT_EQ(services.copied.back(), QStringLiteral("#FF0000"));
}

TEST_F(OnScreenToolFlows, CancellingOrBeingBusyPicksNothing)
{
    test::await(colorPick->pickAndCopyColor()); // cancelled: no selection
    EXPECT_TRUE(services.copied.empty());
    EXPECT_FALSE(inspector.panel()) << "nothing to inspect";
    EXPECT_FALSE(services.capturing);

    services.capturing = true;
    EXPECT_FALSE(test::await(colorPick->pickColor()));
    EXPECT_TRUE(services.capturing) << "another capture's flag is left alone";
    services.capturing = false;
    services.access = false;
    EXPECT_FALSE(test::await(colorPick->pickColor()));
    // The two are the selection and "keyboard back" of the first call; the two refused picks added
    // nothing.
    EXPECT_EQ(services.events.size(), 2u) << "only the cancelled pick reached the selector";

    services.access = true;
    services.freezeFails = true;
    // Here beginCapture has succeeded before the freeze throws, so the flow itself has to release
    // the flag on this path.
    EXPECT_FALSE(test::await(colorPick->pickColor()));
    EXPECT_EQ(services.events.back(), "failure: no displays");
    EXPECT_FALSE(services.capturing);
}

TEST_F(OnScreenToolFlows, TheInspectorComparesThroughAFreshPickWhileTheFlowExists)
{
    services.selections.push_back(CaptureSelection::color(kNavy));
    test::await(colorPick->pickAndCopyColor());
    // Queued before the click, because the click starts the pick that takes it.
    services.selections.push_back(CaptureSelection::color(SRGBColor{1, 1, 1}));
    inspector.view()->compareButton()->click();
    // A click returns no task to await, so the test polls the model until the colour arrives.
    ASSERT_TRUE(test::waitUntil([&] { return inspector.model().background().has_value(); }));
    EXPECT_EQ(*inspector.model().background(), (SRGBColor{1, 1, 1}));
    EXPECT_EQ(inspector.model().text(), kNavy);
    EXPECT_EQ(services.copied.size(), 1u) << "the background is not copied";
    EXPECT_TRUE(test::waitUntil([&] { return inspector.panel()->isVisible(); }));

    // Once the flow is gone the eyedropper picks nothing, and the panel
    // comes back as it was.
    colorPick.reset();
    const size_t selects = services.events.size();
    inspector.view()->eyedropperButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return inspector.panel()->isVisible(); }));
    EXPECT_EQ(services.events.size(), selects);
    EXPECT_EQ(*inspector.model().background(), (SRGBColor{1, 1, 1}));
}

TEST_F(OnScreenToolFlows, AMeasurementIsCopiedAndToldAndACancelLeavesNothing)
{
    services.selections.push_back(CaptureSelection::measurement(QStringLiteral("40 × 30 pt")));
    test::await(measure.measure());
    EXPECT_EQ(services.copied, std::vector<QString>{QStringLiteral("40 × 30 pt")});
    EXPECT_EQ(services.toasts, std::vector<QString>{QStringLiteral("Copied 40 × 30 pt [ruler]")});
    EXPECT_EQ(services.events.front(), "select mode 3 with 0 windows while capturing");
    EXPECT_FALSE(services.capturing);

    // The queue is empty now, so this run is cancelled and both counts stay at one.
    test::await(measure.measure());
    EXPECT_EQ(services.copied.size(), 1u);
    EXPECT_EQ(services.toasts.size(), 1u);
    EXPECT_FALSE(services.capturing);
}

TEST_F(OnScreenToolFlows, AllInOneHandsItsAreaToTheChosenCommand)
{
    const AreaSelection area{DisplaySnapshot{7, {}, {}, QImage(), 1}, QRect(10, 10, 50, 40)};
    services.allInOneResult = {CaptureSelection::area(area), AllInOneAction::timer};
    test::await(allInOne.allInOne());
    // The order matters: the area is handed over before the command runs, or the last entry would
    // lack "with the area".
    EXPECT_EQ(services.events,
              (std::vector<std::string>{"access checked", "all-in-one on 1 displays", "preselected on display 7",
                                        "run timer with the area"}));
    EXPECT_FALSE(services.capturing) << "the started command holds the flag itself";

    // A recording does not leave the area for the next command.
    services.events.clear();
    services.allInOneResult.action = AllInOneAction::record;
    test::await(allInOne.allInOne());
    // The suffix shows that the area was still set when the recording started; the cleared flag
    // below shows that it was dropped afterwards.
    EXPECT_EQ(services.events.back(), "run record with the area");
    EXPECT_FALSE(services.preselected);

    // Esc keeps nothing and runs nothing.
    services.events.clear();
    services.preselected = false;
    // The result still names an action, so it is the missing selection that must stop the flow.
    services.allInOneResult = {std::nullopt, AllInOneAction::text};
    test::await(allInOne.allInOne());
    EXPECT_EQ(services.events, (std::vector<std::string>{"access checked", "all-in-one on 1 displays"}));

    // While a recording runs nothing happens at all.
    services.events.clear();
    // beginCapture would accept this state, so the flow has to stop on isBusy, and before the
    // access check, to leave events empty.
    services.recording = true;
    test::await(allInOne.allInOne());
    EXPECT_TRUE(services.events.empty());
}
