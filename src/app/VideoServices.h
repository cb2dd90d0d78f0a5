// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "video/VideoWindowController.h"

#include <memory>

class QNetworkAccessManager;

namespace stillwick {

struct AppServices;
class YouTubeSession;

// The video windows wired to the parts of the app this build has: the
// history, the toasts, the file manager, the Trash, the settings, the
// pointer artwork and the user's YouTube account.
VideoWindowController::Services videoWindowServices(const AppServices& app, YouTubeUploads* youTube);

// The YouTube client on the app's settings and the keyring, opening the
// consent page in the user's browser; `network` must outlive it.
std::unique_ptr<YouTubeSession> youTubeSession(const AppServices& app, QNetworkAccessManager& network);

} // namespace stillwick
