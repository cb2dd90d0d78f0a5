// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/SharedReadings.h"

#include <algorithm>
#include <chrono>

namespace stillwick::vision {

// Callers asking under one key share one reading. The first puts an entry in front and does the
// reading on its own thread, then settles the promise; later ones wait on that entry's shared
// future. The mutex guards the list and the ids but is not held while reading or waiting, so other
// keys go on meanwhile.
SharedReadings::Observations SharedReadings::read(const QByteArray& key, int threads,
                                                  const std::function<Observations()>& reading)
{
    std::promise<Observations> promise;
    std::uint64_t id = 0;
    {
        std::unique_lock lock(m_mutex);
        const auto found =
            std::find_if(m_recent.begin(), m_recent.end(), [&](const Entry& entry) { return entry.key == key; });
        if (found != m_recent.end()) {
            const bool done = found->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            if (done || found->threads >= threads) {
                m_recent.splice(m_recent.begin(), m_recent, found);
                // This copy keeps the result reachable when the entry is pushed out or cleared
                // during the wait.
                const std::shared_future<Observations> theirs = found->result;
                lock.unlock();
                return theirs.get();
            }
            // Those waiting for the slower reading hold its result already.
            m_recent.erase(found);
        }
        id = ++m_nextId;
        m_recent.push_front({key, promise.get_future().share(), threads, id});
        if (m_recent.size() > kKept)
            m_recent.pop_back();
    }
    try {
        Observations observations = reading();
        promise.set_value(observations);
        return observations;
    } catch (...) {
        promise.set_exception(std::current_exception());
        std::lock_guard lock(m_mutex);
        // Found by id, not key: a reading on more threads may have put its own entry under this
        // key.
        std::erase_if(m_recent, [&](const Entry& entry) { return entry.id == id; });
        throw;
    }
}

void SharedReadings::clear()
{
    std::lock_guard lock(m_mutex);
    m_recent.clear();
}

} // namespace stillwick::vision
