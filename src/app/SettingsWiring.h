// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/SettingsServices.h"

namespace stillwick {

struct AppServices;
class PermissionsManager;

// What the settings window reaches in this build: the app's defaults,
// permissions and toasts, the screen's running applications with their
// desktop files, the keyring, the login item, the welcome window, the shell
// command's folders, the history's retention and the desktop's own settings.
// The update controller, the YouTube sign-in and the list of scripts for
// recordings are left empty until their parts are in the build.
SettingsServices settingsServices(const AppServices& services, PermissionsManager& permissions);

} // namespace stillwick
