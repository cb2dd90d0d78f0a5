// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;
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

// Calls `then`, on `context`'s thread and never once `context` is gone, when
// the window manager has placed the window after its last move or resize
// and the window system answers at once, with nothing left to do: the work
// of giving a grown window a copy of its contents, and what the window
// manager does about it, is behind it. Nothing waits meanwhile; the answers
// are looked for on a timer. Gives up after a few seconds (a window manager
// may leave a window where it is without a word, and other programs may
// keep the window system busy) and calls at once without a window system
// that can tell. Meanwhile Qt is not told that the window moved, grew or
// changed state (it would ask the server about it and wait behind that
// work); it is told once the window has settled, before `then`.
void whenWindowSettled(QObject* context, QWindow* window, std::function<void()> then);

// The same, but only until the window system has carried out everything
// this program asked of it so far, such as drawing the window's last
// painted frame.
void whenWindowSystemCaughtUp(QObject* context, QWindow* window, std::function<void()> then);

} // namespace stillwick::workspace
