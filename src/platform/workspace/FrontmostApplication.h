// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace stillwick::workspace {

// The application in front: the owner of the session's active window
// (_NET_ACTIVE_WINDOW), as it was when it was looked up.
struct RunningApplication {
    // The active top-level client window; activating the application
    // activates this window again.
    std::uint32_t windowID = 0;
    std::optional<qint64> processID;
    // The freedesktop application id; this process's own windows carry the
    // app's id.
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;

    bool operator==(const RunningApplication&) const = default;
};

// Nothing without an X11 session, a window manager that names the active
// window, or an active window.
std::optional<RunningApplication> frontmostApplication();

// Asks the window manager to activate the application's window again (a
// _NET_ACTIVE_WINDOW request from a pager, which window managers honour
// without focus-stealing checks). False when the window is gone or there is
// no X11 session.
bool activate(const RunningApplication& application);

} // namespace stillwick::workspace
