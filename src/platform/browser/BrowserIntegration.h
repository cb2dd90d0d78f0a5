// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Start-up of the browser extension bridge, called once by the application
// at start: it opens the shared bridge and installs the host manifests for
// the browsers used on this account, pointing at the host beside the app.
namespace stillwick::BrowserIntegration {

// Returns whether the bridge listens. A missing host program only means no
// browser can reach the app; it is logged.
bool start();

} // namespace stillwick::BrowserIntegration
