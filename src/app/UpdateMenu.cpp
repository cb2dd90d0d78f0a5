// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UpdateMenu.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "updates/UpdateController.h"

#include <memory>

namespace stillwick {

namespace {

// Runs an update check by hand, turns the state it ends in into a toast, and shows a running
// installation in the working panel. The check is a coroutine that holds weak pointers and tests
// them again after its wait, since the controller or the toasts may be deleted meanwhile. A found
// release gets a button that starts its installation. The states of that installation reach the
// user through the connection showInstallProgress makes, so that call has to come first.
QCoro::Task<void> checkAndTell(const QPointer<UpdateController>& controller, const QPointer<ToastController>& panel)
{
    // Copies in the coroutine's own frame: the references lead to the parameters of
    // checkForUpdatesFromMenu, which are gone once that function returns at the first suspension.
    QPointer<UpdateController> updates = controller;
    QPointer<ToastController> toasts = panel;
    if (!updates || !toasts)
        co_return;
    if (!updates->updatesItself()) {
        toasts->show(updatesElsewhereTitle(), updatesElsewhereDetail(), QStringLiteral("info.circle"));
        co_return;
    }
    co_await updates->check(true);
    if (!updates || !toasts)
        co_return;
    using Kind = UpdateController::State::Kind;
    const UpdateController::State state = updates->state();
    switch (state.kind) {
    case Kind::upToDate:
        toasts->show(QStringLiteral("You have the newest version."), std::nullopt,
                     QStringLiteral("checkmark.circle.fill"));
        break;
    case Kind::found: {
        const Release release = *state.release;
        // The button may be pressed long after this coroutine has ended, so the action keeps its
        // own copy of the release and a weak pointer to the controller. With the controller gone,
        // a press does nothing.
        ToastController::Action install{QStringLiteral("Update to ") + release.version, [updates, release] {
                                            if (updates)
                                                detach(updates->install(release), QStringLiteral("The update"),
                                                       log::Updates());
                                        }};
        toasts->show(QStringLiteral("Version ") + release.version + QStringLiteral(" is ready to install."),
                     std::nullopt, QStringLiteral("info.circle"), install);
        break;
    }
    case Kind::failed:
        toasts->show(QStringLiteral("The check didn't finish."), state.text,
                     QStringLiteral("exclamationmark.triangle.fill"));
        break;
    case Kind::idle:
    case Kind::checking:
    case Kind::downloading:
        break;
    }
}

} // namespace

QString updatesElsewhereTitle()
{
    return QStringLiteral("Updates come from where Stillwick was installed");
}

QString updatesElsewhereDetail()
{
    return QStringLiteral("Update it with your package manager, or build it again.");
}

QCoro::Task<void> checkForUpdatesFromMenu(QPointer<UpdateController> updates, QPointer<ToastController> toasts)
{
    return checkAndTell(updates, toasts);
}

void showInstallProgress(UpdateController& updates, ToastController& toasts)
{
    QPointer<UpdateController> controller(&updates);
    QPointer<ToastController> panel(&toasts);
    // Shared by all runs of the handler: true from a downloading state until the next state of
    // another kind. It tells a failed installation from a failed check, which is not reported
    // here.
    auto installing = std::make_shared<bool>(false);
    QObject::connect(&updates, &UpdateController::stateChanged, &toasts, [controller, panel, installing] {
        if (!controller || !panel)
            return;
        using Kind = UpdateController::State::Kind;
        const UpdateController::State state = controller->state();
        if (state.kind == Kind::downloading) {
            *installing = true;
            // A fraction of 0.256 becomes 25.6 and shows as 26 %.
            panel->showWorking(QStringLiteral("Updating Stillwick…"),
                               QStringLiteral("%1 %").arg(qRound(state.fraction * 100)));
            return;
        }
        if (!*installing)
            return;
        *installing = false;
        panel->hideWorking();
        if (state.kind == Kind::failed)
            panel->show(state.text, std::nullopt, QStringLiteral("exclamationmark.triangle.fill"));
    });
}

} // namespace stillwick
