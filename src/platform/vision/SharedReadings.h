// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/VisionRequests.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <vector>

namespace stillwick::vision {

// Readings of whole images, under way or done, by a digest of their pixels
// and of how they are read. The same picture is often asked for twice the
// same way, one soon after the other or both at once (two readers of one
// capture that read alike, a reading asked for again): the second takes
// the first one's result, waiting for it while it is still under way, so
// it is read once. But a reading on more threads than the one under way
// does not wait for it: the user's check of a capture would otherwise wait
// for the history's indexing of it, which reads on one thread at low
// priority and, on a busy machine, takes many times as long. It reads for
// itself, and those asking after it wait for it instead. Few are kept.
class SharedReadings {
public:
    using Observations = std::vector<RecognizedTextObservation>;

    // The observations under `key`: those of a reading done, or under way
    // on at least `threads` threads, else what `reading` (on `threads`)
    // gives. A reading that throws is not kept: whoever waits for it gets
    // its error, and the next one asked for reads again.
    Observations read(const QByteArray& key, int threads, const std::function<Observations()>& reading);

    void clear();

private:
    // Two entries a reading: under its image and under its pixels.
    static constexpr std::size_t kKept = 8;
    struct Entry {
        QByteArray key;
        std::shared_future<Observations> result;
        int threads = 1;
        std::uint64_t id = 0;
    };
    std::mutex m_mutex;
    std::list<Entry> m_recent; // most recent first
    std::uint64_t m_nextId = 0;
};

} // namespace stillwick::vision
