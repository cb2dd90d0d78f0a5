// SPDX-License-Identifier: GPL-3.0-or-later
// A quit (the tray's Quit, SIGTERM, a relaunch) waits until the app has
// wound down the work a quit must not cut off, but not for ever: a wind-down
// that never ends is left behind after the bound, a second quit ends the
// app at once, and a window that refuses to close holds nothing up.
#include "app/OrderlyQuit.h"

#include "foundation/Async.h"
#include "foundation/UnkeptWork.h"
#include "support/LogCapture.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> windDown(int* started, Completion<void> release, bool* over)
{
    ++*started;
    co_await release;
    *over = true;
}

// Refuses every close, as an editor that would ask first does.
class RefusingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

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
        EXPECT_EQ(started, 1);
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
    EXPECT_FALSE(orderly.leftWorkBehind());
}

// How long the loop runs after the first quit, with a wind-down that ends
// after `windDownTakes` (never, when not set), `quitsAgain` more quits
// `quitAgainAfter` the first, and a shown window that refuses to close; and
// whether the log names the work the wind-down had not kept yet.
TEST(OrderlyQuit, AQuitEndsWithinItsBoundAndAtOnceWhenAskedAgain)
{
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> windDownTakes;
        int quitsAgain;
        std::chrono::milliseconds quitAgainAfter;
        std::chrono::milliseconds bound;
        bool refusingWindow;
        // When the loop must end (timers may fire a little early, and a
        // loaded machine answers a little late).
        std::chrono::milliseconds endsAfter;
        bool leftWorkBehind;
    };
    const auto moment = OrderlyQuit::moment;
    const Case cases[] = {
        {"a wind-down that never ends is left after the bound", std::nullopt, 0, 0ms, 1500ms, false, 1500ms, true},
        {"a second quit ends the app after a moment", std::nullopt, 1, 200ms, 60s, false, 200ms + moment, true},
        {"a second quit at the same moment ends it too", std::nullopt, 1, 0ms, 60s, false, moment, true},
        {"a wind-down that ends within that moment is not cut short", 100ms, 1, 0ms, 60s, false, 100ms, false},
        {"a third quit ends it at once", std::nullopt, 2, 200ms, 60s, false, 200ms, true},
        {"nor does the moment outlast the bound", std::nullopt, 1, 1300ms, 1500ms, false, 1500ms, true},
        {"a window that refuses to close holds nothing up", 300ms, 0, 0ms, 60s, true, 300ms, false},
        {"nor does it after the bound", std::nullopt, 0, 0ms, 1500ms, true, 1500ms, true},
    };
    // What "at once" allows, on a busy machine.
    constexpr auto atOnce = 1s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int started = 0;
        bool over = false;
        Completion<void> release;
        std::unique_ptr<RefusingWindow> window;
        if (c.refusingWindow) {
            window = std::make_unique<RefusingWindow>();
            window->show();
        }
        const QString what = QStringLiteral("the work of %1").arg(QString::fromUtf8(c.name));
        std::optional<UnkeptWork::Entry> unkept = UnkeptWork::add(what);
        if (c.windDownTakes)
            QTimer::singleShot(*c.windDownTakes, [&unkept] { unkept.reset(); });
        const test::LogCapture log;
        {
            const OrderlyQuit orderly(
                *QCoreApplication::instance(),
                [&started, release, &over] { return windDown(&started, release, &over); }, c.bound);
            QElapsedTimer clock;
            const auto quitAgain = [&c] {
                for (int i = 0; i < c.quitsAgain; ++i)
                    QCoreApplication::quit();
            };
            QTimer::singleShot(0, [&] {
                clock.start();
                QCoreApplication::quit();
                if (c.quitAgainAfter == 0ms)
                    quitAgain();
            });
            if (c.quitAgainAfter > 0ms)
                QTimer::singleShot(c.quitAgainAfter, quitAgain);
            if (c.windDownTakes)
                QTimer::singleShot(*c.windDownTakes, [release] { release.resolve(); });
            // Only bounds a hang; ends the loop with a status of its own.
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
            watchdog.start(60000);

            EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit never ended the event loop";
            const auto took = std::chrono::milliseconds(clock.elapsed());
            EXPECT_GE(took, c.endsAfter * 9 / 10);
            EXPECT_LE(took, c.endsAfter + atOnce);
            EXPECT_EQ(started, 1);
            EXPECT_EQ(over, c.windDownTakes.has_value());
            EXPECT_EQ(orderly.leftWorkBehind(), c.leftWorkBehind);
            ASSERT_TRUE(orderly.deadline());
        }
        EXPECT_EQ(log.count(QStringLiteral("Quitting: %1 couldn't be kept").arg(what)), c.leftWorkBehind ? 1 : 0)
            << log.lines().join(QLatin1Char('\n')).toStdString();
        // The wind-down left behind ends after its quit has gone.
        unkept.reset();
        release.resolve();
        QCoreApplication::processEvents();
    }
}

} // namespace
