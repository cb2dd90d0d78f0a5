// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>

class QScreen;
class QWidget;

namespace stillwick {

class UserDefaults;

// What the countdown card shows.
class CountdownStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(int remaining READ remaining NOTIFY remainingChanged)
    Q_PROPERTY(int total READ total NOTIFY totalChanged)

public:
    using QObject::QObject;

    // Seconds still to wait.
    int remaining() const { return m_remaining; }
    // The countdown's length, for the ring.
    int total() const { return m_total; }
    void setRemaining(int value);
    void setTotal(int value);

Q_SIGNALS:
    void remainingChanged();
    void totalChanged();

private:
    int m_remaining = 0;
    int m_total = 1;
};

// One countdown before a timed capture: a small card at the top right of a
// screen with the seconds left, which Escape cancels from any application.
// Make a new one for every countdown. Main thread.
class CountdownController : public QObject {
    Q_OBJECT

public:
    // Waits one second of the countdown: false when the token was cancelled
    // first.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;
    // Takes `keyCode` (ANSI virtual key code, no modifiers) for the whole
    // session, whichever application has the keyboard; `pressed` runs on
    // each press. Hands back what lets the key go again, or nothing when
    // the key could not be taken. app/ takes it through its hot keys.
    using GlobalKey = std::function<std::function<void()>(std::uint32_t keyCode, std::function<void()> pressed)>;

    // An empty `sleep` counts in real seconds; without `globalKey` Escape
    // does not cancel.
    CountdownController(Sleep sleep, GlobalKey globalKey, QObject* parent = nullptr);
    ~CountdownController() override;

    // The delay of a timed capture chosen in the settings: 3, 5 or 10.
    static int timerDelay(const UserDefaults& defaults);

    // True when the countdown ran out (at once for fewer than 1 second),
    // false when Escape or `token` cancelled it: a cancelled countdown is
    // never taken as finished. Without a screen: the one under the pointer,
    // else the primary one.
    QCoro::Task<bool> run(qint64 seconds, QScreen* screen, CancellationToken token = CancellationToken());

    CountdownStatus& status() { return m_status; }
    // The card while it is shown.
    QWidget* panel() const { return m_panel; }
    bool hasCancelHotKey() const { return bool(m_releaseCancelKey); }
    bool isCancelled() const { return m_isCancelled; }
    // What Escape does.
    void cancel() { m_isCancelled = true; }

    // The Escape key's virtual key code.
    static constexpr std::uint32_t escapeKeyCode = 53;

    // The card's frame: 24 points in from the right and top edges of the
    // screen's visible area.
    static QRect panelFrame(const QRect& visibleFrame, const QSize& size);

private:
    void showPanel(QScreen* screen);
    void close();

    Sleep m_sleep;
    GlobalKey m_globalKey;
    CountdownStatus m_status;
    QPointer<QWidget> m_panel;
    std::function<void()> m_releaseCancelKey;
    bool m_isCancelled = false;
};

} // namespace stillwick
