// SPDX-License-Identifier: GPL-3.0-or-later
// Swiping a card away: 60 points of mostly horizontal scrolling in one
// gesture, where a pause ends a gesture as X11 reports no phases.
#include "quickaccess/SwipeTracker.h"
#include "quickaccess/SwipeHostingView.h"

#include <QApplication>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

using namespace stillwick;
using Phase = SwipeTracker::Phase;

namespace {

// A row of the table is a Gesture whose Scroll events go to one tracker in order. The answer to
// each event has to match swipes at the same index, and what the tracker still holds after the
// last one has to match travelAfter.
struct Scroll {
    qreal dx;
    qreal dy;
    quint64 at; // milliseconds
    Phase phase = Phase::none;
};

struct Gesture {
    const char* what;
    std::vector<Scroll> events;
    // Which events complete a swipe.
    std::vector<bool> swipes;
    qreal travelAfter;
};

} // namespace

TEST(SwipeTracker, SixtyPointsOfOneGestureSwipeInEitherDirection)
{
    // Direction counts: 40 - 40 + 50 leaves 50, so no swipe. An event whose vertical part equals
    // its horizontal one, as in {40, -40}, adds nothing. The pause is measured from the previous
    // event: at 151 the travel restarts with 29, and 300 is only 149 ms later, so 29 + 30 gives
    // 59. An ending event is added before the travel is cleared, which is why 50 + 10 still
    // swipes.
    const Gesture gestures[] = {
        {"59 points do nothing", {{59, 0, 0}}, {false}, 59},
        {"60 points swipe", {{60, 0, 0}}, {true}, 0},
        {"60 points to the left swipe", {{-60, 0, 0}}, {true}, 0},
        {"steps add up within a gesture", {{20, 0, 0}, {20, 1, 40}, {20, -2, 80}}, {false, false, true}, 0},
        {"one swipe per 60 points", {{30, 0, 0}, {30, 0, 10}, {30, 0, 20}}, {false, true, false}, 30},
        {"back and forth cancel out", {{40, 0, 0}, {-40, 0, 30}, {50, 0, 60}}, {false, false, false}, 50},
        {"mostly vertical scrolling never counts",
         {{40, 50, 0}, {40, 41, 20}, {40, -40, 40}},
         {false, false, false},
         0},
        {"a pause over 150 ms starts afresh", {{30, 0, 0}, {29, 0, 151}, {30, 0, 300}}, {false, false, false}, 59},
        {"150 ms are still one gesture", {{30, 0, 0}, {30, 0, 150}}, {false, true}, 0},
        {"a phase that begins starts afresh", {{40, 0, 0}, {40, 0, 10, Phase::began}}, {false, false}, 40},
        {"a phase that ends forgets the travel",
         {{40, 0, 0, Phase::began}, {10, 0, 10, Phase::ended}, {40, 0, 20}},
         {false, false, false},
         40},
        {"an ending event still swipes", {{50, 0, 0}, {10, 0, 10, Phase::ended}}, {false, true}, 0},
        {"a clock that goes back starts afresh", {{50, 0, 1000}, {50, 0, 10}}, {false, false}, 50},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.what);
        // The tracker carries travel and time from call to call, so a shared one would leak one
        // row into the next.
        SwipeTracker tracker;
        std::vector<bool> swipes;
        for (const Scroll& scroll : gesture.events)
            swipes.push_back(tracker.track(scroll.dx, scroll.dy, scroll.at, scroll.phase));
        EXPECT_EQ(swipes, gesture.swipes);
        EXPECT_EQ(tracker.travel, gesture.travelAfter);
    }
}

TEST(SwipeHostingView, ThreeSidewaysWheelNotchesSendTheCardAwayOnceAndGoNoFurther)
{
    auto* content = new QWidget();
    SwipeHostingView panel(content);
    panel.resize(220, 124);
    int swipes = 0;
    panel.onSwipeAway = [&] { ++swipes; };

    // Buttons 6 and 7 arrive as horizontal wheel notches of 120 eighths of a
    // degree each.
    auto notch = [&](int direction, quint64 at, int vertical = 0) {
        QWheelEvent event(QPointF(100, 60), panel.mapToGlobal(QPointF(100, 60)), QPoint(),
                          QPoint(120 * direction, vertical), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // The pause is judged by this timestamp, so the test sets the times itself and needs no
        // waiting.
        event.setTimestamp(at);
        // sendEvent() delivers before it returns, so the accepted flag and the swipe count can be
        // read at once.
        QApplication::sendEvent(&panel, &event);
        return event.isAccepted();
    };
    // Only the notch that completes the swipe is accepted; the two before it stay unaccepted.
    EXPECT_FALSE(notch(1, 1000));
    EXPECT_FALSE(notch(1, 1050));
    EXPECT_TRUE(notch(1, 1100));
    EXPECT_EQ(swipes, 1);
    EXPECT_EQ(panel.tracker().travel, 0);

    // Vertical notches scroll what lies under the card, not the card.
    EXPECT_FALSE(notch(0, 2000, -120));
    EXPECT_FALSE(notch(0, 2010, -120));
    EXPECT_EQ(panel.tracker().travel, 0);

    // Two notches, a pause, two more: no swipe.
    notch(-1, 3000);
    notch(-1, 3040);
    // 260 ms after the last notch, the travel starts over. Without the pause, this third notch
    // would swipe.
    notch(-1, 3300);
    notch(-1, 3340);
    EXPECT_EQ(swipes, 1);

    // Touchpads report points.
    QWheelEvent stroke(QPointF(100, 60), panel.mapToGlobal(QPointF(100, 60)), QPoint(61, 3), QPoint(120, 0),
                       Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    // The angle delta is that of a single notch, which does not swipe alone, so the 61 points must
    // be what counts. The time is far enough from 3340 to drop the leftward travel left above.
    stroke.setTimestamp(5000);
    QApplication::sendEvent(&panel, &stroke);
    EXPECT_EQ(swipes, 2);
}
