// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/SettingsServices.h"

namespace stillwick {

// The desktop's file dialog for a file request of the settings window: a
// folder, an image or an application's desktop file. Shown over `parent`
// without blocking; `done` gets the chosen path, or nothing when the user
// cancelled.
void showFileChooser(const SettingsServices::FileRequest& request, QWidget* parent,
                     std::function<void(std::optional<QString>)> done);

} // namespace stillwick
