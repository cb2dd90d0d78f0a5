// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the app listens for the browser host. Shared by the app and by
// stillwick-browser-host, which the browser starts with the user's session
// environment, so both arrive at the same path.
namespace stillwick::BrowserBridgeEndpoint {

// The private folder holding the socket: the application id under
// $XDG_RUNTIME_DIR (or under the private temporary folder without one).
QString folder();

// The socket inside folder().
QString socketPath();

} // namespace stillwick::BrowserBridgeEndpoint
