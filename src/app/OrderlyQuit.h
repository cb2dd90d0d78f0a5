// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QCoreApplication;

namespace stillwick {

// Holds the application's quit (the tray's Quit, SIGTERM, a relaunch) back
// until `windDown` has ended the work that must not be cut off: a recording
// is stopped and finished, exports are cancelled and their files removed,
// the editors' unsaved annotations are kept. Then the quit goes on as it
// came. The wait is bounded: a wind-down that has not ended after `bound`
// (a stalled disk, a stuck sound server, large pictures on a busy machine)
// is left behind with what is on disk by then. A second quit asked for
// meanwhile waits no more than a moment, and a third not at all. Either way
// the log names the work still unkept then (UnkeptWork). The bound is the
// whole exit's: what follows the event loop must end by deadline(), and
// after a quit that left work behind it must not wait at all. Main thread.
class OrderlyQuit : public QObject {
public:
    using WindDown = std::function<QCoro::Task<void>()>;

    // Long enough for a recording to be finished and moved into place on a
    // busy machine, short enough that a session's end does not kill the app
    // first.
    static constexpr std::chrono::milliseconds defaultBound{8000};
    // What a second quit still waits for the wind-down: enough for small
    // annotations to be written, too short to be waited for.
    static constexpr std::chrono::milliseconds moment{500};

    OrderlyQuit(QCoreApplication& app, WindDown windDown, std::chrono::milliseconds bound = defaultBound);

    // Whether the app quit before its wind-down ended.
    bool leftWorkBehind() const { return m_leftWorkBehind; }
    // When the quit's wait runs out (the bound after the first quit, a
    // moment after a second one); none before a quit.
    std::optional<std::chrono::steady_clock::time_point> deadline() const { return m_deadline; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> quitWhenWoundDown();
    // Lets the quit through, and ends the event loop even when a window
    // refuses to close.
    void leave();
    // Leaves without waiting for the wind-down any longer, saying in the log
    // what it has not kept.
    void leaveWorkBehind();

    QCoreApplication& m_app;
    WindDown m_windDown;
    QTimer m_bound;
    enum class State { running, windingDown, askedAgain, leaving } m_state = State::running;
    bool m_leftWorkBehind = false;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

} // namespace stillwick
