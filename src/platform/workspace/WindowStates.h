// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWindow;

// What the window manager does for windows that float over the others, such
// as pinned images, beyond what Qt's window flags say.
namespace stillwick::workspace {

// Asks the window manager to show the window on every desktop (sticky).
// Works on a window before and after it is shown. False without a window
// system that has desktops.
bool showOnAllDesktops(QWindow* window);

// Lets pointer input pass through the window to whatever lies below it (an
// empty input shape), or makes the window take it again. False when the
// window system cannot do that.
bool setClickThrough(QWindow* window, bool clickThrough);

} // namespace stillwick::workspace
