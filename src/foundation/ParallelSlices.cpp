// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/ParallelSlices.h"

#include "foundation/BackgroundPool.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace stillwick {

// Cuts the range into disjoint slices that may run at once and in no set order, so work must
// tolerate concurrent calls.
void forEachSlice(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work)
{
    constexpr std::size_t kSlice = 256;
    if (count <= kSlice) {
        // A count of zero still calls work(0, 0).
        work(0, count);
        return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> slices;
    // 600 items give [0, 256), [256, 512) and [512, 600).
    for (std::size_t begin = 0; begin < count; begin += kSlice)
        slices.emplace_back(begin, std::min(count, begin + kSlice));
    QtConcurrent::blockingMap(&backgroundPool(), slices, [&](const std::pair<std::size_t, std::size_t>& slice) {
        work(slice.first, slice.second);
    });
}

} // namespace stillwick
