// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UpdateStatusBridge.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "updates/UpdateController.h"

namespace stillwick {

// Translates the update controller's state into the settings window's own types and passes the
// tab's requests back. Both controller signals end in the one changed signal, after which a reader
// asks again, as no state is kept here. The controller is held weakly: once it is gone, the
// getters give empty values and the requests do nothing.
UpdateStatusBridge::UpdateStatusBridge(UpdateController& controller)
    : UpdateStatus(&controller), m_controller(&controller)
{
    connect(&controller, &UpdateController::stateChanged, this, &UpdateStatus::changed);
    connect(&controller, &UpdateController::lastCheckedChanged, this, &UpdateStatus::changed);
}

UpdateStatus::State UpdateStatusBridge::state() const
{
    if (!m_controller)
        return {};
    const UpdateController::State state = m_controller->state();
    using From = UpdateController::State::Kind;
    using To = UpdateStatus::State::Kind;
    State shown;
    switch (state.kind) {
    case From::idle:
        shown.kind = To::idle;
        break;
    case From::checking:
        shown.kind = To::checking;
        break;
    case From::upToDate:
        shown.kind = To::upToDate;
        break;
    case From::found:
        shown.kind = To::found;
        // A found state without a release still counts as found, with the shown release left
        // unset.
        if (state.release)
            shown.release = Release{state.release->version, state.release->notesURL};
        break;
    case From::downloading:
        shown.kind = To::downloading;
        shown.fraction = state.fraction;
        break;
    case From::failed:
        shown.kind = To::failed;
        shown.failure = state.text;
        break;
    }
    return shown;
}

std::optional<QDateTime> UpdateStatusBridge::lastChecked() const
{
    return m_controller ? m_controller->lastChecked() : std::nullopt;
}

QString UpdateStatusBridge::feedHost() const
{
    return m_controller ? m_controller->configuration().feedURL.host() : QString();
}

void UpdateStatusBridge::check()
{
    if (m_controller)
        detach(m_controller->check(true), QStringLiteral("The check for updates"), log::Updates());
}

void UpdateStatusBridge::install(const Release& release)
{
    if (!m_controller)
        return;
    const UpdateController::State state = m_controller->state();
    // The state may have moved on since the tab drew its button. If it showed 1.4 and the
    // controller has since found 1.5, the versions differ and nothing is installed, so the user
    // never gets a release they didn't agree to.
    if (state.kind != UpdateController::State::Kind::found || !state.release
        || state.release->version != release.version)
        return;
    // Qualified because plain Release means the tab's own type here, while the controller installs
    // from its full record.
    const stillwick::Release found = *state.release;
    detach(m_controller->install(found), QStringLiteral("The update"), log::Updates());
}

} // namespace stillwick
