// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

class QCoreApplication;

namespace stillwick {

// Holds the application's quit (the tray's Quit, SIGTERM, a relaunch) back
// until `windDown` has ended the work that must not be cut off: a recording
// is stopped and finished, exports are cancelled and their files removed.
// Then the quit goes on as it came; quits asked for meanwhile change
// nothing. Main thread.
class OrderlyQuit : public QObject {
public:
    using WindDown = std::function<QCoro::Task<void>()>;

    OrderlyQuit(QCoreApplication& app, WindDown windDown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> quitWhenWoundDown();

    QCoreApplication& m_app;
    WindDown m_windDown;
    enum class State { running, windingDown, leaving } m_state = State::running;
};

} // namespace stillwick
