// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OrderlyQuit.h"

#include "foundation/Async.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QEvent>

namespace stillwick {

OrderlyQuit::OrderlyQuit(QCoreApplication& app, WindDown windDown) : m_app(app), m_windDown(std::move(windDown))
{
    app.installEventFilter(this);
}

bool OrderlyQuit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_app || event->type() != QEvent::Quit || m_state == State::leaving)
        return false;
    if (m_state == State::running) {
        m_state = State::windingDown;
        detach(quitWhenWoundDown(), QStringLiteral("Quitting"), log::App());
    }
    return true;
}

QCoro::Task<void> OrderlyQuit::quitWhenWoundDown()
{
    if (m_windDown) {
        QCoro::Task<void> windingDown = m_windDown();
        try {
            co_await windingDown;
        } catch (...) {
            // The app quits all the same.
            qCWarning(log::App).noquote()
                << "Quitting without waiting for the work under way:" << errorText(std::current_exception());
        }
    }
    m_state = State::leaving;
    QCoreApplication::quit();
}

} // namespace stillwick
