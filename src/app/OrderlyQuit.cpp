// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OrderlyQuit.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/UnkeptWork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace stillwick {

OrderlyQuit::OrderlyQuit(QCoreApplication& app, WindDown windDown, std::chrono::milliseconds bound)
    : m_app(app), m_windDown(std::move(windDown))
{
    m_bound.setSingleShot(true);
    // Not a little late, as a coarse timer may be: the bound is promised.
    m_bound.setTimerType(Qt::PreciseTimer);
    m_bound.setInterval(bound);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        if (m_state == State::windingDown) {
            qCWarning(log::App).noquote()
                << QStringLiteral(
                       "Quitting without waiting longer than %1 s for the work under way: what is on disk stays")
                       .arg(double(m_bound.interval()) / 1000.0);
        } else if (m_state != State::askedAgain) {
            return;
        }
        leaveWorkBehind();
    });
    app.installEventFilter(this);
}

bool OrderlyQuit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_app || event->type() != QEvent::Quit || m_state == State::leaving)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (m_state == State::running) {
        m_state = State::windingDown;
        m_deadline = now + std::chrono::milliseconds(m_bound.interval());
        m_bound.start();
        detach(quitWhenWoundDown(), QStringLiteral("Quitting"), log::App());
        return true;
    }
    // Asked again while winding down: whoever asked does not want to wait.
    qCInfo(log::App) << "Quit asked again: quitting at once";
    if (m_state == State::windingDown) {
        // A moment still, for what is all but written, and never past the
        // bound.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline - now);
        const std::chrono::milliseconds wait = std::clamp(left, std::chrono::milliseconds(0), moment);
        m_state = State::askedAgain;
        m_deadline = now + wait;
        m_bound.start(wait);
        return true;
    }
    // Asked once more: not even that. Out of this event's delivery, so that
    // the quit it starts is not nested in it.
    m_deadline = now;
    QTimer::singleShot(0, this, [this] { leaveWorkBehind(); });
    return true;
}

QCoro::Task<void> OrderlyQuit::quitWhenWoundDown()
{
    // The app may have gone on without this wind-down, which may never end.
    QPointer<OrderlyQuit> self(this);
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
    if (self)
        self->leave();
}

void OrderlyQuit::leaveWorkBehind()
{
    if (m_state == State::leaving)
        return;
    const QStringList unkept = UnkeptWork::all();
    for (const QString& what : unkept)
        qCWarning(log::App).noquote() << "Quitting:" << what << "couldn't be kept: the quit could wait no longer";
    m_leftWorkBehind = true;
    leave();
}

void OrderlyQuit::leave()
{
    if (m_state == State::leaving)
        return;
    m_state = State::leaving;
    m_bound.stop();
    // Qt's own quit first: it closes the windows while the event loop still
    // runs. A window that refuses to close (one that would ask a question
    // nobody is there to answer) does not keep the app alive.
    QCoreApplication::quit();
    QCoreApplication::exit(0);
}

} // namespace stillwick
