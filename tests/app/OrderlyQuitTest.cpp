// SPDX-License-Identifier: GPL-3.0-or-later
// A quit (the tray's Quit, SIGTERM, a relaunch) waits until the app has
// wound down the work a quit must not cut off; quits asked for meanwhile
// neither end it sooner nor wind down twice.
#include "app/OrderlyQuit.h"

#include "foundation/Async.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

QCoro::Task<void> windDown(int* started, Completion<void> release, bool* over)
{
    ++*started;
    co_await release;
    *over = true;
}

TEST(OrderlyQuit, TheEventLoopEndsOnlyOnceTheWorkIsWoundDown)
{
    int started = 0;
    bool over = false;
    bool overWhenTheLoopEnded = false;
    Completion<void> release;
    const OrderlyQuit orderly(*QCoreApplication::instance(),
                              [&started, release, &over] { return windDown(&started, release, &over); });

    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer::singleShot(0, [&] {
        // The loop still runs: a second quit changes nothing.
        EXPECT_EQ(started, 1);
        QCoreApplication::quit();
        release.resolve();
    });
    // Only bounds a hang.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(30000);
    const QMetaObject::Connection ending =
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         [&] { overWhenTheLoopEnded = over; });

    EXPECT_EQ(QCoreApplication::exec(), 0);
    QObject::disconnect(ending);
    EXPECT_TRUE(overWhenTheLoopEnded);
    EXPECT_EQ(started, 1);
}

} // namespace
