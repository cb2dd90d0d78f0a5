// SPDX-License-Identifier: GPL-3.0-or-later
// Work on the low-priority thread (the history's reading of screenshots)
// ends before the process does: what it uses (the text recogniser's engines
// and settings) is torn down right after the application object.
#include "foundation/LowPriorityThread.h"

#include "support/ChildRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace stillwick;

namespace {

TEST(LowPriorityThread, WorkUnderWayWhenTheApplicationGoesEndsBeforeTheProcess)
{
    if (!test::isChildRun()) {
        const test::BoundedRun child = test::runThisTestBounded(30000, 2000);
        EXPECT_FALSE(child.outOfTime) << child.output.toStdString();
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("work ended"))) << child.output.toStdString();
        return;
    }
    // Still running when the test returns and the application is destroyed.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    (void)runAtLowPriority([&started] {
        started.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::fputs("work ended\n", stdout);
        std::fflush(stdout);
    });
    running.wait();
}

} // namespace
