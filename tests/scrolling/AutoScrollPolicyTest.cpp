// SPDX-License-Identifier: GPL-3.0-or-later
// The decisions of automatic scrolling and the events a scroll becomes.
#include "scrolling/AutoScrollPolicy.h"
#include "scrolling/ScrollEvents.h"

#include "support/LogCapture.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

using AddResult = ScrollStitcher::AddResult;
using Action = AutoScrollPolicy::Action;

// Feeds made-up frame results to the scrolling decisions and compares each returned action, then
// checks how an amount of points is cut into events and how those events become wheel clicks. The
// policy holds the step size and the two counters; the scroller adds the choice among four
// strategies, and both keep state between calls, so the order of the calls in a test is part of
// what it checks. No screen or real pointer is involved: the frame results are these constants,
// and clicks and waits land in recorders.
const AddResult appended = AddResult::appended(100);
const AddResult unchanged = AddResult::unchanged();
const AddResult noMatch = AddResult::noMatch();
const AddResult first = AddResult::first();

std::vector<int> deltas(const std::vector<ScrollEvent>& events)
{
    std::vector<int> result;
    for (const ScrollEvent& event : events)
        result.push_back(event.delta);
    return result;
}

// Adds up magnitudes, so clicks in opposite directions would not cancel out and hide each other.
int clicks(const std::vector<ScrollEvent>& events)
{
    int total = 0;
    for (const ScrollEvent& event : events)
        total += std::abs(event.click());
    return total;
}

// Records the clicks a scroll makes and the waits between them.
class RecordingPointer : public input::PointerInput {
public:
    // Claims that input can be synthesized, so posting has a usable pointer; location and warp are
    // inert because the checks read nothing but the clicks.
    bool canSynthesize() override { return true; }
    QPointF location() override { return {}; }
    void warp(QPointF) override {}
    void wheelClick(input::WheelDirection direction) override
    {
        log.push_back(direction == input::WheelDirection::down ? QStringLiteral("down") : QStringLiteral("up"));
    }
    // In the order made. A test that posts more than once clears it in between, or the earlier
    // clicks would be compared too.
    QStringList log;
};

} // namespace

TEST(AutoScrollPolicy, TheFirstStepIsFourTenthsOfTheRegionAtLeastThirtyPoints)
{
    // The cases sit on both sides of the floor: 74.9 × 0.4 is 29.96 and is raised to 30, 75 × 0.4
    // is exactly 30, and 100 gives 40.
    for (const auto& [height, points] : std::vector<std::pair<double, int>>{
             {10, 30}, {74, 30}, {74.9, 30}, {75, 30}, {100, 40}, {700, 280}, {1000, 400}})
        EXPECT_EQ(AutoScrollPolicy::initialPoints(height), points) << height;
}

TEST(AutoScrollPolicy, LosingTrackBacksOffAndHalvesTheStepFourTimesThenFinishes)
{
    // The initialisers are the step in points and the two counters. Each lost track scrolls back
    // by the step as it was before the call and halves it afterwards, with a floor of 30: 100 goes
    // back 100 and leaves 50, 50 leaves 30 rather than 25, and 30 stays. The fifth lost track in a
    // row finishes.
    AutoScrollPolicy policy{100, 0, 0};
    EXPECT_EQ(policy.next(noMatch), Action::scroll(-100));
    EXPECT_EQ(policy.points, 50);
    EXPECT_EQ(policy.next(noMatch), Action::scroll(-50));
    EXPECT_EQ(policy.points, 30);
    EXPECT_EQ(policy.next(noMatch), Action::scroll(-30));
    EXPECT_EQ(policy.points, 30);
    EXPECT_EQ(policy.next(noMatch), Action::scroll(-30));
    EXPECT_EQ(policy.next(noMatch), Action::finish());

    // The end: the third unchanged frame since the last append; a lost track
    // in between resets nothing.
    AutoScrollPolicy end{40, 0, 0};
    // Unchanged frame one repeats the 40. The lost track goes back 40 and cuts the step to 30,
    // which is why the second unchanged frame scrolls 30; the third finishes.
    EXPECT_EQ(end.next(unchanged), Action::scroll(40));
    EXPECT_EQ(end.next(noMatch), Action::scroll(-40));
    EXPECT_EQ(end.next(unchanged), Action::scroll(30));
    EXPECT_EQ(end.next(unchanged), Action::finish());
    // Starts one result short of finishing on either counter, so the append has to clear both.
    AutoScrollPolicy reset{40, 2, 4};
    EXPECT_EQ(reset.next(appended), Action::scroll(40));
    EXPECT_EQ(reset.unchangedCount, 0);
    EXPECT_EQ(reset.noMatchCount, 0);
}

TEST(AutoScroller, ContentThatNeverMovesTriesFourStrategiesThenKeepsWhatItHas)
{
    test::LogCapture log;
    AutoScroller scroller(700);
    EXPECT_EQ(scroller.step(first, false, {}), Action::scroll(280));
    // Each strategy gets two unchanged frames: the first repeats the step, the second moves on to
    // the next strategy, or finishes after the fourth. That makes eight unchanged frames in all,
    // with the step staying at 280.
    for (int strategy = 0; strategy < 4; ++strategy) {
        EXPECT_EQ(scroller.strategyIndex(), strategy);
        EXPECT_EQ(scroller.step(unchanged, false, {}), Action::scroll(280));
        const Action next = scroller.step(unchanged, false, {});
        EXPECT_EQ(next, strategy < 3 ? Action::scroll(280) : Action::finish()) << strategy;
    }
    EXPECT_EQ(scroller.strategyIndex(), 3);
    // One line for each strategy tried, in the order of their indexes, and one for giving up.
    EXPECT_EQ(log.lines(QStringLiteral("local.stillwick.Stillwick.ScrollingCapture")),
              (QStringList{QStringLiteral("Trying trackpad events, direction +"),
                           QStringLiteral("Trying trackpad events, direction -"),
                           QStringLiteral("Trying wheel events, direction +"),
                           QStringLiteral("Trying wheel events, direction -"),
                           QStringLiteral("No scrolling strategy moved "
                                          "the page; keeping what was captured")}));
}

TEST(AutoScroller, TheStrategyThatMovesTheContentIsKeptAndSetsTheSettleTime)
{
    AutoScroller scroller(100);
    scroller.step(first, false, {});
    // Two unchanged frames use up a strategy, so six of them leave the scroller on the last one,
    // wheel events in direction -1.
    for (int i = 0; i < 6; ++i)
        scroller.step(unchanged, false, {});
    ASSERT_EQ(scroller.strategyIndex(), 3);
    EXPECT_EQ(scroller.settleTime(), 600ms);
    // The first append confirms the current strategy. Unchanged frames after it no longer switch
    // strategies but count towards the end.
    EXPECT_EQ(scroller.step(appended, false, {}), Action::scroll(40));
    EXPECT_TRUE(scroller.strategyConfirmed());
    EXPECT_EQ(scroller.strategy().style, ScrollEventStyle::wheel);
    EXPECT_EQ(scroller.strategy().direction, -1);
    EXPECT_EQ(scroller.settleTime(), 600ms);
    // From now on the policy alone decides: three unchanged frames end it.
    EXPECT_EQ(scroller.step(unchanged, false, {}), Action::scroll(40));
    EXPECT_EQ(scroller.step(unchanged, false, {}), Action::scroll(40));
    EXPECT_EQ(scroller.step(unchanged, false, {}), Action::finish());
    EXPECT_EQ(scroller.strategyIndex(), 3);

    // The settle time is 600 ms while no strategy is confirmed. A confirmed trackpad strategy
    // shortens it to 450 ms, while the wheel strategy above stays at 600 ms.
    AutoScroller trackpad(100);
    trackpad.step(first, false, {});
    EXPECT_EQ(trackpad.settleTime(), 600ms);
    trackpad.step(appended, false, {});
    EXPECT_EQ(trackpad.settleTime(), 450ms);
}

TEST(AutoScroller, AnUnchangedFrameAfterABackOffDoesNotCountAgainstTheStrategy)
{
    AutoScroller scroller(100);
    scroller.step(first, false, {});
    // Goes back by the full 40 and leaves a step of 30, the floor, since half of 40 is 20.
    EXPECT_EQ(scroller.step(noMatch, false, {}), Action::scroll(-40));
    // The true flag marks this frame as following the back-off, so it is not counted. The next two
    // are counted, and the second of them switches strategy and returns the step to 40.
    EXPECT_EQ(scroller.step(unchanged, true, {}), Action::scroll(30));
    EXPECT_EQ(scroller.step(unchanged, false, {}), Action::scroll(30));
    EXPECT_EQ(scroller.strategyIndex(), 0);
    EXPECT_EQ(scroller.step(unchanged, false, {}), Action::scroll(40)); // the next strategy, fresh
    EXPECT_EQ(scroller.strategyIndex(), 1);
}

TEST(AutoScroller, ElevenInnerScrollsInARowFinishAndAnAppendBetweenResets)
{
    std::vector<RowRange> retargeted;
    // Collects the rows handed over with each inner scroll, so the test can count the calls as
    // well as the actions.
    auto retarget = [&](RowRange rows) { retargeted.push_back(rows); };
    const AddResult inner = AddResult::innerScroll(RowRange{100, 180});
    AutoScroller scroller(700);
    scroller.step(first, false, retarget);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(scroller.step(inner, false, retarget), Action::scroll(280));
    EXPECT_EQ(retargeted.size(), 10u);
    EXPECT_EQ(retargeted.back(), (RowRange{100, 180}));
    // Ten inner scrolls have already passed; without the reset by this append, the next one would
    // finish.
    scroller.step(appended, false, retarget);
    for (int i = 0; i < 10; ++i)
        scroller.step(inner, false, retarget);
    // The eleventh in a row finishes without retargeting, which is why the total stays at 20.
    EXPECT_EQ(scroller.step(inner, false, retarget), Action::finish());
    EXPECT_EQ(retargeted.size(), 20u);
}

// --- Scroll events ------------------------------------------------------------------------------

TEST(ScrollEvents, TrackpadGesturesCarryAboutTwentyPointsAnEvent)
{
    struct Case {
        int amount;
        int direction;
        std::vector<int> deltas; // the moving events; an ended event follows
    };
    // The number of moving events is the amount divided by 20, rounded down, but at least one.
    // Each carries an equal whole share and the last also takes the remainder: 45 makes two events
    // of 22 and 23. Direction 1 gives negative deltas.
    std::vector<Case> cases{
        {15, 1, {-15}},     {19, 1, {-19}}, {20, 1, {-20}}, {40, 1, {-20, -20}}, {100, 1, {-20, -20, -20, -20, -20}},
        {45, -1, {22, 23}}, {0, 1, {0}},
    };
    // 239 makes 11 events: ten of 21 are 210, and the last carries 29. 240 divides evenly into 12,
    // and 250 leaves 30 for the last of its 12.
    Case c239{239, 1, std::vector<int>(10, -21)};
    c239.deltas.push_back(-29);
    Case c240{240, 1, std::vector<int>(12, -20)};
    Case c250{250, 1, std::vector<int>(11, -20)};
    c250.deltas.push_back(-30);
    cases.insert(cases.end(), {c239, c240, c250});
    for (const Case& c : cases) {
        const std::vector<ScrollEvent> events = scrollEvents(c.amount, ScrollEventStyle::trackpad, c.direction);
        std::vector<int> expected = c.deltas;
        expected.push_back(0);
        EXPECT_EQ(deltas(events), expected) << c.amount;
        EXPECT_EQ(events.front().phase, ScrollEvent::Phase::began);
        EXPECT_EQ(events.back().phase, ScrollEvent::Phase::ended);
        EXPECT_EQ(events.back().waitAfter, 0ms);
        // Skips the first and last events. With a single moving event there is nothing in between,
        // and the gesture goes straight from began to ended.
        for (std::size_t i = 1; i + 1 < events.size(); ++i)
            EXPECT_EQ(events[i].phase, ScrollEvent::Phase::changed);
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
            EXPECT_EQ(events[i].waitAfter, 8ms);
        // A moving event is one click whatever its size, so 15 points and 29 points click alike;
        // the zero event and the ended event do not click.
        EXPECT_EQ(clicks(events), c.amount == 0 ? 0 : int(c.deltas.size())) << c.amount;
    }
}

TEST(ScrollEvents, WheelScrollsAreOneLineAStepAtMostForty)
{
    // One step for every full 40 points, at least 1 and at most 40: 100 gives 2, 1599 gives 39,
    // and 5000 is capped at 40. Even an amount of 0 makes one step, with the opposite sign to a
    // positive amount.
    for (const auto& [amount, count] :
         std::vector<std::pair<int, int>>{{0, 1}, {39, 1}, {40, 1}, {100, 2}, {1599, 39}, {1600, 40}, {5000, 40}}) {
        const std::vector<ScrollEvent> events = scrollEvents(amount, ScrollEventStyle::wheel, 1);
        EXPECT_EQ(int(events.size()), count) << amount;
        for (const ScrollEvent& event : events) {
            EXPECT_EQ(event.delta, amount > 0 ? -1 : 1) << amount;
            EXPECT_EQ(event.waitAfter, 15ms);
            EXPECT_EQ(event.click(), amount > 0 ? 1 : -1);
        }
    }
    EXPECT_EQ(deltas(scrollEvents(100, ScrollEventStyle::wheel, -1)), (std::vector<int>{1, 1}));
}

TEST(ScrollEvents, PostingMakesOneClickAnEventPacedAsTheStyleWants)
{
    RecordingPointer pointer;
    std::vector<std::chrono::milliseconds> waits;
    // Records the wait and returns at once, so the test takes no real time. The closure refers to
    // the local list, which is declared first and outlives it.
    ScrollSleep sleep = [&waits](std::chrono::milliseconds duration) -> QCoro::Task<void> {
        waits.push_back(duration);
        co_return;
    };
    // The result is the signed number of clicks, positive for down. The gesture has six events,
    // but the ended one adds neither a click nor a wait, which leaves five of each.
    EXPECT_EQ(QCoro::waitFor(postScrollEvents(pointer, sleep, 100, ScrollEventStyle::trackpad, 1)), 5);
    EXPECT_EQ(pointer.log, QStringList(5, QStringLiteral("down")));
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(5, 8ms));

    pointer.log.clear();
    waits.clear();
    // A zero amount still posts its single wheel step, upwards, hence -1.
    EXPECT_EQ(QCoro::waitFor(postScrollEvents(pointer, sleep, 0, ScrollEventStyle::wheel, 1)), -1);
    EXPECT_EQ(pointer.log, QStringList{QStringLiteral("up")});
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{15ms});

    pointer.log.clear();
    EXPECT_EQ(QCoro::waitFor(postScrollEvents(pointer, sleep, 80, ScrollEventStyle::wheel, -1)), -2);
    EXPECT_EQ(pointer.log, QStringList(2, QStringLiteral("up")));
}
