// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/EditorServices.h"
#include "capture/Capture.h"
#include "quickaccess/QuickAccessController.h"
#include "video/Sharing.h"

#include <functional>

namespace stillwick {

class PinnedImageController;
class UserDefaults;
struct AppServices;

// Copies a capture as it is kept: a screenshot's image decoded from its file
// at the capture's scale, a recording's file address. False when the file
// cannot be read.
QCoro::Task<bool> copyCapture(Capture capture);

// The check before sharing as the app runs it, on `defaults`: the editor's
// review behind its first button, copies through copyCapture, its messages
// as toasts.
Sharing::Services sharingServices(const UserDefaults& defaults, const EditorOpener& open);

// What the thumbnail cards reach in the rest of the app, wired to the parts
// this build has among `app`; `pins` takes the cards' pins and `open` their
// Annotate.
QuickAccessController::Services quickAccessServices(const AppServices& app, PinnedImageController& pins,
                                                    EditorOpener open);

} // namespace stillwick
