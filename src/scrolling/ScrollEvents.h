// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"
#include "platform/input/PointerInput.h"

#include <QPointF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <vector>

namespace stillwick {

// The two kinds of scrolling the session tries: a gesture of many small
// events, paced 8 ms apart, or wheel notches, one line each, 15 ms apart.
// On X11 both arrive as wheel clicks, one per event; they still differ in
// how many there are for a distance and how fast they come.
enum class ScrollEventStyle { trackpad, wheel };

QString scrollEventStyleName(ScrollEventStyle style);

// One event of a scroll sequence. `delta` is what it carries, in the sign
// of a wheel delta: negative towards later content.
struct ScrollEvent {
    enum class Phase { none, began, changed, ended };
    int delta = 0;
    Phase phase = Phase::none;
    std::chrono::milliseconds waitAfter{0};
    bool operator==(const ScrollEvent&) const = default;

    // The wheel click the event becomes: forward (+1, later content),
    // backward (−1) or none (0) for an event that carries nothing.
    int click() const;
};

// The events that scroll `amount` points in `direction` (+1 towards later
// content, −1 back).
std::vector<ScrollEvent> scrollEvents(int amount, ScrollEventStyle style, int direction);

// Waits a while; the capture waits through a cancelled sleep as if it had
// run out.
using ScrollSleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// Posts the events for a scroll at the pointer's place, paced as the style
// wants. Returns the clicks that went out, forward ones counted positive.
QCoro::Task<int> postScrollEvents(input::PointerInput& pointer, ScrollSleep sleep, int amount, ScrollEventStyle style,
                                  int direction);

} // namespace stillwick
