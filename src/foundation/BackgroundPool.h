// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThreadPool>

namespace stillwick {

// The threads our own background work runs on (reading, decoding, encoding,
// exporting, drawing off screen), as many as the processors. Qt's global
// pool is left to Qt: the GUI thread's painting splits large fills and
// scaled images into pieces there and waits for them, so a job of ours
// holding one of its threads would hold up the GUI thread for as long.
// Waited for when the application goes, as the global pool is.
QThreadPool& backgroundPool();

} // namespace stillwick
