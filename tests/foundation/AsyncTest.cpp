// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Async.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

TEST(Async, CompletionResumesOnceWithTheFirstResult)
{
    Completion<int> completion;
    QThread* worker = QThread::create([completion] {
        completion.resolve(1);
        completion.resolve(2);
        completion.fail(MessageError(QStringLiteral("late")));
    });
    worker->start();
    auto task = [](Completion<int> c) -> QCoro::Task<int> { co_return co_await c; }(completion);
    EXPECT_EQ(await(std::move(task)), 1);
    worker->wait();
    delete worker;
}

TEST(Async, CompletionCarriesTheError)
{
    Completion<void> completion;
    QTimer::singleShot(0, [completion] { completion.fail(MessageError(QStringLiteral("boom"))); });
    auto task = [](Completion<void> c) -> QCoro::Task<QString> {
        try {
            co_await c;
        } catch (const Error& error) {
            co_return error.description();
        }
        co_return QString();
    }(completion);
    EXPECT_EQ(await(std::move(task)), QStringLiteral("boom"));
}

TEST(Async, SleepEndsEarlyWhenCancelled)
{
    CancellationToken token;
    QTimer::singleShot(20, [token] { token.cancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(await(sleepFor(10s, token)));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(await(sleepFor(1ms, token))) << "an already cancelled token sleeps not at all";
    EXPECT_TRUE(await(sleepFor(1ms)));
}

TEST(Async, BackgroundWorkRunsOffTheMainThread)
{
    QThread* main = QThread::currentThread();
    auto task = [](QThread* main) -> QCoro::Task<bool> {
        auto work = [main] { return QThread::currentThread() != main; };
        co_return co_await runInBackground(std::move(work));
    }(main);
    EXPECT_TRUE(await(std::move(task)));
}
