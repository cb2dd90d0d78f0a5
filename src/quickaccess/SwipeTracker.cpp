// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/SwipeTracker.h"

#include <cmath>

namespace stillwick {

bool SwipeTracker::track(qreal dx, qreal dy, quint64 timestamp, Phase phase)
{
    // A clock that went back (a new server time base) starts over as well.
    const bool paused = lastEvent && (timestamp < *lastEvent || timestamp - *lastEvent > quint64(pause.count()));
    if (phase == Phase::began || paused)
        travel = 0;
    lastEvent = timestamp;

    if (std::abs(dx) > std::abs(dy)) {
        travel += dx;
        if (std::abs(travel) >= threshold) {
            travel = 0;
            return true;
        }
    }
    if (phase == Phase::ended)
        travel = 0;
    return false;
}

} // namespace stillwick
