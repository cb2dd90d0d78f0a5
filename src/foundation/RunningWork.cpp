// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/RunningWork.h"

#include <algorithm>
#include <utility>

namespace stillwick {

// Tracks running jobs in a state that the owner and its Job handles share, so a handle may outlive
// its RunningWork. begin() lists a job with its token, and the handle's destructor strikes it off.
// The destructor that empties the list resolves the waiters idle() queued.
struct RunningWork::Job::State {
    int nextId = 1;
    std::vector<std::pair<int, CancellationToken>> jobs;
    std::vector<Completion<void>> waiters;
};

RunningWork::Job::Job(std::shared_ptr<State> state, int id, CancellationToken token)
    : m_state(std::move(state)), m_id(id), m_token(std::move(token))
{
}

RunningWork::Job::Job(Job&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)), m_token(other.m_token)
{
}

RunningWork::Job::~Job()
{
    // Null after a move: the moved-from handle must not end the job.
    if (!m_state)
        return;
    std::erase_if(m_state->jobs, [this](const auto& job) { return job.first == m_id; });
    if (!m_state->jobs.empty())
        return;
    // Taken out first, so that a waiter queued while these resolve does not disturb the loop.
    const std::vector<Completion<void>> waiters = std::exchange(m_state->waiters, {});
    for (const Completion<void>& waiter : waiters)
        waiter.resolve();
}

RunningWork::RunningWork() : m_state(std::make_shared<Job::State>()) {}

RunningWork::Job RunningWork::begin()
{
    const int id = m_state->nextId++;
    CancellationToken token;
    m_state->jobs.emplace_back(id, token);
    return Job(m_state, id, token);
}

void RunningWork::cancelAll() const
{
    // A copy: a token's callbacks may end their job at once.
    const std::vector<std::pair<int, CancellationToken>> jobs = m_state->jobs;
    for (const auto& [id, token] : jobs)
        token.cancel();
}

QCoro::Task<void> RunningWork::idle() const
{
    // Waiters are resolved only when a job ends, so with none listed this would wait on.
    if (m_state->jobs.empty())
        co_return;
    Completion<void> done;
    m_state->waiters.push_back(done);
    co_await done;
}

} // namespace stillwick
