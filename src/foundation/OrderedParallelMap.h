// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/BackgroundPool.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace stillwick {

// Works on a stream of items in parallel and hands the results on in the
// order the items came: `next` gives the items one by one (nothing at the
// end) on the calling thread, `work` runs for each on the thread pool, and
// `consume` gets the results in order, on the calling thread. At most
// `window` items are under way at once (0: twice the processors), which
// bounds the memory. The first exception of `work` or `consume` ends the
// run and is rethrown once the items under way are done. Blocks; call it off
// the main thread.
template <typename In, typename Out>
void orderedParallelMap(const std::function<std::optional<In>()>& next, const std::function<Out(In&)>& work,
                        const std::function<void(Out&)>& consume, int window = 0)
{
    using Result = std::variant<Out, std::exception_ptr>;
    if (window <= 0)
        window = 2 * std::max(1, QThread::idealThreadCount());
    std::deque<QFuture<Result>> running;
    std::exception_ptr failure;

    auto handOn = [&](QFuture<Result>& future) {
        Result result = future.takeResult();
        if (failure)
            return;
        if (auto* error = std::get_if<std::exception_ptr>(&result)) {
            failure = *error;
            return;
        }
        try {
            consume(std::get<Out>(result));
        } catch (...) {
            failure = std::current_exception();
        }
    };

    for (;;) {
        if (failure)
            break;
        std::optional<In> item;
        try {
            item = next();
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        if (!item)
            break;
        running.push_back(QtConcurrent::run(&backgroundPool(), [&work, input = std::move(*item)]() mutable -> Result {
            try {
                return Result(std::in_place_index<0>, work(input));
            } catch (...) {
                return Result(std::in_place_index<1>, std::current_exception());
            }
        }));
        if (int(running.size()) >= window) {
            handOn(running.front());
            running.pop_front();
        }
    }
    while (!running.empty()) {
        handOn(running.front());
        running.pop_front();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace stillwick
