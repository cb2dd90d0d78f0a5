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

// When the window has the keyboard, hands it back to the window manager,
// which gives it to the window that had it before (or the keys follow the
// pointer): a window that no longer takes keys then holds none. A window
// that already does not have the keyboard is left as it is. False when it
// did not have it or there is no window system to ask.
bool giveUpKeyboard(QWindow* window);

} // namespace stillwick::workspace
