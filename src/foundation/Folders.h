// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDevice>
#include <QString>

#include <optional>

// The freedesktop folders that stand in for the Pictures, Caches and
// Application Support folders. Each returns the base folder; callers append
// their own path below it.
namespace stillwick::Folders {

// The application id, used as the folder name under config, cache and data.
QString appId();

QString home();
QString pictures(); // XDG_PICTURES_DIR, else ~/Pictures
QString caches(); // $XDG_CACHE_HOME, else ~/.cache
QString applicationSupport(); // $XDG_DATA_HOME, else ~/.local/share
QString config(); // $XDG_CONFIG_HOME, else ~/.config
QString runtime(); // $XDG_RUNTIME_DIR, else the private temporary folder

// A private per-user folder (mode 0700) for temporary files, never the shared
// /tmp itself. Created on first use.
QString temporary();

// Creates the folder with its intermediate folders. Each folder made gets
// `permissions` when given, else rwxr-xr-x, narrowed by the umask either way:
// a folder is never made writable by others because the umask allows it.
// When `permissions` is given and the last component is made here, it gets
// exactly these permissions. A folder that existed keeps its mode: when
// `permissions` keep group and others out, it must be this user's and closed
// to others already, else it is refused (logged with the reason) and left as
// it is. Only a folder named after the app, or one inside such a folder, is
// narrowed instead: ours, made wider by an older version or a plain ensure().
// Returns false when the folder cannot be created or is refused.
bool ensure(const QString& path, std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// ensure() with rwx------ : the user's settings, data and caches.
bool ensurePrivate(const QString& path);

// The folders made as ensure() makes them, without changing the mode of an
// existing one; 0 on success, else the errno of the step that failed.
int makePath(const QString& path, std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace stillwick::Folders
