// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/EditorServices.h"
#include "capture/Capture.h"
#include "quickaccess/QuickAccessController.h"

#include <functional>

namespace stillwick {

class PinnedImageController;

// Copies a capture as it is kept: a screenshot's image decoded from its file
// at the capture's scale, a recording's file address. False when the file
// cannot be read.
QCoro::Task<bool> copyCapture(Capture capture);

// What the thumbnail cards reach in the rest of the app, wired to the parts
// this build has; `pins` takes the cards' pins and `open` their Annotate.
QuickAccessController::Services quickAccessServices(PinnedImageController& pins, EditorOpener open);

} // namespace stillwick
