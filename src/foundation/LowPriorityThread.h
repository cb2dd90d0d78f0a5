// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace stillwick {

// One thread at a low scheduling priority for work nobody waits for (the
// history's indexing): it gives way to every thread of normal priority, so
// that captures, the overlay and the editor come first. Work runs one piece
// at a time, in the order given.
QThreadPool& lowPriorityPool();

// Makes the calling thread one of low priority; once per thread.
void lowerThisThreadsPriority();

// Runs `work` on the low-priority thread; the returned future is awaitable.
// `work` must not touch widgets or models.
template <typename Work> auto runAtLowPriority(Work work) -> QFuture<std::invoke_result_t<Work>>
{
    return QtConcurrent::run(&lowPriorityPool(), [work = std::move(work)]() mutable {
        lowerThisThreadsPriority();
        return work();
    });
}

} // namespace stillwick
