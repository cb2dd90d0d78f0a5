// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// The async model: flows are QCoro tasks on the main thread; heavy work runs on
// the thread pool and is awaited; callbacks become one-shot completions.
namespace stillwick {

// Thrown by operations that stop because their task was cancelled.
class CancelledError : public Error {
public:
    QString description() const override { return QStringLiteral("The operation was cancelled."); }
};

// A cancellation flag shared by copies. Cancelling is sticky and tells every
// waiter once; waiters registered after cancellation are told at once.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when cancelled.
    void check() const;

    // Calls `callback` once on cancellation (at once when already cancelled).
    // Returns an id for removeCallback.
    int onCancel(std::function<void()> callback) const;
    void removeCallback(int id) const;

private:
    struct State {
        std::mutex mutex;
        bool cancelled = false;
        int nextId = 1;
        std::vector<std::pair<int, std::function<void()>>> callbacks;
    };
    std::shared_ptr<State> m_state;
};

// Sleeps on the main thread's event loop. Returns true when the time passed,
// false when the token was cancelled first (at once if it already was).
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationToken token = CancellationToken());

// Runs `work` on the global thread pool and awaits its result. `work` must not
// touch widgets or models.
// Deliberately not a coroutine itself: GCC 12 destroys a temporary lambda
// passed to a coroutine inside a co_await expression twice. The QFuture it
// returns is awaitable. Callers inside coroutines should still build their
// lambda as a named local when it captures by move from a coroutine parameter.
template <typename Work>
auto runInBackground(Work work) -> QFuture<std::invoke_result_t<Work>>
{
    return QtConcurrent::run(std::move(work));
}

// The value of work done on the thread pool, or the error it threw: the pool
// would wrap the work's own exception, so it travels beside the value.
template <typename T>
struct BackgroundOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    // The value, or the work's own exception rethrown.
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Runs `work` on the global thread pool; awaiting the future gives an
// outcome whose take() returns the value or rethrows what `work` threw.
template <typename Work>
auto runCatchingInBackground(Work work) -> QFuture<BackgroundOutcome<std::invoke_result_t<Work>>>
{
    using Result = std::invoke_result_t<Work>;
    return QtConcurrent::run([work = std::move(work)]() mutable {
        BackgroundOutcome<Result> outcome;
        try {
            outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

// One-shot completion bridge: a callback API completes it exactly once, from
// any thread, with a value or an error; a second completion is ignored. The
// awaiting coroutine resumes on the thread that owns `context` (the main
// thread by default).
template <typename T>
class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    explicit Completion(QObject* context = QCoreApplication::instance())
        : m_state(std::make_shared<State>())
    {
        m_state->context = context;
    }

    // Returns false when it was completed before.
    template <typename U = T, typename = std::enable_if_t<!std::is_void_v<U>>>
    bool resolve(U value) const
    {
        return finish(Stored(std::move(value)), nullptr);
    }
    template <typename U = T, typename = std::enable_if_t<std::is_void_v<U>>>
    bool resolve() const
    {
        return finish(std::monostate(), nullptr);
    }
    bool fail(std::exception_ptr error) const { return finish(std::nullopt, std::move(error)); }
    template <typename E>
    bool fail(E error) const
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }
    bool isCompleted() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->completed;
    }

    struct Awaiter {
        std::shared_ptr<typename Completion::State> state;
        bool await_ready() const
        {
            std::lock_guard lock(state->mutex);
            return state->completed;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(state->mutex);
            if (state->completed)
                return false;
            state->waiter = handle;
            return true;
        }
        T await_resume()
        {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return std::move(*state->value);
        }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    struct State {
        std::mutex mutex;
        bool completed = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        QPointer<QObject> context;
    };

    bool finish(std::optional<Stored> value, std::exception_ptr error) const
    {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->completed)
                return false;
            m_state->completed = true;
            m_state->value = std::move(value);
            m_state->error = std::move(error);
            waiter = std::exchange(m_state->waiter, {});
        }
        if (waiter) {
            // Resume from the event loop, never inside the caller's callback.
            QObject* context = m_state->context ? m_state->context.data() : QCoreApplication::instance();
            QMetaObject::invokeMethod(context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
        return true;
    }

    std::shared_ptr<State> m_state;
};

} // namespace stillwick
