// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/BackgroundPool.h"
#include "foundation/Error.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// The async model: flows are QCoro tasks on the main thread; heavy work runs on
// the thread pool and is awaited; callbacks become one-shot completions; a
// task nobody awaits is handed to detach.
//
// The coroutine rule, for every coroutine of ours. GCC 12 destroys twice a
// temporary made inside a co_await expression (a lambda, a std::function, a
// string, an argument built for a coroutine call), and mishandles init-
// captures that move from a coroutine's parameters. So:
//  - what a coroutine call inside co_await takes is a named local (or a
//    parameter) first: `co_await f(name)` or `co_await f(std::move(name))`,
//    never `co_await f([..] {..})` or `co_await f(QString(..))`;
//  - a closure handed on from a coroutine (to runInBackground, to a signal)
//    is a named local that captures copies, not one that moves parameters in;
//  - a reference parameter is read before the first suspension only; what is
//    needed afterwards is taken by value or copied into a local.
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

// Runs `work` on the background pool and awaits its result. `work` must not
// touch widgets or models. Not a coroutine itself, so that the closure is
// never a coroutine's temporary (the rule above); the QFuture it returns is
// awaitable.
template <typename Work> auto runInBackground(Work work) -> QFuture<std::invoke_result_t<Work>>
{
    return QtConcurrent::run(&backgroundPool(), std::move(work));
}

// The value of work done on the thread pool, or the error it threw: the pool
// would wrap the work's own exception, so it travels beside the value.
template <typename T> struct BackgroundOutcome {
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

// Runs `work` on the background pool; awaiting the future gives an
// outcome whose take() returns the value or rethrows what `work` threw.
template <typename Work>
auto runCatchingInBackground(Work work) -> QFuture<BackgroundOutcome<std::invoke_result_t<Work>>>
{
    using Result = std::invoke_result_t<Work>;
    return QtConcurrent::run(&backgroundPool(), [work = std::move(work)]() mutable {
        BackgroundOutcome<Result> outcome;
        try {
            outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

// Calls `done` with what `future` gives, on `context`'s thread, once it is
// ready; not at all when the work was cancelled or threw, or when `context`
// is gone by then. The notice goes through a watcher that `context` owns, so
// it dies with `context` even while the work is finishing on another thread
// (a continuation bound to the context would be posted to it from there).
template <typename T, typename Done> void whenReady(const QFuture<T>& future, QObject* context, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        if (watcher->isCanceled())
            return;
        if constexpr (std::is_void_v<T>)
            done();
        else
            done(watcher->result());
    });
    watcher->setFuture(future);
}

// One-shot completion bridge: a callback API completes it exactly once, from
// any thread, with a value or an error; a second completion is ignored. The
// awaiting coroutine resumes on the thread that owns `context` (the main
// thread by default).
template <typename T> class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    explicit Completion(QObject* context = QCoreApplication::instance()) : m_state(std::make_shared<State>())
    {
        m_state->context = context;
    }

    // Returns false when it was completed before.
    template <typename U = T, typename = std::enable_if_t<!std::is_void_v<U>>> bool resolve(U value) const
    {
        return finish(Stored(std::move(value)), nullptr);
    }
    template <typename U = T, typename = std::enable_if_t<std::is_void_v<U>>> bool resolve() const
    {
        return finish(std::monostate(), nullptr);
    }
    bool fail(std::exception_ptr error) const { return finish(std::nullopt, std::move(error)); }
    template <typename E> bool fail(E error) const { return fail(std::make_exception_ptr(std::move(error))); }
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
            QMetaObject::invokeMethod(
                context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
        return true;
    }

    std::shared_ptr<State> m_state;
};

// Work that may run only a few at a time, whoever starts it: at most
// `slots` holders at once, the others waiting for a slot in the order they
// asked. Copies share their slots. Main thread.
class ConcurrencyLimit {
    struct State;

public:
    explicit ConcurrencyLimit(int slots);

    // Held while the work runs; the slot goes to the next waiter when it goes.
    class Slot {
    public:
        explicit Slot(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

    private:
        std::shared_ptr<State> m_state;
    };

    // A slot: at once when one is free, otherwise when one comes back.
    QCoro::Task<Slot> acquire() const;

private:
    struct State {
        int free = 0;
        std::deque<Completion<void>> waiting;
    };
    std::shared_ptr<State> m_state;
};

namespace detail {

// Logs a failure that escaped a detached task.
void logDetachedFailure(std::exception_ptr error, const QString& context, const QLoggingCategory& category);

template <typename T>
QCoro::Task<void> watchDetached(QCoro::Task<T> task, QString context, const QLoggingCategory* category)
{
    try {
        co_await task;
    } catch (...) {
        logDetachedFailure(std::current_exception(), context, *category);
    }
}

} // namespace detail

// Lets `task` run to its end with nobody awaiting it: a command started from
// a key or a menu, a lookup that goes on after its flow. An exception that
// escapes it is logged in `category` as "<context> failed: <reason>" instead
// of vanishing with the task. `context` names the work, in the log's words.
template <typename T> void detach(QCoro::Task<T> task, const QString& context, const QLoggingCategory& category)
{
    // The watcher's own task is dropped here: a task whose handle is gone
    // frees itself when it finishes.
    detail::watchDetached(std::move(task), context, &category);
}

} // namespace stillwick
