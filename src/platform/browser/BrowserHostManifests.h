// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The native-messaging host manifests that let a browser start
// stillwick-browser-host for our extension, and only for ours: each names
// the extension's fixed id.
namespace stillwick::BrowserHostManifests {

// The host's name, also the manifest's file name without ".json".
QString hostName();
// Our extension's id in the Chromium family (fixed by the public key in its
// manifest) and in Firefox.
QString chromiumExtensionId();
QString firefoxExtensionId();

enum class Kind { chromium, firefox };

// The manifest a browser of that kind reads.
QByteArray manifest(Kind kind, const QString& hostPath);

// Writes the manifest into a browser's native-messaging folder (created when
// missing), unless it already holds exactly that. Returns the file's path.
// Throws FileWriteError.
QString write(Kind kind, const QString& folder, const QString& hostPath);

// A browser's native-messaging folder for its everyday profiles.
struct Location {
    QString applicationId;
    Kind kind;
    QString browserFolder; // present once the browser has been used
    QString hostsFolder;
};
QList<Location> locations();

// Writes the manifests for every browser that has been used on this account.
// Returns the paths written or already current; failures are logged.
QStringList install(const QString& hostPath);

// The host program installed beside the running application, if there is one.
std::optional<QString> installedHostPath();

} // namespace stillwick::BrowserHostManifests
