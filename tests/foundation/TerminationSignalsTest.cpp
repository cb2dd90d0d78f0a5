// SPDX-License-Identifier: GPL-3.0-or-later
// Once the event loop is over nothing reads the signals any longer, and the
// exit may be waiting for a thread that does not end: a further SIGTERM then
// ends the process at once, with the status the loop ended with.
#include "foundation/TerminationSignals.h"

#include "support/ChildRun.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <unistd.h>

using namespace stillwick;

namespace {

TEST(TerminationSignals, AfterTheEventLoopASignalEndsTheProcessAtOnce)
{
    constexpr int status = 3;
    if (!test::isChildRun()) {
        // Only bounds a hang.
        const test::BoundedRun child = test::runThisTestBounded(30000, 2000);
        EXPECT_FALSE(child.outOfTime) << "the signal did not end the exit: " << child.output.toStdString();
        EXPECT_EQ(child.exitCode, status) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("ending at once"))) << child.output.toStdString();
        return;
    }
    quitOnTerminationSignals(*QCoreApplication::instance());
    endAtOnceOnTerminationSignals(status);
    // The exit waits for a pool whose thread never ends, and a quit comes
    // meanwhile.
    std::promise<void> held;
    const std::shared_future<void> never = held.get_future().share();
    QThreadPool pool;
    pool.start([never] {
        ::kill(::getpid(), SIGTERM);
        never.wait();
    });
    pool.waitForDone();
    ADD_FAILURE() << "the exit went on";
}

} // namespace
