// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"

#include <chrono>
#include <vector>

namespace stillwick::test {

// A clock that moves only when the test says so: its sleeps end when
// advance() passes their end (true), or at once when their token is
// cancelled (false). Hand `sleep` to code that takes a sleep function.
class ManualClock {
public:
    ~ManualClock();

    // Ends every sleep as not elapsed and runs what waited on it; a fixture
    // calls it while the sleepers' owners are still alive.
    void finishAll();

    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token);

    // Moves the clock on, ends the sleeps that are due and lets their
    // awaiting coroutines run.
    void advance(std::chrono::milliseconds by);

    std::chrono::milliseconds now() const { return m_now; }
    // Every duration asked for, in order.
    const std::vector<std::chrono::milliseconds>& requested() const { return m_requested; }
    // Sleeps neither ended nor cancelled.
    int pending() const;

private:
    struct Sleeper {
        std::chrono::milliseconds end;
        Completion<bool> done;
    };
    std::chrono::milliseconds m_now{0};
    std::vector<Sleeper> m_sleepers;
    std::vector<std::chrono::milliseconds> m_requested;
};

// Runs what the event loop has queued (resumed coroutines, deferred
// deletes) without waiting for anything.
void drainEvents();

} // namespace stillwick::test
