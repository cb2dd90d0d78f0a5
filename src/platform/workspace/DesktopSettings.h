// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The desktop's own settings program, for the pages the app points to.
namespace stillwick::workspace {

// The command that opens the desktop's keyboard-shortcut settings (GNOME,
// KDE Plasma, Xfce, Cinnamon, MATE), first found on the PATH; nothing when
// none of them is installed.
std::optional<QStringList> keyboardShortcutSettingsCommand();

// Starts that command apart from the app; false when there is none or it
// cannot be started.
bool openKeyboardShortcutSettings();

} // namespace stillwick::workspace
