// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

namespace stillwick {

// Makes SIGTERM and SIGINT end the event loop the way the Quit command does,
// so that the process leaves through its normal exit path (exit status 0,
// the tray icon and the bus name given back) instead of being killed midway.
// Call once, after the application object exists.
void quitOnTerminationSignals(QCoreApplication& app);

// From now on SIGTERM and SIGINT end the process at once with `status`:
// for the exit after the event loop, where nothing is left to wind down and
// nothing reads the signals any longer, and a further quit means not to
// wait for what the exit waits for.
void endAtOnceOnTerminationSignals(int status);

} // namespace stillwick
