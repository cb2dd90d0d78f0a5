// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick {

// Raises the soft limit of open files to the hard limit. The default soft
// limit (often 1024) is meant for programs that wait with select(); ours
// waits with poll and holds a socket per browser host, a file per window
// and image, so it takes what the system allows, as servers do.
void raiseOpenFileLimit();

} // namespace stillwick
