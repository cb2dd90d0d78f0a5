// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace stillwick {

class FloatingPanel;
class WorkingModel;

// Short outcomes as toasts, and long jobs as the "working" panel: small
// floating panels at the bottom centre of the screen under the pointer that
// never take the keyboard. One toast at a time; a newer one replaces it at
// once. Main thread.
class ToastController : public QObject {
    Q_OBJECT
public:
    // The optional button of a toast.
    struct Action {
        QString title;
        std::function<void()> perform;
    };

    // Waits for a duration and tells whether it passed (false: cancelled).
    // Toasts go away through it, so that their timing can be driven.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;

    static constexpr std::chrono::milliseconds plainDuration{2500};
    static constexpr std::chrono::milliseconds actionDuration{5000};

    static ToastController& shared();

    explicit ToastController(QObject* parent = nullptr);
    explicit ToastController(Sleep sleep, QObject* parent = nullptr);
    ~ToastController() override;

    // Shows a toast with `systemImage` (a symbol id) at its left, replacing
    // any toast on screen. It goes away after 2.5 s, or 5 s with an action.
    void show(const QString& title, const std::optional<QString>& detail, const QString& systemImage,
              const std::optional<Action>& action = std::nullopt);
    void hide();

    // Shows the working panel with these texts, or only updates its texts
    // when it is already on screen. With `cancel` the panel offers a Cancel
    // button that calls it; without, the job cannot be stopped.
    void showWorking(const QString& title, const std::optional<QString>& detail, std::function<void()> cancel = {});
    void hideWorking();

    // The texts of the working panel; jobs may also write them directly.
    WorkingModel& working() const { return *m_working; }

    // The panels on screen, if any.
    FloatingPanel* panel() const { return m_panel; }
    FloatingPanel* workingPanel() const { return m_workingPanel; }

private:
    static QCoro::Task<void> dismissLater(QPointer<ToastController> controller, Sleep sleep,
                                          std::chrono::milliseconds duration, CancellationToken token);

    Sleep m_sleep;
    QPointer<FloatingPanel> m_panel;
    std::optional<CancellationToken> m_dismissTask;
    QPointer<FloatingPanel> m_workingPanel;
    WorkingModel* m_working;
};

} // namespace stillwick
