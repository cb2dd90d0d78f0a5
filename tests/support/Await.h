// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/TestSupport.h"

#include <QFuture>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace stillwick::test {

namespace detail {

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done)
{
    try {
        *result = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<bool> finished(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace detail

// Runs the event loop until `task` ends and gives its value, or throws what
// it threw. (QCoro::waitFor never returns from a task that throws.)
template <typename T> T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> settling = detail::settle(std::move(task), &result, &error, &done);
    if (!waitUntil([&] { return done; }, timeout))
        throw std::runtime_error("the task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// The same for a task without a value.
inline void await(QCoro::Task<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    await(detail::finished(std::move(task)), timeout);
}

// The value of work on another thread that needs no event loop to finish:
// waiting on its future is enough.
template <typename T> T await(QFuture<T> future)
{
    return future.result();
}

inline void await(QFuture<void> future)
{
    future.waitForFinished();
}

} // namespace stillwick::test
