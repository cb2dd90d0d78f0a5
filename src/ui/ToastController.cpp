// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ToastController.h"

#include "foundation/Log.h"
#include "ui/ToastView.h"
#include "ui/WorkingModel.h"

namespace stillwick {

// Keeps at most one current toast and one working panel, each behind a QPointer. A toast is built
// anew by show() with a token of its own, and dismissLater() sleeps with that token before calling
// hide(); a newer toast or an earlier hide() cancels it. The working panel has no timer: it stays
// until hideWorking() and takes its texts from m_working. shared() makes its instance on first use
// and keeps it for the whole run.
ToastController& ToastController::shared()
{
    static auto* controller = new ToastController();
    return *controller;
}

ToastController::ToastController(QObject* parent)
    : ToastController([](std::chrono::milliseconds duration,
                         CancellationToken token) { return sleepFor(duration, std::move(token)); },
                      parent)
{
}

ToastController::ToastController(Sleep sleep, QObject* parent)
    : QObject(parent), m_sleep(std::move(sleep)), m_working(new WorkingModel(this))
{
}

ToastController::~ToastController()
{
    if (m_dismissTask)
        m_dismissTask->cancel();
    // The panels are made without this controller as parent, so they are deleted here; deleting a
    // null pointer does nothing.
    delete m_panel.data();
    delete m_workingPanel.data();
}

void ToastController::show(const QString& title, const std::optional<QString>& detail, const QString& systemImage,
                           const std::optional<Action>& action)
{
    // The old toast's timer must never hide the new one.
    if (m_dismissTask)
        m_dismissTask->cancel();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }

    QPointer<ToastController> self(this);
    auto* view = new ToastView(title, detail, systemImage, action, [self] {
        if (self)
            self->hide();
    });
    view->placeAtBottomCentre(FloatingPanel::visibleFrameUnderPointer());
    view->show();
    m_panel = view;

    CancellationToken token;
    m_dismissTask = token;
    detach(dismissLater(self, m_sleep, action ? actionDuration : plainDuration, token),
           QStringLiteral("Dismissing a toast"), log::App());
}

QCoro::Task<void> ToastController::dismissLater(QPointer<ToastController> controller, Sleep sleep,
                                                std::chrono::milliseconds duration, CancellationToken token)
{
    // A named task: the coroutine rule in foundation/Async.h.
    QCoro::Task<bool> sleeping = sleep(duration, token);
    co_await sleeping;
    // Both can change during the wait: a cancelled token means the toast on screen may be a newer
    // one, and the controller may be gone.
    if (token.isCancelled() || !controller)
        co_return;
    controller->hide();
}

void ToastController::hide()
{
    if (m_dismissTask)
        m_dismissTask->cancel();
    if (m_panel) {
        m_panel->hide();
        // hide() may run inside the click of the toast's own button, so the panel must outlive
        // this call.
        m_panel->deleteLater();
    }
    m_panel = nullptr;
}

void ToastController::showWorking(const QString& title, const std::optional<QString>& detail,
                                  std::function<void()> cancel)
{
    m_working->setTitle(title);
    m_working->setDetail(detail);
    // Replaces the former job's callback even with an empty one, before the early return for a
    // panel already shown.
    m_working->setCancel(std::move(cancel));
    if (m_workingPanel)
        return;
    auto* view = new WorkingView(m_working);
    view->placeAtBottomCentre(FloatingPanel::visibleFrameUnderPointer());
    view->show();
    m_workingPanel = view;
}

void ToastController::hideWorking()
{
    m_working->setCancel({});
    if (!m_workingPanel)
        return;
    m_workingPanel->hide();
    m_workingPanel->deleteLater();
    m_workingPanel = nullptr;
}

} // namespace stillwick
