// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserHostManifests.h"

#include "foundation/AppProgram.h"
#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace stillwick::BrowserHostManifests {

// Writes the JSON files that tell browsers where the host program is and which extension may start
// it. install() walks the fixed list from locations(), skips browsers whose folder is missing and
// calls write() for the others; that compares the text from manifest() with the file on disk and
// replaces the file only when they differ. The functions keep no state between calls, so install()
// can be repeated at every start.
QString hostName()
{
    return QStringLiteral("local.stillwick.browser");
}

// Derived from the "key" in browser-extension/manifest.json (the first 128
// bits of the SHA-256 of the public key, written with the letters a to p).
QString chromiumExtensionId()
{
    return QStringLiteral("dleleghodhgmkennmjngpohngigjemjj");
}

QString firefoxExtensionId()
{
    return QStringLiteral("extension@stillwick.local");
}

QByteArray manifest(Kind kind, const QString& hostPath)
{
    // write() compares the whole text, so any change here, even of key order or spacing, makes the
    // files be written anew.
    nlohmann::ordered_json json;
    json["name"] = hostName().toStdString();
    json["description"] = "Stillwick reads the page address of captured browser windows and scrolls pages for "
                          "whole-page captures.";
    json["path"] = hostPath.toStdString();
    json["type"] = "stdio";
    // Chromium browsers expect the extension's origin with its closing slash, Firefox the bare id.
    // The braces make an array of one element in both cases.
    if (kind == Kind::chromium)
        json["allowed_origins"] = {QStringLiteral("chrome-extension://%1/").arg(chromiumExtensionId()).toStdString()};
    else
        json["allowed_extensions"] = {firefoxExtensionId().toStdString()};
    return QByteArray::fromStdString(json.dump(2)) + '\n';
}

QString write(Kind kind, const QString& folder, const QString& hostPath)
{
    const QString path = folder + QLatin1Char('/') + hostName() + QStringLiteral(".json");
    const QByteArray content = manifest(kind, hostPath);
    QFile existing(path);
    // A current file is left untouched; one that is missing, unreadable or different falls through
    // to writing.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return path;
    existing.close();
    if (!Folders::ensure(folder))
        throw FileWriteError(path, QStringLiteral("The folder cannot be created."));
    AtomicFile::write(path, content,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                          | QFileDevice::ReadOther);
    return path;
}

QList<Location> locations()
{
    const QString config = Folders::config();
    // For "BraveSoftware/Brave-Browser" the hosts folder is
    // BraveSoftware/Brave-Browser/NativeMessagingHosts below the config folder.
    auto chromium = [&](const QString& applicationId, const QString& folder) {
        const QString browserFolder = config + QLatin1Char('/') + folder;
        return Location{applicationId, Kind::chromium, browserFolder,
                        browserFolder + QStringLiteral("/NativeMessagingHosts")};
    };
    const QString mozilla = Folders::home() + QStringLiteral("/.mozilla");
    return {
        chromium(QStringLiteral("chromium"), QStringLiteral("chromium")),
        chromium(QStringLiteral("google-chrome"), QStringLiteral("google-chrome")),
        chromium(QStringLiteral("google-chrome-beta"), QStringLiteral("google-chrome-beta")),
        chromium(QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge")),
        chromium(QStringLiteral("brave-browser"), QStringLiteral("BraveSoftware/Brave-Browser")),
        // Firefox and Firefox ESR share one folder.
        Location{QStringLiteral("firefox"), Kind::firefox, mozilla,
                 mozilla + QStringLiteral("/native-messaging-hosts")},
    };
}

QStringList install(const QString& hostPath)
{
    QStringList written;
    for (const Location& location : locations()) {
        // Tests the browser's own folder, not the hosts folder inside it, which write() creates
        // when needed.
        if (!QFileInfo(location.browserFolder).isDir())
            continue;
        // Caught for each browser, so that one failure doesn't keep the others from getting their
        // manifest.
        try {
            written.append(write(location.kind, location.hostsFolder, hostPath));
        } catch (const Error& error) {
            qCWarning(log::BrowserBridge, "Couldn't install the browser host for %s: %s",
                      qUtf8Printable(location.applicationId), qUtf8Printable(error.description()));
        }
    }
    return written;
}

std::optional<QString> installedHostPath()
{
    const QFileInfo info(AppProgram::folder() + QStringLiteral("/stillwick-browser-host"));
    // Links are resolved to an absolute path, which the manifest needs on Linux.
    if (info.isFile() && info.isExecutable())
        return info.canonicalFilePath();
    return std::nullopt;
}

} // namespace stillwick::BrowserHostManifests
