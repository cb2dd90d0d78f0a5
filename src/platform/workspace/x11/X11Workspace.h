// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/workspace/Workspace.h"

namespace stillwick::workspace::x11 {

// The application in front on an X11 desktop: the owner of the window the
// window manager names active (_NET_ACTIVE_WINDOW). Talks over Qt's own
// connection to the X server.
class X11Workspace final : public Workspace {
public:
    // Nothing without an X11 session, a window manager that names the active
    // window, or an active window.
    std::optional<RunningApplication> frontmostApplication() override;
    // A _NET_ACTIVE_WINDOW request from a pager, which window managers
    // honour without focus-stealing checks.
    bool activate(const RunningApplication& application) override;
};

// Whether a compositing manager owns the screen's _NET_WM_CM_S0 selection.
bool isCompositing();

} // namespace stillwick::workspace::x11
