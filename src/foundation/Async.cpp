// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Async.h"

#include <QTimer>

#include <algorithm>
#include <exception>

namespace stillwick {

// Implements shared cancellation, a limit on work running at once, a cancellable sleep and the
// logging of detached failures. Tokens and limits keep their state behind a shared pointer, so
// copies act on the same flag or slots. Waiting coroutines park on a Completion: sleepFor lets its
// timer and the token's callback race for one, and a departing Slot resolves the first waiter's.
CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

void CancellationToken::cancel() const
{
    std::vector<std::pair<int, std::function<void()>>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        callbacks.swap(m_state->callbacks);
    }
    // Run outside the lock, as a callback may call back into this token and the mutex is not
    // recursive.
    for (auto& [id, callback] : callbacks)
        callback();
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::check() const
{
    if (isCancelled())
        throw CancelledError();
}

int CancellationToken::onCancel(std::function<void()> callback) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const int id = m_state->nextId++;
            m_state->callbacks.emplace_back(id, std::move(callback));
            return id;
        }
    }
    callback();
    // Registered ids start at 1, so a later removeCallback(0) matches nothing.
    return 0;
}

void CancellationToken::removeCallback(int id) const
{
    std::lock_guard lock(m_state->mutex);
    std::erase_if(m_state->callbacks, [id](const auto& entry) { return entry.first == id; });
}

ConcurrencyLimit::ConcurrencyLimit(int slots) : m_state(std::make_shared<State>())
{
    // With no slots there would be no holder to leave and wake a waiter, so 0 and below become 1.
    m_state->free = std::max(1, slots);
}

QCoro::Task<ConcurrencyLimit::Slot> ConcurrencyLimit::acquire() const
{
    const std::shared_ptr<State> state = m_state;
    if (state->free > 0) {
        --state->free;
        co_return Slot(state);
    }
    const Completion<void> turn;
    state->waiting.push_back(turn);
    // The slot that goes hands itself over to the first waiter.
    co_await turn;
    co_return Slot(state);
}

ConcurrencyLimit::Slot::~Slot()
{
    if (!m_state)
        return;
    if (m_state->waiting.empty()) {
        ++m_state->free;
        return;
    }
    // The free count is left alone, so a newcomer cannot take the slot before the waiter resumes.
    // With one slot and two askers it goes from 1 to 0, stays 0 at the handover and returns to 1
    // when the second leaves.
    const Completion<void> next = m_state->waiting.front();
    m_state->waiting.pop_front();
    next.resolve();
}

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    Completion<bool> done;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, [done] { done.resolve(true); });
    // A cancel that came after the check above runs this at once; the await then finds the
    // completion settled.
    const int callback = token.onCancel([done] { done.resolve(false); });
    timer->start(duration);
    const bool elapsed = co_await done;
    token.removeCallback(callback);
    timer->stop();
    timer->deleteLater();
    co_return elapsed;
}

void detail::logDetachedFailure(std::exception_ptr error, const QString& context, const QLoggingCategory& category)
{
    QString reason;
    try {
        // An exception_ptr shows what it holds only when rethrown and caught.
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        reason = failure.description();
    } catch (const std::exception& failure) {
        reason = QString::fromLocal8Bit(failure.what());
    } catch (...) {
        reason = QStringLiteral("an unknown error");
    }
    qCWarning(category).noquote() << QStringLiteral("%1 failed: %2").arg(context, reason);
}

} // namespace stillwick
