// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppServices.h"

namespace stillwick::screen {
class ScreenSource;
}
namespace stillwick::workspace {
class Workspace;
}

namespace stillwick::test {

// The app's services for a unit test: a screen that cannot be captured,
// nothing in front, the shared toasts and defaults, and no history or hot
// keys. A test puts in the fakes it needs.
AppServices unitServices();

// The session's own screen backend, loaded once per test program: for the
// tests that capture the real display.
screen::ScreenSource& sessionScreen();
// The session's own workspace backend, loaded once per test program.
workspace::Workspace& sessionWorkspace();

} // namespace stillwick::test
