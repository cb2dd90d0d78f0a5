// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/ScrollEvents.h"

#include <cstdlib>

namespace stillwick {

// Breaks a scroll distance into a list of timed events and plays them as wheel clicks.
// scrollEvents() builds the whole list first; postScrollEvents() then walks it in order, asks
// click() what each event becomes and sleeps before going on. Only the sign of a delta reaches the
// pointer, never its size, so the number of events decides how many clicks go out.
QString scrollEventStyleName(ScrollEventStyle style)
{
    return style == ScrollEventStyle::trackpad ? QStringLiteral("trackpad") : QStringLiteral("wheel");
}

int ScrollEvent::click() const
{
    if (phase == Phase::ended || delta == 0)
        return 0;
    return delta < 0 ? 1 : -1;
}

std::vector<ScrollEvent> scrollEvents(int amount, ScrollEventStyle style, int direction)
{
    const int total = amount * direction;
    const int magnitude = std::abs(total);
    std::vector<ScrollEvent> events;
    if (style == ScrollEventStyle::trackpad) {
        const int count = magnitude >= 240 ? 12 : magnitude >= 20 ? magnitude / 20 : 1;
        // The last event takes what the division leaves over: 250 points make 12 events, eleven of
        // 20 and one of 30.
        const int step = total / count;
        const int remainder = total - step * count;
        for (int k = 0; k < count; ++k) {
            ScrollEvent event;
            event.delta = -(k == count - 1 ? step + remainder : step);
            event.phase = k == 0 ? ScrollEvent::Phase::began : ScrollEvent::Phase::changed;
            event.waitAfter = std::chrono::milliseconds(8);
            events.push_back(event);
        }
        events.push_back(ScrollEvent{0, ScrollEvent::Phase::ended, std::chrono::milliseconds(0)});
        return events;
    }
    // A remainder is dropped here: 100 points make 2 notches, and anything under 40 still makes
    // one.
    const int count = magnitude >= 1600 ? 40 : magnitude >= 40 ? magnitude / 40 : 1;
    for (int k = 0; k < count; ++k)
        events.push_back(ScrollEvent{total > 0 ? -1 : 1, ScrollEvent::Phase::none, std::chrono::milliseconds(15)});
    return events;
}

QCoro::Task<int> postScrollEvents(input::PointerInput& pointer, ScrollSleep sleep, int amount, ScrollEventStyle style,
                                  int direction)
{
    int clicks = 0;
    for (const ScrollEvent& event : scrollEvents(amount, style, direction)) {
        if (const int click = event.click()) {
            pointer.wheelClick(click > 0 ? input::WheelDirection::down : input::WheelDirection::up);
            clicks += click;
        }
        if (event.waitAfter > std::chrono::milliseconds(0))
            co_await sleep(event.waitAfter);
    }
    co_return clicks;
}

} // namespace stillwick
