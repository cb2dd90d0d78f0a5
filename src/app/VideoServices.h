// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "video/VideoWindowController.h"

namespace stillwick {

struct AppServices;

// The video windows wired to the parts of the app this build has: the
// history, the toasts, the file manager, the Trash, the settings and the
// pointer artwork. No YouTube client is in this build yet, so no upload is
// offered.
VideoWindowController::Services videoWindowServices(const AppServices& app);

} // namespace stillwick
