// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Opening the app at login: an XDG autostart entry in the user's config
// folder, which every freedesktop session starts at login.
namespace stillwick {

// $XDG_CONFIG_HOME/autostart/local.stillwick.Stillwick.desktop
QString loginItemFilePath();

// Whether the session will start the app at login: the entry exists and is
// not switched off (Hidden, or the GNOME flag set to false).
bool isLaunchAtLoginEnabled();

// Writes the entry for the running program (turning on) or removes it
// (turning off). Nothing on success, else a text for the user.
std::optional<QString> setLaunchAtLogin(bool enabled);

// The entry that starts `program`.
QByteArray loginItemContents(const QString& program);

} // namespace stillwick
