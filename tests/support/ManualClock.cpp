// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace stillwick::test {

// Keeps test time by hand: sleep() stores an end time with a Completion and suspends its caller
// until advance(), a cancelled token or finishAll() resolves it. The caller gets true from
// advance() and false from the other two. Both advance() and finishAll() drain the event loop
// afterwards, so queued resumptions run before they return.
ManualClock::~ManualClock()
{
    // Let nothing wait forever on a clock that is gone.
    finishAll();
}

void ManualClock::finishAll()
{
    for (Sleeper& sleeper : m_sleepers)
        sleeper.done.resolve(false);
    drainEvents();
}

QCoro::Task<bool> ManualClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    m_requested.push_back(duration);
    Completion<bool> done;
    // With the clock at 200 ms, a sleep of 300 ms ends at 500: advance(299) leaves it waiting, one
    // more millisecond ends it.
    m_sleepers.push_back(Sleeper{m_now + duration, done});
    const int callback = token.onCancel([done] { done.resolve(false); });
    const bool elapsed = co_await done;
    token.removeCallback(callback);
    co_return elapsed;
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    m_now += by;
    for (Sleeper& sleeper : m_sleepers) {
        if (sleeper.end <= m_now)
            sleeper.done.resolve(true);
    }
    // Cancelled sleeps leave the list here too; until then pending() has to skip them.
    std::erase_if(m_sleepers, [](const Sleeper& sleeper) { return sleeper.done.isCompleted(); });
    drainEvents();
}

int ManualClock::pending() const
{
    return int(std::count_if(m_sleepers.begin(), m_sleepers.end(),
                             [](const Sleeper& sleeper) { return !sleeper.done.isCompleted(); }));
}

void drainEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        // processEvents() leaves deferred deletes posted at this level alone, so they are asked
        // for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace stillwick::test
