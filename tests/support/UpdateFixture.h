// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/LoopbackHttpServer.h"
#include "support/UpdateArchives.h"
#include "updates/Release.h"
#include "updates/UpdateController.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace stillwick::test {

// What the update tests stand on: a self-contained copy of the app (version
// 1.0, build 100) in a folder of its own under a temporary folder, a loopback
// server that serves the feed and the archives, the key releases are signed
// with, and a relaunch that is only recorded.
class UpdateFixture {
public:
    // The installed copy's build.
    static constexpr qint64 installedBuild = 100;

    UpdateFixture();

    // The folder that holds the installed copy, and the copy itself.
    QString parentFolder() const { return m_temporary.filePath(QStringLiteral("apps")); }
    QString installFolder() const { return parentFolder() + QStringLiteral("/Stillwick"); }
    // The version file of the copy in place.
    QByteArray installedVersion() const;
    // Every file and folder of the copy in place, by its path inside the
    // copy ("/" ends a folder's, "-> " leads a link's target), with what a
    // file holds.
    QMap<QString, QByteArray> installedFiles() const;
    // Names in the parent folder besides the copy (update and parking
    // folders left behind).
    QStringList strayEntries() const;

    // Serves `archive` at `path` and returns the release the feed would
    // list for it, signed with the fixture's key.
    Release publish(const QByteArray& path, const QByteArray& archive, const QString& version, qint64 build);
    // An archive that holds a self-contained copy of version `version`.
    static QByteArray appArchive(const QByteArray& version, qint64 build);
    // Serves a feed that lists `releases` at /appcast.xml.
    void serveFeed(const std::vector<Release>& releases);
    static QByteArray feedFor(const std::vector<Release>& releases);

    // Running the installed copy.
    UpdateInstaller::Configuration installerConfiguration();
    UpdateController::Configuration controllerConfiguration(qint64 runningBuild);

    LoopbackHttpServer& server() { return m_server; }
    const SigningKey& key() const { return m_key; }
    // The programs handed to the relaunch, in order.
    const QStringList& relaunched() const { return *m_relaunched; }
    QString temporaryPath(const QString& name) const { return m_temporary.filePath(name); }

private:
    QTemporaryDir m_temporary;
    LoopbackHttpServer m_server{0};
    SigningKey m_key;
    std::shared_ptr<QStringList> m_relaunched = std::make_shared<QStringList>();
};

} // namespace stillwick::test
