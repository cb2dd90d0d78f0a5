// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Which browser a process is, read from /proc. The app uses it to tell which
// browser stands behind a host that connects, and whether a browser runs at
// all. Only processes of this user can be read, which are the only ones that
// matter.
namespace stillwick::BrowserProcesses {

// The application id under which a browser's windows are known, for the
// browser's executable; nothing for any other program.
std::optional<QString> applicationIdForExecutable(const QString& path);

// The one id for a browser that windows report under several ids
// ("chromium-browser" is Chromium's window class on Debian). Other ids are
// given back unchanged.
QString canonicalApplicationId(const QString& applicationId);

// The executable of a running process, or nothing when it cannot be read.
std::optional<QString> executableOf(qint64 processID);

// The application id of a running browser process; nothing for any other
// process or one that cannot be read.
std::optional<QString> applicationIdOf(qint64 processID);

// The browser process that started a native-messaging host: the host's
// parent when that is a browser, otherwise the browser process holding the
// other end of the host's stdin (a host may have been reparented).
std::optional<qint64> browserOfHost(qint64 hostProcessID);

// Whether a process of this browser (canonical id) runs.
bool isRunning(const QString& applicationId);

} // namespace stillwick::BrowserProcesses
