// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/UpdateFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace stillwick::test {

// Puts an installed copy, a server and a signing key together so that an update can be run from
// feed to relaunch. A test calls publish, which serves an archive and returns its Release, passes
// that to serveFeed, and gives controllerConfiguration or installerConfiguration to the code it
// tests. Those configurations point at the same server, key and folder. Afterwards
// installedVersion, installedFiles and strayEntries read the outcome from disk, and relaunched()
// tells which programs were handed over.
UpdateFixture::UpdateFixture()
{
    QDir().mkpath(parentFolder());
    makeSelfContainedApp(installFolder(), "1.0", installedBuild);
}

QByteArray UpdateFixture::installedVersion() const
{
    QFile file(installFolder() + QStringLiteral("/share/stillwick/version"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QMap<QString, QByteArray> UpdateFixture::installedFiles() const
{
    QMap<QString, QByteArray> files;
    const QString root = installFolder();
    // Hidden and System bring in dot files and broken links, so that they show in a comparison
    // too. Links to folders are listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = info.absoluteFilePath().mid(root.size());
        // Links are tested first, because isDir() follows a link and would take one to a folder
        // for the folder itself.
        if (info.isSymLink()) {
            files.insert(name, "-> " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            files.insert(name + QLatin1Char('/'), {});
        } else {
            QFile file(info.absoluteFilePath());
            // The marker keeps a file that cannot be opened apart from an empty one.
            files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)"));
        }
    }
    return files;
}

QStringList UpdateFixture::strayEntries() const
{
    QStringList entries = QDir(parentFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // This has to stay the last part of installFolder(), or the copy itself would count as stray.
    entries.removeAll(QStringLiteral("Stillwick"));
    return entries;
}

Release UpdateFixture::publish(const QByteArray& path, const QByteArray& archive, const QString& version, qint64 build)
{
    m_server.route(path, 200, archive);
    Release release;
    release.version = version;
    release.build = build;
    release.downloadURL = QUrl(m_server.url(QString::fromLatin1(path)));
    // Size and signature come from the very bytes served, so they agree until a test alters the
    // returned release.
    release.size = archive.size();
    release.signature = m_key.sign(archive);
    return release;
}

QByteArray UpdateFixture::appArchive(const QByteArray& version, qint64 build)
{
    return archiveBytes(selfContainedApp(QStringLiteral("Stillwick"), version, build));
}

QByteArray UpdateFixture::feedFor(const std::vector<Release>& releases)
{
    QByteArray feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="https://updates.stillwick.local/xml-namespaces/appcast"><channel>
)";
    for (const Release& release : releases) {
        feed += "<item><title>Version " + release.version.toUtf8() + "</title>";
        // Optional values that are unset leave out their element or attribute altogether, so a
        // test can list a release without a signature, for example.
        if (release.minimumSystemVersion)
            feed += "<sparkle:minimumSystemVersion>" + release.minimumSystemVersion->toUtf8()
                + "</sparkle:minimumSystemVersion>";
        if (release.notesURL)
            feed += "<sparkle:releaseNotesLink>" + release.notesURL->toEncoded() + "</sparkle:releaseNotesLink>";
        // sparkle:version carries the build number; the version text appears only in the title.
        feed += "<enclosure url=\"" + release.downloadURL.toEncoded() + "\" sparkle:version=\""
            + QByteArray::number(release.build) + "\"";
        if (release.size)
            feed += " length=\"" + QByteArray::number(*release.size) + "\"";
        if (release.signature)
            feed += " sparkle:edSignature=\"" + release.signature->toLatin1() + "\"";
        feed += " type=\"application/octet-stream\"/></item>\n";
    }
    return feed + "</channel></rss>\n";
}

void UpdateFixture::serveFeed(const std::vector<Release>& releases)
{
    m_server.route("/appcast.xml", 200, feedFor(releases));
}

UpdateInstaller::Configuration UpdateFixture::installerConfiguration()
{
    UpdateInstaller::Configuration configuration;
    configuration.publicKey = m_key.publicKey();
    configuration.installation = {UpdateInstallation::Kind::folder, installFolder(),
                                  installFolder() + QStringLiteral("/libexec/stillwick/stillwick-app")};
    // The lambda holds its own share of the list, so a configuration that outlives the fixture can
    // still append to it.
    configuration.relaunch = [relaunched = m_relaunched](const QString& program) { relaunched->append(program); };
    configuration.allowsLoopbackHttp = true;
    configuration.runningBuild = installedBuild;
    return configuration;
}

UpdateController::Configuration UpdateFixture::controllerConfiguration(qint64 runningBuild)
{
    UpdateController::Configuration configuration;
    configuration.feedURL = QUrl(m_server.url(QStringLiteral("/appcast.xml")));
    configuration.runningBuild = runningBuild;
    configuration.systemVersion = {2, 36, 0};
    configuration.installer = installerConfiguration();
    // Replaces the installed build that installerConfiguration filled in. With a runningBuild of
    // 200, the installer would otherwise still say 100 while the controller says 200.
    configuration.installer.runningBuild = runningBuild;
    return configuration;
}

} // namespace stillwick::test
