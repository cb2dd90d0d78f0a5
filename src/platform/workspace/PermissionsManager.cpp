// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/PermissionsManager.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QPointer>

namespace stillwick {

// Keeps the last known answers about screen capture and accessibility, and signals only when a
// fresh answer differs. The answers come from the permission system the manager owns, read once at
// construction and again on each refresh. A request for screen capture also consults a stored
// flag, so that help appears only when an earlier request was made. That help is the settings page
// the first time in a run, and a toast with a button to it afterwards.
const QString PermissionsManager::toastTitle = QStringLiteral("Stillwick needs Screen Recording access");
const QString PermissionsManager::toastDetail = QStringLiteral(
    "Turn on Stillwick in Settings \u25B8 Apps \u25B8 Stillwick \u25B8 Screenshots, then quit and reopen it. "
    "If it's already on, turn it off and on again.");
const QString PermissionsManager::toastSymbol = QStringLiteral("exclamationmark.triangle.fill");
const QString PermissionsManager::toastActionTitle = QStringLiteral("Open Settings");

PermissionsManager::PermissionsManager(UserDefaults& defaults, QObject* parent)
    : PermissionsManager(workspace::sessionPermissionSystem(), nullptr, defaults, parent)
{
}

PermissionsManager::PermissionsManager(std::unique_ptr<workspace::PermissionSystem> system, ToastPresenter presenter,
                                       UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_system(std::move(system)), m_presenter(std::move(presenter)), m_defaults(defaults)
{
    // Set directly rather than through the setters, so construction emits no signal.
    m_hasScreenRecordingAccess = m_system->preflightScreenCapture();
    m_hasAccessibilityAccess = m_system->isAccessibilityTrusted();
}

PermissionsManager::~PermissionsManager() = default;

void PermissionsManager::refresh()
{
    setHasScreenRecordingAccess(m_system->preflightScreenCapture());
    setHasAccessibilityAccess(m_system->isAccessibilityTrusted());
}

void PermissionsManager::requestScreenRecordingAccess()
{
    // Read before the next line sets it; the other way round, even a first refusal would count as
    // a repeat.
    const bool askedBefore = m_defaults.boolForKey(SettingsKey::didRequestScreenRecordingAccess);
    m_defaults.setBool(SettingsKey::didRequestScreenRecordingAccess, true);

    const bool granted = m_system->requestScreenCapture();
    if (!granted && askedBefore) {
        // The desktop only prompts once; after that the user has to find the
        // switch themselves, so take them there.
        if (!m_didOpenScreenRecordingSettings) {
            // With nothing stored and every request refused, the first does nothing more, the
            // second opens the settings and the third shows the toast.
            m_didOpenScreenRecordingSettings = true;
            openScreenRecordingSettings();
        } else if (m_presenter) {
            // The toast can outlive the manager; the guarded pointer then turns null and its
            // button does nothing.
            QPointer<PermissionsManager> self(this);
            m_presenter(Toast{toastTitle, toastDetail, toastSymbol, toastActionTitle, [self] {
                                  if (self)
                                      self->openScreenRecordingSettings();
                              }});
        }
    }
    refresh();
}

void PermissionsManager::openScreenRecordingSettings()
{
    m_system->openScreenCaptureSettings();
}

void PermissionsManager::setHasScreenRecordingAccess(bool value)
{
    if (value == m_hasScreenRecordingAccess)
        return;
    // Stored before the signal, so a slot that calls the getter sees the new value.
    m_hasScreenRecordingAccess = value;
    Q_EMIT hasScreenRecordingAccessChanged();
}

void PermissionsManager::setHasAccessibilityAccess(bool value)
{
    if (value == m_hasAccessibilityAccess)
        return;
    m_hasAccessibilityAccess = value;
    Q_EMIT hasAccessibilityAccessChanged();
}

} // namespace stillwick
