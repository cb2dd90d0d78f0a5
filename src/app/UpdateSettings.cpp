// SPDX-License-Identifier: GPL-3.0-or-later
// The feed and the key come from the build and never from a setting or the
// environment: whoever could change them could hand the app any program.
#include "app/UpdateSettings.h"

#include "app/Relaunch.h"

#include <QCoreApplication>

namespace stillwick::UpdateSettings {

QUrl feedURL()
{
    static const QUrl url(QStringLiteral(STILLWICK_UPDATE_FEED));
    return url;
}

QByteArray publicKey()
{
    return QByteArray::fromBase64(QByteArrayLiteral(STILLWICK_UPDATE_PUBLIC_KEY));
}

qint64 buildNumber()
{
    // Anything but a whole number counts as build 0.
    return wholeNumber(QStringLiteral(STILLWICK_BUILD_NUMBER)).value_or(0);
}

UpdateController::Configuration standardConfiguration()
{
    UpdateController::Configuration configuration;
    configuration.feedURL = feedURL();
    configuration.runningBuild = buildNumber();
    configuration.systemVersion = SystemVersion::running();
    configuration.installer.publicKey = publicKey();
    configuration.installer.runningBuild = configuration.runningBuild;
    // An AppImage's runtime names the file it runs from in $APPIMAGE.
    configuration.installer.installation =
        UpdateInstallation::forProgram(QCoreApplication::applicationFilePath(), qEnvironmentVariable("APPIMAGE"));
    configuration.installer.relaunch = [](const QString& program) { relaunchApp(program); };
    return configuration;
}

} // namespace stillwick::UpdateSettings
