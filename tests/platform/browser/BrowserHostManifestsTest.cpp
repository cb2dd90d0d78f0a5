// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserHostManifests.h"

#include "foundation/Folders.h"
#include "support/BuildPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace stillwick;
using json = nlohmann::json;

namespace {

// Checks the manifests that let browsers start the native messaging host, both as generated text
// and as files on disk. One test derives the extension id independently and compares it, the host
// name and the permission lists with what the generator returns. The other prepares browser
// folders, installs twice and reads the results back through a shared JSON reader. That reader
// yields a null value for a file it can't open and a discarded one for malformed text, so neither
// passes as an object.
json readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return json::parse(file.readAll().toStdString(), nullptr, false);
}

const QString hostPath = QStringLiteral("/usr/lib/stillwick/stillwick-browser-host");

} // namespace

TEST(BrowserHostManifests, PinTheExtensionOfThisRepository)
{
    const json extension = readJson(stillwick::test::sourcePath("browser-extension/manifest.json"));
    ASSERT_TRUE(extension.is_object());

    // Chromium derives an unpacked extension's id from the key it carries.
    const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(extension["key"].get<std::string>()));
    // Half of the 64 hex digits are kept, which is the first 16 bytes of the hash.
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    QString id;
    // Each hex digit becomes a letter from a to p: 0 gives 'a', c (12) gives 'm' and f (15) gives
    // 'p'.
    for (const char c : digest)
        id.append(QChar('a' + QByteArray(1, c).toInt(nullptr, 16)));
    EXPECT_EQ(BrowserHostManifests::chromiumExtensionId(), id);
    EXPECT_EQ(BrowserHostManifests::firefoxExtensionId().toStdString(),
              extension["browser_specific_settings"]["gecko"]["id"].get<std::string>());

    const json chromium =
        json::parse(BrowserHostManifests::manifest(BrowserHostManifests::Kind::chromium, hostPath).toStdString());
    EXPECT_EQ(chromium["name"], BrowserHostManifests::hostName().toStdString());
    EXPECT_EQ(chromium["path"], hostPath.toStdString());
    EXPECT_EQ(chromium["type"], "stdio");
    // The origin has to match in full, including the closing slash, and must be the only one
    // listed.
    EXPECT_EQ(chromium["allowed_origins"], json::array({"chrome-extension://" + id.toStdString() + "/"}));
    EXPECT_FALSE(chromium.contains("allowed_extensions"));

    const json firefox =
        json::parse(BrowserHostManifests::manifest(BrowserHostManifests::Kind::firefox, hostPath).toStdString());
    EXPECT_EQ(firefox["allowed_extensions"], json::array({"extension@stillwick.local"}));
    EXPECT_FALSE(firefox.contains("allowed_origins"));

    // The extension asks for the host under the same name.
    QFile background(stillwick::test::sourcePath("browser-extension/background.js"));
    ASSERT_TRUE(background.open(QIODevice::ReadOnly));
    // The quotes are part of the search, so the script must hold the name as a complete
    // single-quoted literal; a longer name containing it doesn't count.
    EXPECT_TRUE(background.readAll().contains("'" + BrowserHostManifests::hostName().toUtf8() + "'"));
}

TEST(BrowserHostManifests, InstallsOnlyForBrowsersThatWereUsed)
{
    // The test's own HOME and XDG_CONFIG_HOME are fresh.
    const QString config = Folders::config();
    // These folders are the only sign of use given: two under the config folder, while Firefox's
    // sits directly under the home folder.
    QDir().mkpath(config + QStringLiteral("/chromium/Default"));
    QDir().mkpath(config + QStringLiteral("/BraveSoftware/Brave-Browser"));
    QDir().mkpath(Folders::home() + QStringLiteral("/.mozilla/firefox"));

    const QStringList written = BrowserHostManifests::install(hostPath);
    const QString name = BrowserHostManifests::hostName() + QStringLiteral(".json");
    const QStringList expected{
        config + QStringLiteral("/chromium/NativeMessagingHosts/") + name,
        config + QStringLiteral("/BraveSoftware/Brave-Browser/NativeMessagingHosts/") + name,
        Folders::home() + QStringLiteral("/.mozilla/native-messaging-hosts/") + name,
    };
    // List equality also compares order, so the paths must come back as Chromium, Brave, Firefox.
    EXPECT_EQ(written, expected);
    // Installing must not create a folder for a browser that has none, or that browser would look
    // used from then on.
    EXPECT_FALSE(QDir(config + QStringLiteral("/google-chrome")).exists());
    EXPECT_FALSE(QDir(config + QStringLiteral("/microsoft-edge")).exists());
    EXPECT_EQ(readJson(expected.at(0))["path"], hostPath.toStdString());
    EXPECT_TRUE(readJson(expected.at(2)).contains("allowed_extensions"));

    // A moved app points the browsers at its new host.
    const QString moved = QStringLiteral("/opt/stillwick/stillwick-browser-host");
    // The manifest from the first call is still there, so this passes only if an existing file is
    // replaced.
    BrowserHostManifests::install(moved);
    EXPECT_EQ(readJson(expected.at(0))["path"], moved.toStdString());
}
