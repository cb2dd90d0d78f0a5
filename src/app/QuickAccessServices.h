// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "quickaccess/QuickAccessController.h"

#include <functional>

namespace stillwick {

class PinnedImageController;
struct AppServices;

// Opens a capture in the annotation editor (in its sensitive-info review
// when asked), a recording in the video window. Empty while the editor is
// not part of the app: the card's Annotate and the menu's entries that need
// it then show disabled.
using EditorOpener = std::function<void(const Capture&, bool findSensitiveInfo)>;
EditorOpener editorOpener();

// Copies a capture as it is kept: a screenshot's image decoded from its file
// at the capture's scale, a recording's file address. False when the file
// cannot be read.
QCoro::Task<bool> copyCapture(Capture capture);

// What the thumbnail cards reach in the rest of the app, wired to the parts
// this build has among `app`; `pins` takes the cards' pins.
QuickAccessController::Services quickAccessServices(const AppServices& app, PinnedImageController& pins);

} // namespace stillwick
