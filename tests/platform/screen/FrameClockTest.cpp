// SPDX-License-Identifier: GPL-3.0-or-later
// Due times and slots of a steady frame rate agree to the nanosecond and do
// not drift over an hour, at whole and fractional rates.
#include "platform/screen/FrameClock.h"

#include <gtest/gtest.h>

namespace stillwick::screen {

using namespace std::chrono_literals;
using Clock = FrameClock::Clock;

TEST(FrameClock, SlotsAndDueTimesAgreeWithoutDrift)
{
    const Clock::time_point first = Clock::time_point(123456789ns);
    for (const double fps : {60.0, 30.0, 24.0, 29.97, 144.0, 1.0}) {
        SCOPED_TRACE(fps);
        const FrameClock clock(first, fps);
        EXPECT_EQ(clock.due(0), first);
        EXPECT_EQ(clock.slotAt(first - 5ms), 0);
        // An hour of frames: each due time opens its slot, the nanosecond
        // before it still belongs to the slot before.
        const auto slots = std::int64_t(fps * 3600);
        for (std::int64_t slot = 1; slot <= slots; slot += (slot < 1000 ? 1 : 997)) {
            ASSERT_EQ(clock.slotAt(clock.due(slot)), slot);
            ASSERT_EQ(clock.slotAt(clock.due(slot) - 1ns), slot - 1);
            ASSERT_LT(clock.due(slot - 1), clock.due(slot));
        }
    }
    // Whole rates land on whole seconds, however far in.
    EXPECT_EQ(FrameClock(first, 60).due(60 * 3600), first + 3600s);
    EXPECT_EQ(FrameClock(first, 30).due(30 * 1000), first + 1000s);
    // A grab late by most of an interval keeps its slot.
    const FrameClock sixty(first, 60);
    EXPECT_EQ(sixty.slotAt(sixty.due(7) + 16ms), 7);
    EXPECT_EQ(sixty.slotAt(sixty.due(7) + 17ms), 8);
}

} // namespace stillwick::screen
