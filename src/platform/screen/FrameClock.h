// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace stillwick::screen {

// The times frames are due at a steady rate from a first frame's time, and
// the slot a moment falls in. Every time is computed from the first, never
// summed from the one before, so that a long stream does not drift; and the
// two agree exactly: slotAt(due(n)) is n, and every moment before due(n + 1)
// still belongs to slot n.
class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    FrameClock(Clock::time_point first, double framesPerSecond)
        : m_first(first), m_periodNs(1e9 / (framesPerSecond > 0 ? framesPerSecond : 30))
    {
    }

    Clock::time_point due(std::int64_t slot) const
    {
        return m_first + std::chrono::nanoseconds(std::int64_t(std::ceil(double(slot) * m_periodNs)));
    }

    // The last slot due at `moment` (0 before the first).
    std::int64_t slotAt(Clock::time_point moment) const
    {
        if (moment <= m_first)
            return 0;
        const double elapsed = double(std::chrono::duration_cast<std::chrono::nanoseconds>(moment - m_first).count());
        std::int64_t slot = std::int64_t(std::floor(elapsed / m_periodNs));
        // The division may land one off either way at a slot's edge.
        while (slot > 0 && due(slot) > moment)
            --slot;
        while (due(slot + 1) <= moment)
            ++slot;
        return std::max<std::int64_t>(0, slot);
    }

private:
    Clock::time_point m_first;
    double m_periodNs;
};

} // namespace stillwick::screen
