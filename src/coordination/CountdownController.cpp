// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordination/CountdownController.h"

#include "capture/ScreenshotService.h"
#include "coordination/CountdownView.h"
#include "foundation/preferences/StoredSettings.h"

#include <QGuiApplication>
#include <QScreen>

#include <limits>
#include <utility>

namespace stillwick {

namespace {

// Shows a countdown card and tells the caller whether the time ran out. run fills the status,
// shows the card and sleeps in one-second steps, while the card follows the status through its
// change signals. Cancelling only sets a flag, which run reads when the current sleep returns;
// nothing clears that flag, so a controller serves one countdown.
constexpr int edgeInset = 24;

} // namespace

void CountdownStatus::setRemaining(int value)
{
    if (value == m_remaining)
        return;
    m_remaining = value;
    Q_EMIT remainingChanged();
}

void CountdownStatus::setTotal(int value)
{
    if (value == m_total)
        return;
    m_total = value;
    Q_EMIT totalChanged();
}

CountdownController::CountdownController(Sleep sleep, GlobalKey globalKey, QObject* parent)
    : QObject(parent), m_sleep(std::move(sleep)), m_globalKey(std::move(globalKey))
{
    if (!m_sleep)
        m_sleep = [](std::chrono::milliseconds duration, CancellationToken token) {
            return sleepFor(duration, std::move(token));
        };
}

CountdownController::~CountdownController()
{
    close();
}

int CountdownController::timerDelay(const UserDefaults& defaults)
{
    return StoredSettings::captureTimerDelay(defaults);
}

QRect CountdownController::panelFrame(const QRect& visibleFrame, const QSize& size)
{
    // A card 120 wide on a visible area of 1920 by 1040 at 0,0 gets x = 1920 - 120 - 24 = 1776 and
    // y = 24.
    return QRect(visibleFrame.x() + visibleFrame.width() - size.width() - edgeInset, visibleFrame.y() + edgeInset,
                 size.width(), size.height());
}

QCoro::Task<bool> CountdownController::run(qint64 seconds, QScreen* screen, CancellationToken token)
{
    if (seconds < 1)
        co_return true;
    const int total = int(std::min<qint64>(seconds, std::numeric_limits<int>::max()));
    // Both values are set before the card exists, so its ring opens full.
    m_status.setTotal(total);
    m_status.setRemaining(total);

    if (!screen)
        screen = ScreenLookup::underMouse();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    showPanel(screen);

    bool completed = false;
    int n = total;
    for (;;) {
        const bool waited = co_await m_sleep(std::chrono::seconds(1), token);
        // A countdown whose task was cancelled did not run out: no capture.
        if (!waited || token.isCancelled() || m_isCancelled)
            break;
        // For 3 seconds the card shows 3, 2 and 1, one sleep each; the third sleep completes the
        // countdown, and 0 is never shown.
        if (n > 1) {
            --n;
            m_status.setRemaining(n);
            continue;
        }
        completed = true;
        break;
    }
    // The card is hidden before the result is returned, so the caller does not continue with it
    // still showing.
    close();
    co_return completed;
}

void CountdownController::showPanel(QScreen* screen)
{
    auto* view = new CountdownView(m_status);
    const QSize size = view->sizeHint();
    view->setGeometry(panelFrame(screen ? screen->availableGeometry() : QRect(), size));
    view->show();
    view->raise();
    m_panel = view;

    if (!m_globalKey)
        return;
    QPointer<CountdownController> self(this);
    m_releaseCancelKey = m_globalKey(escapeKeyCode, [self] {
        if (self)
            self->cancel();
    });
}

void CountdownController::close()
{
    // Emptying the member first means the key is released once, although run and the destructor
    // both call close.
    if (std::function<void()> release = std::exchange(m_releaseCancelKey, {}))
        release();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = nullptr;
}

} // namespace stillwick
