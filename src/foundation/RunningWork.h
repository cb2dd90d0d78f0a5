// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace stillwick {

// The long jobs of one owner, which the app tells to stop all at once when
// it quits and then waits for until none is left. Main thread.
class RunningWork {
public:
    // One job, running for as long as this object lives. Its token is
    // cancelled by cancelAll(); the job honours it where it can stop.
    class Job {
    public:
        Job(Job&& other) noexcept;
        Job& operator=(Job&&) = delete;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        ~Job();

        const CancellationToken& token() const { return m_token; }

    private:
        friend class RunningWork;
        struct State;
        Job(std::shared_ptr<State> state, int id, CancellationToken token);

        std::shared_ptr<State> m_state;
        int m_id = 0;
        CancellationToken m_token;
    };

    RunningWork();

    Job begin();
    void cancelAll() const;
    // Resumes once no job is left; at once when none runs.
    QCoro::Task<void> idle() const;

private:
    std::shared_ptr<Job::State> m_state;
};

} // namespace stillwick
