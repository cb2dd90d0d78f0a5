// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Async.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QFutureInterface>
#include <QLinearGradient>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

// Qt's painting splits a large fill into pieces on its global pool and waits
// for them: work of ours that has taken every thread of its own pool must
// leave that pool free, or a paint on the GUI thread waits as long as the
// work does.
TEST(Async, BackgroundWorkDoesNotHoldUpPainting)
{
    QSemaphore gate;
    std::atomic<int> started{0};
    const int workers = std::max(backgroundPool().maxThreadCount(), QThreadPool::globalInstance()->maxThreadCount());
    std::vector<QFuture<void>> held;
    for (int i = 0; i < workers; ++i) {
        auto work = [&] {
            ++started;
            gate.acquire();
        };
        held.push_back(runInBackground(std::move(work)));
    }
    const bool allBusy = test::waitUntil([&] { return started == backgroundPool().maxThreadCount(); }, 10s);
    if (!allBusy)
        gate.release(workers);
    ASSERT_TRUE(allBusy);
    // Let go once the fill is done, or after a while in any case, so that a
    // fill that waits for the work still ends: then only after the work was
    // let go.
    QSemaphore done;
    std::atomic<bool> paintedFirst{false};
    std::thread release([&] {
        paintedFirst = done.tryAcquire(1, 10000);
        gate.release(workers);
    });

    QImage image(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QLinearGradient gradient(0, 0, 2000, 2000);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(image.rect()));
    }
    done.release();
    release.join();
    for (QFuture<void>& future : held)
        future.waitForFinished();
    EXPECT_TRUE(paintedFirst) << "the fill waited for the background work";
    EXPECT_EQ(QColor(image.pixel(1000, 1000)).alpha(), 255);
}

// A result reaches its context on the context's thread, and reaches nothing
// when the work failed or was cancelled; the context is left with nothing of
// it once all three are told.
TEST(Async, WhenReadyTellsTheContextOfAResultOnly)
{
    QObject context;
    QThread* main = QThread::currentThread();
    std::vector<int> told;
    bool onMain = true;
    auto tell = [&](int value) {
        told.push_back(value);
        onMain = onMain && QThread::currentThread() == main;
    };
    whenReady(runInBackground([] { return 7; }), &context, tell);
    whenReady(runInBackground([]() -> int { throw MessageError(QStringLiteral("boom")); }), &context, tell);
    QFutureInterface<int> cancelled;
    cancelled.reportStarted();
    cancelled.reportCanceled();
    cancelled.reportFinished();
    whenReady(cancelled.future(), &context, tell);
    ASSERT_TRUE(test::waitUntil([&] { return context.children().isEmpty(); }, 10s));
    EXPECT_EQ(told, std::vector<int>{7});
    EXPECT_TRUE(onMain);
}

// The work may finish on its thread at the very moment its context goes on
// the main thread: nothing is told, and nothing is posted to what is gone.
TEST(Async, WhenReadyOutlivesAContextDestroyedAsTheWorkEnds)
{
    std::atomic<int> told{0};
    for (int round = 0; round < 400; ++round) {
        auto* context = new QObject;
        auto go = std::make_shared<std::atomic<bool>>(false);
        whenReady(runInBackground([go] {
                      while (!*go)
                          std::this_thread::yield();
                      return 1;
                  }),
                  context, [&told](int) { ++told; });
        *go = true;
        // Go a little later each round, to meet the work wherever it is.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 40);
        while (std::chrono::steady_clock::now() < until) {}
        delete context;
    }
    backgroundPool().waitForDone();
    // Whatever the work posted is there by now.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(told, 0);
}
