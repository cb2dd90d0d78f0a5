// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"

#include <QPointer>
#include <QScreen>

#include <qcoro/qcorotask.h>

namespace stillwick {

class PinnedImageController;

// Pins a screenshot from its file: decodes it off the main thread, then
// pins it at the capture's scale on `screen` (none: the pin picks one). A
// recording, or a file that cannot be decoded, gets the system beep.
// True when a pin was made.
QCoro::Task<bool> pinCapture(QPointer<PinnedImageController> controller, Capture capture,
                             QPointer<QScreen> screen = nullptr);

} // namespace stillwick
