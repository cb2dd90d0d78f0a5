// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/SettingsServices.h"

namespace stillwick {

struct AppServices;
class PermissionsManager;
class YouTubeSession;

// What the settings window reaches in this build: the app's defaults,
// permissions and toasts, the screen's running applications with their
// desktop files, the keyring, the login item, the welcome window, the shell
// command's folders, the history's retention and the desktop's own settings.
// The YouTube sign-in goes through the app's account (when there is one); the
// update controller reaches the About tab when this copy updates itself.
SettingsServices settingsServices(const AppServices& services, PermissionsManager& permissions,
                                  YouTubeSession* youTube = nullptr);

} // namespace stillwick
