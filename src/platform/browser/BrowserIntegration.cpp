// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserIntegration.h"

#include "foundation/Log.h"
#include "platform/browser/BrowserBridge.h"
#include "platform/browser/BrowserHostManifests.h"

namespace stillwick::BrowserIntegration {

// Opens the bridge's socket, then brings the browsers' manifests up to date. The result tells only
// whether the socket listens: manifests are installed either way, and a missing host program is
// just logged.
bool start()
{
    const bool listening = BrowserBridge::shared().listen();
    if (const auto host = BrowserHostManifests::installedHostPath())
        BrowserHostManifests::install(*host);
    else
        qCWarning(log::BrowserBridge,
                  "stillwick-browser-host is not installed beside the app; browsers can't reach it.");
    return listening;
}

} // namespace stillwick::BrowserIntegration
