// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserBridgeEndpoint.h"

#include "foundation/Folders.h"

#include <QDir>

namespace stillwick::BrowserBridgeEndpoint {

QString folder()
{
    const QString runtime = Folders::runtime();
    // Without a usable XDG_RUNTIME_DIR, runtime() already is our own private
    // temporary folder.
    const QString fromEnvironment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (fromEnvironment.isEmpty() || !QDir::isAbsolutePath(fromEnvironment))
        return runtime;
    return runtime + QLatin1Char('/') + Folders::appId();
}

QString socketPath()
{
    return folder() + QStringLiteral("/browser-bridge");
}

} // namespace stillwick::BrowserBridgeEndpoint
