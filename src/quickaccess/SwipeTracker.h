// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace stillwick {

// Adds up the horizontal scrolling of one gesture until it is long enough
// to send a thumbnail away. X11 wheels and touchpads report no gesture
// phases: a pause of `pause` between two events ends a gesture, like a phase
// that says so. Mostly vertical scrolling never counts.
struct SwipeTracker {
    enum class Phase { none, began, changed, ended };

    static constexpr qreal threshold = 60;
    static constexpr std::chrono::milliseconds pause{150};

    // Horizontal distance of the current gesture, in points.
    qreal travel = 0;
    // When the last scroll event came (milliseconds, the event's clock).
    std::optional<quint64> lastEvent;

    // One scroll event of (dx, dy) points at `timestamp`. True when it
    // completes a swipe; travel is back at 0 then.
    bool track(qreal dx, qreal dy, quint64 timestamp, Phase phase = Phase::none);

    // Trackers are equal when they have come equally far.
    bool operator==(const SwipeTracker& other) const { return travel == other.travel; }
};

} // namespace stillwick
