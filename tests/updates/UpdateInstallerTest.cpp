// SPDX-License-Identifier: GPL-3.0-or-later
// The installer against a loopback server: what it refuses before anything
// is unpacked, what it refuses while unpacking or after (an older build), a
// server that never stops sending, a disk that fills up, and the swap with
// its rollback. Every case leaves the installed copy as it was and nothing
// beside it.
#include "platform/archive/ArchiveExtraction.h"
#include "support/Await.h"
#include "support/BuildPaths.h"
#include "support/ChildRun.h"
#include "support/QtPrinting.h"
#include "support/UnwritableFolder.h"
#include "support/UpdateFixture.h"
#include "updates/UpdateInstaller.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// A small file system mounted in place of a folder for as long as this
// lives, each mount replacing the last. Needs a mount namespace of the
// test's own.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : m_folder(QFile::encodeName(folder)) {}
    ~SmallDisk() { unmount(); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // A new tmpfs with `options` ("size=2m,nr_inodes=8"); false (errno set)
    // when it couldn't be mounted.
    bool mount(const char* options)
    {
        unmount();
        m_mounted = ::mount("none", m_folder.constData(), "tmpfs", 0, options) == 0;
        return m_mounted;
    }

private:
    void unmount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        m_mounted = false;
    }

    QByteArray m_folder;
    bool m_mounted = false;
};

class UpdateInstallerTest : public testing::Test {
protected:
    // Runs the download and gives the failure's text, or nothing when it
    // succeeded (its app in `app`).
    std::optional<QString> download(const Release& release, QString* app = nullptr,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        UpdateInstaller installer(configuration, network);
        try {
            const QString path = test::await(
                installer.download(release, [this](double fraction) { progress.push_back(fraction); }), timeout);
            if (app)
                *app = path;
            return std::nullopt;
        } catch (const Error& error) {
            return error.description();
        }
    }

    test::UpdateFixture fixture;
    UpdateInstaller::Configuration configuration = fixture.installerConfiguration();
    std::vector<double> progress;
    QNetworkAccessManager network;
};

TEST_F(UpdateInstallerTest, DownloadsUnpacksAndSwapsTheCopyInPlace)
{
    std::vector<test::ArchiveEntry> entries = test::selfContainedApp(QStringLiteral("Stillwick"), "2.0", 200);
    // Links that stay inside the copy are kept.
    entries.push_back(test::ArchiveEntry::folder(QStringLiteral("Stillwick/lib/")));
    entries.push_back(test::ArchiveEntry::symlink(QStringLiteral("Stillwick/lib/stillwick-app"),
                                                  QStringLiteral("../bin/stillwick-app")));
    const Release release = fixture.publish("/S-2.0.zip", test::archiveBytes(entries), "2.0", 200);
    QString app;
    ASSERT_EQ(download(release, &app), std::nullopt);
    EXPECT_EQ(progress, (std::vector<double>{0.7, 0.9, 1.0}));
    EXPECT_TRUE(QFileInfo(app).fileName() == QStringLiteral("Stillwick")) << app.toStdString();
    // Unpacked in a private folder beside the installation.
    EXPECT_EQ(QFileInfo(app).absolutePath().section(QLatin1Char('/'), 0, -2), fixture.parentFolder());
    EXPECT_EQ(QFile::permissions(QFileInfo(app).absolutePath()),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                  | QFile::ExeUser);
    EXPECT_EQ(fixture.installedVersion(), "1.0");

    UpdateInstaller(configuration, network).replace(app);
    EXPECT_EQ(fixture.installedVersion(), "2.0");
    EXPECT_TRUE(QFileInfo(fixture.installFolder() + QStringLiteral("/libexec/stillwick/stillwick-app")).isExecutable());
    EXPECT_EQ(QFileInfo(fixture.installFolder() + QStringLiteral("/lib/stillwick-app")).symLinkTarget(),
              fixture.installFolder() + QStringLiteral("/bin/stillwick-app"));
    EXPECT_EQ(fixture.strayEntries(), QStringList());
    EXPECT_EQ(fixture.relaunched(), QStringList{configuration.installation.program});
}

TEST_F(UpdateInstallerTest, RefusesBeforeUnpacking)
{
    const QByteArray archive = test::UpdateFixture::appArchive("2.0", 200);
    fixture.server().route("/missing.zip", 404, "<html>Not Found</html>");
    fixture.server().route("/short.zip", 200, "0123456789");
    fixture.server().route("/moved.zip", 302, "", {"Location: http://192.0.2.1/S.zip"});

    struct Case {
        const char* name;
        std::function<Release()> release;
        QString failure;
    };
    const Case cases[] = {
        {"not found",
         [&] {
             Release r = fixture.publish("/S.zip", archive, "2.0", 200);
             r.downloadURL = QUrl(fixture.server().url(QStringLiteral("/missing.zip")));
             return r;
         },
         QStringLiteral("Couldn't download the update: the server answered 404.")},
        {"length differs",
         [&] {
             Release r = fixture.publish("/short.zip", "0123456789", "2.0", 200);
             r.size = 12;
             return r;
         },
         QStringLiteral("The download was 10 bytes, not the 12 the feed lists.")},
        {"signed with another key",
         [&] {
             Release r = fixture.publish("/S.zip", archive, "2.0", 200);
             r.signature = test::SigningKey(0x11).sign(archive);
             return r;
         },
         QStringLiteral("The update isn't signed by Stillwick: the signature doesn't match.")},
        {"signature of other bytes",
         [&] {
             Release r = fixture.publish("/S.zip", archive, "2.0", 200);
             r.signature = fixture.key().sign(archive + "x");
             return r;
         },
         QStringLiteral("The update isn't signed by Stillwick: the signature doesn't match.")},
        {"signature not base64",
         [&] {
             Release r = fixture.publish("/S.zip", archive, "2.0", 200);
             r.signature = QStringLiteral("not*base64");
             return r;
         },
         QStringLiteral("The update isn't signed by Stillwick: the signature doesn't match.")},
        {"no signature",
         [&] {
             Release r = fixture.publish("/S.zip", archive, "2.0", 200);
             r.signature.reset();
             return r;
         },
         QStringLiteral("The update isn't signed by Stillwick: the feed gives no signature.")},
        {"plain http elsewhere",
         [&] {
             Release r = fixture.publish("/S.zip", archive, "2.0", 200);
             r.downloadURL = QUrl(QStringLiteral("http://192.0.2.1/S.zip"));
             return r;
         },
         QStringLiteral("Couldn't download the update: the address doesn't use https.")},
        {"cut short",
         [&] {
             // The server states the archive's length, sends half of it and
             // closes the connection.
             fixture.server().stream("/cut.zip", archive.left(archive.size() / 2), "x", archive.size() / 2, false,
                                     {"Content-Length: " + QByteArray::number(archive.size())});
             Release r = fixture.publish("/S.zip", archive, "2.0", 200);
             r.downloadURL = QUrl(fixture.server().url(QStringLiteral("/cut.zip")));
             return r;
         },
         QStringLiteral("Couldn't download the update: Connection closed.")},
        {"redirected to plain http",
         [&] {
             Release r = fixture.publish("/S.zip", archive, "2.0", 200);
             r.downloadURL = QUrl(fixture.server().url(QStringLiteral("/moved.zip")));
             return r;
         },
         QStringLiteral("Couldn't download the update: the server sent it to an address that doesn't use https.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        EXPECT_EQ(download(c.release()), c.failure);
        // Nothing was unpacked: no progress past the checks, nothing left
        // beside the copy, which is untouched.
        EXPECT_EQ(progress, std::vector<double>());
        EXPECT_EQ(fixture.strayEntries(), QStringList());
        EXPECT_EQ(fixture.installedVersion(), "1.0");
    }
}

TEST_F(UpdateInstallerTest, FollowsARedirectToTheArchive)
{
    Release release = fixture.publish("/S-2.0.zip", test::UpdateFixture::appArchive("2.0", 200), "2.0", 200);
    fixture.server().route("/latest.zip", 302, "", {"Location: /S-2.0.zip"});
    release.downloadURL = QUrl(fixture.server().url(QStringLiteral("/latest.zip")));
    EXPECT_EQ(download(release), std::nullopt);
    EXPECT_EQ(progress, (std::vector<double>{0.7, 0.9, 1.0}));
}

TEST_F(UpdateInstallerTest, UnreachableServerGivesTheTransfersOwnWords)
{
    Release release = fixture.publish("/S.zip", test::UpdateFixture::appArchive("2.0", 200), "2.0", 200);
    fixture.server().close();
    const std::optional<QString> failure = download(release);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Couldn't download the update: "))
                && failure->contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << failure->toStdString();
    EXPECT_EQ(fixture.strayEntries(), QStringList());
}

TEST_F(UpdateInstallerTest, UnpackingWritesNothingOutsideTheUpdateFolder)
{
    // The update folder sits in the parent folder: "../canary.txt" from
    // there is this file.
    const QString canary = fixture.parentFolder() + QStringLiteral("/canary.txt");
    {
        QFile file(canary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("original");
    }
    auto app = test::selfContainedApp(QStringLiteral("Stillwick"), "2.0", 200);
    struct Case {
        const char* name;
        std::vector<test::ArchiveEntry> extra;
        bool tar;
        QString failure;
    };
    const Case cases[] = {
        {"dot-dot name",
         {test::ArchiveEntry::file(QStringLiteral("../canary.txt"), "overwritten")},
         false,
         QStringLiteral("Couldn't unpack the update: the archive holds an entry outside its folder: ../canary.txt")},
        {"dot-dot deeper",
         {test::ArchiveEntry::file(QStringLiteral("Stillwick/../../canary.txt"), "overwritten")},
         false,
         QStringLiteral("Couldn't unpack the update: the archive holds an entry outside its folder: "
                        "Stillwick/../../canary.txt")},
        {"absolute name",
         {test::ArchiveEntry::file(canary, "overwritten")},
         true,
         QStringLiteral("Couldn't unpack the update: the archive holds an entry outside its folder: ") + canary},
        {"through a link out",
         {test::ArchiveEntry::symlink(QStringLiteral("Stillwick/out"), QStringLiteral("../..")),
          test::ArchiveEntry::file(QStringLiteral("Stillwick/out/canary.txt"), "overwritten")},
         false,
         QStringLiteral("Couldn't unpack the update: the archive holds a link that leads outside its folder: "
                        "Stillwick/out")},
        {"hard link out",
         {test::ArchiveEntry::hardlink(QStringLiteral("Stillwick/canary.txt"), QStringLiteral("../canary.txt"))},
         true,
         QStringLiteral("Couldn't unpack the update: the archive holds a link that leads outside its folder: "
                        "Stillwick/canary.txt")},
        // Each link stays inside when read alone; followed through the
        // other, "l" is the folder above the update folder.
        {"a chain of two links out",
         {test::ArchiveEntry::symlink(QStringLiteral("Stillwick/x/y/s"), QStringLiteral("../../..")),
          test::ArchiveEntry::symlink(QStringLiteral("Stillwick/x/y/l"), QStringLiteral("s/.."))},
         false,
         QStringLiteral("Couldn't unpack the update: the archive holds a link that leads outside its folder: "
                        "Stillwick/x/y/l")},
        {"a link through a link that comes later",
         {test::ArchiveEntry::symlink(QStringLiteral("Stillwick/x/y/l"), QStringLiteral("s/..")),
          test::ArchiveEntry::symlink(QStringLiteral("Stillwick/x/y/s"), QStringLiteral("../../.."))},
         false,
         QStringLiteral("Couldn't unpack the update: the archive holds a link that leads outside its folder: "
                        "Stillwick/x/y/l")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        std::vector<test::ArchiveEntry> entries = app;
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        const QByteArray archive = test::archiveBytes(entries, c.tar);
        ASSERT_FALSE(archive.isEmpty());
        EXPECT_EQ(download(fixture.publish("/S.zip", archive, "2.0", 200)).value_or(QString()).toStdString(),
                  c.failure.toStdString());
        EXPECT_EQ(progress, std::vector<double>{0.7});
        QFile file(canary);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "original");
        EXPECT_EQ(fixture.strayEntries(), QStringList{QStringLiteral("canary.txt")});
        EXPECT_EQ(fixture.installedVersion(), "1.0");
    }
}

TEST_F(UpdateInstallerTest, AnArchiveWithoutTheAppAtItsTopIsRefused)
{
    const std::vector<test::ArchiveEntry> nested =
        test::selfContainedApp(QStringLiteral("Release/Stillwick"), "2.0", 200);
    const std::vector<test::ArchiveEntry> other = {test::ArchiveEntry::file(QStringLiteral("README"), "hello")};
    // A folder of that name, but not a copy of the app.
    const std::vector<test::ArchiveEntry> unmarked = {
        test::ArchiveEntry::file(QStringLiteral("Stillwick/libexec/stillwick/stillwick-app"), "#!/bin/sh\n", 0755)};
    for (const auto& entries : {nested, other, unmarked}) {
        progress.clear();
        EXPECT_EQ(download(fixture.publish("/S.zip", test::archiveBytes(entries), "2.0", 200)),
                  QStringLiteral("Couldn't unpack the update: the download contains no app."));
        EXPECT_EQ(progress, (std::vector<double>{0.7, 0.9}));
        EXPECT_EQ(fixture.strayEntries(), QStringList());
    }
}

// A zip whose entry states a size, a compressed size or a checksum that
// its data doesn't have is damaged, whoever signed it: the update fails
// before the copy is touched, and unpacking writes no more of the entry than
// it holds and states (no padding, no holes).
TEST_F(UpdateInstallerTest, AnArchiveWhoseEntriesLieIsDamaged)
{
    const QByteArray name = "Stillwick/lib/libpart.so";
    const QByteArray data(2000, 'x');
    std::vector<test::ArchiveEntry> entries = test::selfContainedApp(QStringLiteral("Stillwick"), "2.0", 200);
    entries.push_back(test::ArchiveEntry::folder(QStringLiteral("Stillwick/lib/")));
    entries.push_back(test::ArchiveEntry::file(QString::fromLatin1(name), data));
    const QByteArray sound = test::archiveBytes(entries);
    ASSERT_FALSE(sound.isEmpty());
    struct Case {
        const char* name;
        test::ZipField field;
        quint32 value;
    };
    const Case cases[] = {
        {"size stated as none", test::ZipField::size, 0},
        {"size stated as less", test::ZipField::size, 1000},
        {"size stated as more", test::ZipField::size, 4000},
        {"size stated as 4 GB", test::ZipField::size, 0xFFFFFFF0},
        {"another checksum", test::ZipField::checksum, 0xDEADBEEF},
        {"compressed size stated as less", test::ZipField::compressedSize, 8},
        {"compressed size stated as more", test::ZipField::compressedSize, 1000},
    };
    const QMap<QString, QByteArray> installed = fixture.installedFiles();
    ASSERT_FALSE(installed.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray archive = test::withStated(sound, name, c.field, c.value);
        ASSERT_FALSE(archive.isEmpty());
        progress.clear();
        EXPECT_EQ(download(fixture.publish("/S.zip", archive, "2.0", 200)),
                  QStringLiteral("Couldn't unpack the update: the archive is damaged."));
        EXPECT_EQ(progress, std::vector<double>{0.7});
        EXPECT_EQ(fixture.strayEntries(), QStringList());
        EXPECT_EQ(fixture.installedFiles(), installed);

        // Unpacked straight into a folder, whatever room its disk has.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("update.zip"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size());
        }
        const QString destination = folder.filePath(QStringLiteral("unpacked"));
        ASSERT_TRUE(QDir().mkpath(destination));
        try {
            archive::extractArchive(path, destination);
            ADD_FAILURE() << "unpacked";
        } catch (const archive::ExtractionError& error) {
            EXPECT_STREQ(error.what(), "the archive is damaged.");
        }
        const QFileInfo part(destination + QLatin1Char('/') + QString::fromLatin1(name));
        if (part.exists()) {
            const qint64 most = c.field == test::ZipField::size ? std::min<qint64>(c.value, data.size()) : data.size();
            EXPECT_LE(part.size(), most);
        }
    }
}

// The signature says that a copy is ours, not that it is newer: the build
// the copy itself gives decides, whatever the feed calls it. A folder gives
// it inside; an AppImage's archive carries it in a file beside the AppImage.
TEST_F(UpdateInstallerTest, OnlyANewerBuildReplacesTheCopy)
{
    const QString appImageName = QStringLiteral("Stillwick-x86_64.AppImage");
    const QString appImage = fixture.parentFolder() + QLatin1Char('/') + appImageName;
    struct Kind {
        const char* name;
        UpdateInstallation installation;
        std::function<std::vector<test::ArchiveEntry>(qint64 build)> archive;
        // The archive's entry that gives the build.
        QString buildEntry;
        // The new copy's name in the update folder.
        QString app;
    };
    const Kind kinds[] = {
        {"folder", configuration.installation,
         [](qint64 build) { return test::selfContainedApp(QStringLiteral("Stillwick"), "0.9", build); },
         QStringLiteral("Stillwick/") + UpdateInstallation::buildPath(), QStringLiteral("Stillwick")},
        {"AppImage",
         {UpdateInstallation::Kind::appImage, appImage, appImage},
         [&](qint64 build) { return test::appImageApp(appImageName, "0.9", build); },
         UpdateInstallation::appImageBuildPath(appImageName),
         appImageName},
    };
    struct Case {
        const char* name;
        // None: the copy doesn't say.
        std::optional<qint64> build;
        // Empty: the copy is taken.
        QString failure;
    };
    const Case cases[] = {
        {"older", 90,
         QStringLiteral(
             "Couldn't put the update in place: the download is build 90, not newer than this copy's build 100.")},
        {"the same", 100,
         QStringLiteral(
             "Couldn't put the update in place: the download is build 100, not newer than this copy's build 100.")},
        {"silent", std::nullopt,
         QStringLiteral("Couldn't put the update in place: the download doesn't say which build it is.")},
        {"newer", 101, QString()},
    };
    for (const Kind& kind : kinds) {
        configuration.installation = kind.installation;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            progress.clear();
            std::vector<test::ArchiveEntry> entries = kind.archive(c.build.value_or(0));
            if (!c.build) {
                ASSERT_EQ(std::erase_if(entries,
                                        [&](const test::ArchiveEntry& entry) { return entry.name == kind.buildEntry; }),
                          1u);
            }
            // The feed calls it the newest build there is.
            QString app;
            const Release release = fixture.publish("/S.zip", test::archiveBytes(entries), "9.9", 999);
            EXPECT_EQ(download(release, &app).value_or(QString()).toStdString(), c.failure.toStdString());
            if (!c.failure.isEmpty()) {
                EXPECT_EQ(progress, (std::vector<double>{0.7, 0.9}));
            } else {
                EXPECT_EQ(progress, (std::vector<double>{0.7, 0.9, 1.0}));
                EXPECT_EQ(QFileInfo(app).fileName(), kind.app);
                QDir(QFileInfo(app).absolutePath()).removeRecursively();
            }
            EXPECT_EQ(fixture.strayEntries(), QStringList());
            EXPECT_EQ(fixture.installedVersion(), "1.0");
        }
    }
}

// A server that never stops sending is cut off once it passes the feed's
// length, or what any update could take when the feed gives none, long
// before it could fill the disk.
TEST_F(UpdateInstallerTest, StopsADownloadThatRunsPastItsLength)
{
    constexpr qint64 endless = qint64(256) << 20;
    const QByteArray filler(64 * 1024, 'x');
    configuration.archiveSizeLimit = 1 << 20;
    struct Case {
        const char* name;
        std::optional<qint64> listed;
        // The server states its (endless) length up front.
        bool announced;
        QString failure;
    };
    const Case cases[] = {
        {"past the feed's length", 1000, false,
         QStringLiteral("Couldn't download the update: the server sent more than the 1000 bytes the feed lists.")},
        {"announced longer than the feed's length", 1000, true,
         QStringLiteral("The download was 268435456 bytes, not the 1000 the feed lists.")},
        {"no length in the feed", std::nullopt, false,
         QStringLiteral("Couldn't download the update: the server sent more than the 1 MB an update may take.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        fixture.server().stream("/endless.zip", filler, filler, endless, c.announced);
        Release release = fixture.publish("/S.zip", test::UpdateFixture::appArchive("2.0", 200), "2.0", 200);
        release.downloadURL = QUrl(fixture.server().url(QStringLiteral("/endless.zip")));
        release.size = c.listed;
        const qint64 before = fixture.server().streamedBytes();
        EXPECT_EQ(download(release), c.failure);
        EXPECT_LT(fixture.server().streamedBytes() - before, endless / 4) << "the transfer went on";
        EXPECT_EQ(progress, std::vector<double>());
        EXPECT_EQ(fixture.strayEntries(), QStringList());
        EXPECT_EQ(fixture.installedVersion(), "1.0");
    }
}

// A feed whose length is not the archive's fails the update as soon as that
// shows, saying both, whatever the archive's size. A transfer aborted for
// its length was read on for ever, never returning to the event loop while
// memory grew, so the cases run in a child process that is ended should it
// run on or grow past what any of these downloads needs.
TEST_F(UpdateInstallerTest, AWrongLengthFailsTheUpdateAtOnce)
{
    if (!test::isChildRun()) {
        const test::BoundedRun child = test::runThisTestBounded(60000, 400);
        EXPECT_FALSE(child.outOfTime) << "a download never ended";
        EXPECT_FALSE(child.outOfMemory) << "a download took " << child.peakMB << " MB";
        EXPECT_TRUE(child.exitCode == 0 && child.output.contains(QStringLiteral("[  PASSED  ] 1 test")))
            << child.output.toStdString();
        return;
    }
    // Noise, so that the archive is as large as what it holds.
    QByteArray noise(8 << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    std::vector<test::ArchiveEntry> large = test::selfContainedApp(QStringLiteral("Stillwick"), "2.0", 200);
    large.push_back(test::ArchiveEntry::folder(QStringLiteral("Stillwick/lib/")));
    large.push_back(test::ArchiveEntry::file(QStringLiteral("Stillwick/lib/libpart.so"), noise));
    const struct {
        const char* name;
        QByteArray archive;
    } archives[] = {
        {"small", test::UpdateFixture::appArchive("2.0", 200)},
        {"large", test::archiveBytes(large)},
    };
    for (const auto& archive : archives) {
        const qint64 size = archive.archive.size();
        const struct {
            const char* name;
            qint64 listed;
        } lengths[] = {
            {"zero", 0},
            {"one byte short", size - 1},
            {"one byte long", size + 1},
            {"half", size / 2},
        };
        for (const auto& length : lengths) {
            // Printed as it starts: a child that is ended shows where.
            std::printf("%s archive of %lld bytes, listed as %lld\n", archive.name, static_cast<long long>(size),
                        static_cast<long long>(length.listed));
            std::fflush(stdout);
            SCOPED_TRACE(std::string(archive.name) + " archive, " + length.name);
            progress.clear();
            Release release = fixture.publish("/S.zip", archive.archive, "2.0", 200);
            release.size = length.listed;
            EXPECT_EQ(
                download(release, nullptr, std::chrono::seconds(10)),
                QStringLiteral("The download was %1 bytes, not the %2 the feed lists.").arg(size).arg(length.listed));
            EXPECT_EQ(progress, std::vector<double>());
            EXPECT_EQ(fixture.strayEntries(), QStringList());
            EXPECT_EQ(fixture.installedVersion(), "1.0");
        }
    }
}

// On a disk too small for the update the installation fails, says why, and
// the copy stays as it was: an archive that doesn't fit, a copy that
// wouldn't fit unpacked or whose files it has no inodes for, and a file
// whose writing fails halfway.
TEST_F(UpdateInstallerTest, AFullDiskLeavesTheCopyAsItWas)
{
    // Mounting a small file system needs a mount namespace of its own.
    if (test::rerunInMountNamespace())
        return;
    SmallDisk disk(fixture.parentFolder());
    // A new disk in place of the parent folder, holding the copy.
    const auto mountDisk = [&](const char* options) {
        return disk.mount(options)
            && test::makeSelfContainedApp(fixture.installFolder(), "1.0", test::UpdateFixture::installedBuild);
    };
    // Noise doesn't compress: its archive is larger than the disk. Zeros
    // do: a small archive that unpacks to more than the disk holds.
    QByteArray noise(3000000, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray zeros(3000000, '\0');
    auto withLibrary = [](const QByteArray& data) {
        std::vector<test::ArchiveEntry> entries = test::selfContainedApp(QStringLiteral("Stillwick"), "2.0", 200);
        entries.push_back(test::ArchiveEntry::folder(QStringLiteral("Stillwick/lib/")));
        entries.push_back(test::ArchiveEntry::file(QStringLiteral("Stillwick/lib/libpart.so"), data));
        return test::archiveBytes(entries);
    };
    // Many small files: the room is there, the disk's inodes are not.
    std::vector<test::ArchiveEntry> manyFiles = test::selfContainedApp(QStringLiteral("Stillwick"), "2.0", 200);
    manyFiles.push_back(test::ArchiveEntry::folder(QStringLiteral("Stillwick/lib/")));
    for (int i = 0; i < 64; ++i)
        manyFiles.push_back(
            test::ArchiveEntry::file(QStringLiteral("Stillwick/lib/f%1").arg(i, 3, 10, QLatin1Char('0')), "x"));
    struct Case {
        const char* name;
        const char* disk;
        QByteArray archive;
        QString failureStart;
        QString failureEnd;
        std::vector<double> progress;
    };
    const Case cases[] = {
        {"the archive",
         "size=2m",
         withLibrary(noise),
         QStringLiteral("Couldn't download the update: the disk is full."),
         {},
         {}},
        {"the unpacked copy",
         "size=2m",
         withLibrary(zeros),
         QStringLiteral("Couldn't unpack the update: the disk doesn't have the "),
         QStringLiteral(" MB it needs."),
         {0.7}},
        // The copy, the update folder and its archive take 14 of them.
        {"the unpacked copy's files",
         "size=8m,nr_inodes=32",
         test::archiveBytes(manyFiles),
         QStringLiteral("Couldn't unpack the update: the disk is full."),
         {},
         {0.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mountDisk(c.disk)) << std::strerror(errno);
        progress.clear();
        const QString failure = download(fixture.publish("/S.zip", c.archive, "2.0", 200)).value_or(QString());
        EXPECT_TRUE(failure.startsWith(c.failureStart) && failure.endsWith(c.failureEnd)) << failure.toStdString();
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(fixture.strayEntries(), QStringList());
        EXPECT_EQ(fixture.installedVersion(), "1.0");
    }

    // Unpacked straight onto the full disk: the write that fails ends it,
    // rather than leaving a file with a hole where the rest should be.
    ASSERT_TRUE(mountDisk("size=2m")) << std::strerror(errno);
    QTemporaryDir elsewhere;
    const QString archive = elsewhere.filePath(QStringLiteral("update.zip"));
    {
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(withLibrary(zeros));
    }
    const QString folder = fixture.parentFolder() + QStringLiteral("/unpacked");
    ASSERT_TRUE(QDir().mkpath(folder));
    try {
        archive::extractArchive(archive, folder);
        ADD_FAILURE() << "unpacked onto a full disk";
    } catch (const archive::ExtractionError& error) {
        EXPECT_STREQ(error.what(), "the disk is full.");
    }
}

// Whichever step runs out of inodes first (the update folder, the archive,
// a folder or a file of the unpacked copy), the update fails saying that the
// disk is full, in the words of the step that was running, and the copy
// stays as it was. Every number of free inodes is tried, up to one that the
// whole update fits in.
TEST_F(UpdateInstallerTest, RunningOutOfInodesAnywhereSaysTheDiskIsFull)
{
    if (test::rerunInMountNamespace())
        return;
    SmallDisk disk(fixture.parentFolder());
    const QByteArray archive = test::UpdateFixture::appArchive("2.0", 200);
    const QMap<QString, QByteArray> installed = fixture.installedFiles();
    int failures = 0;
    bool fitted = false;
    for (int inodes = 1; inodes <= 64; ++inodes) {
        SCOPED_TRACE(testing::Message() << inodes << " inodes");
        const QByteArray options = "size=8m,nr_inodes=" + QByteArray::number(inodes);
        ASSERT_TRUE(disk.mount(options.constData())) << std::strerror(errno);
        // Too few for the copy itself.
        if (!test::makeSelfContainedApp(fixture.installFolder(), "1.0", test::UpdateFixture::installedBuild))
            continue;
        ASSERT_EQ(fixture.installedFiles(), installed);
        progress.clear();
        const std::optional<QString> failure = download(fixture.publish("/S.zip", archive, "2.0", 200));
        if (!failure) {
            fitted = true;
            break;
        }
        ++failures;
        // The download ends at 0.7, once the archive is written and checked.
        const bool downloading = progress.empty();
        EXPECT_EQ(*failure,
                  downloading ? QStringLiteral("Couldn't download the update: the disk is full.")
                              : QStringLiteral("Couldn't unpack the update: the disk is full."));
        EXPECT_EQ(progress, downloading ? std::vector<double>() : std::vector<double>{0.7});
        EXPECT_EQ(fixture.strayEntries(), QStringList());
        EXPECT_EQ(fixture.installedFiles(), installed);
    }
    EXPECT_TRUE(fitted) << "the update never fitted";
    EXPECT_GT(failures, 0);
}

TEST_F(UpdateInstallerTest, AnUnwritableParentLeavesTheCopyAsItWas)
{
    const Release release = fixture.publish("/S-2.0.zip", test::UpdateFixture::appArchive("2.0", 200), "2.0", 200);
    ASSERT_TRUE(test::makeUnwritable(fixture.parentFolder()));
    auto restore = qScopeGuard([&] { test::makeWritable(fixture.parentFolder()); });
    const std::optional<QString> failure = download(release);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Couldn't put the update in place: "))) << failure->toStdString();
    EXPECT_EQ(fixture.server().requests().size(), 0u);
    EXPECT_EQ(fixture.installedVersion(), "1.0");
}

TEST_F(UpdateInstallerTest, AFolderThatTurnsUnwritableBeforeTheSwapIsRolledBack)
{
    const Release release = fixture.publish("/S-2.0.zip", test::UpdateFixture::appArchive("2.0", 200), "2.0", 200);
    QString app;
    ASSERT_EQ(download(release, &app), std::nullopt);
    UpdateInstaller installer(configuration, network);
    {
        ASSERT_TRUE(test::makeUnwritable(fixture.parentFolder()));
        auto restore = qScopeGuard([&] { test::makeWritable(fixture.parentFolder()); });
        try {
            installer.replace(app);
            ADD_FAILURE() << "the swap went through";
        } catch (const UpdateInstaller::Failure& failure) {
            EXPECT_EQ(failure.kind(), UpdateInstaller::Failure::Kind::install);
            EXPECT_TRUE(failure.description().startsWith(QStringLiteral("Couldn't put the update in place: ")));
        }
        EXPECT_EQ(fixture.installedVersion(), "1.0");
    }
    EXPECT_EQ(fixture.relaunched(), QStringList());
    // What was left of the update (its folder, which the unwritable parent
    // kept) goes with the next.
    QDir(QFileInfo(app).absolutePath()).removeRecursively();

    // The old copy parked, then the new one gone before it could move in:
    // the old copy goes back.
    ASSERT_EQ(download(release, &app), std::nullopt);
    ASSERT_TRUE(QDir(app).removeRecursively());
    try {
        installer.replace(app);
        ADD_FAILURE() << "the swap went through";
    } catch (const UpdateInstaller::Failure& failure) {
        // The system's own words for the error, in the user's language.
        EXPECT_EQ(failure.description(),
                  QStringLiteral("Couldn't put the update in place: ") + QString::fromLocal8Bit(std::strerror(ENOENT))
                      + QLatin1Char('.'));
    }
    EXPECT_EQ(fixture.installedVersion(), "1.0");
    EXPECT_EQ(fixture.strayEntries(), QStringList());
    EXPECT_EQ(fixture.relaunched(), QStringList());
}

TEST(UpdateInstaller, TakesArchivesOnlyOverHttpsOrFromThisMachineWhenAllowed)
{
    struct Case {
        const char* url;
        bool loopbackAllowed;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example/S.zip", false, true},
        {"HTTPS://updates.example/S.zip", false, true},
        {"http://updates.example/S.zip", false, false},
        {"http://updates.example/S.zip", true, false},
        {"http://127.0.0.1:8080/S.zip", false, false},
        {"http://127.0.0.1:8080/S.zip", true, true},
        {"http://[::1]/S.zip", true, true},
        {"http://localhost.attacker.example/S.zip", true, false},
        {"ftp://updates.example/S.zip", false, false},
        {"file:///tmp/S.zip", true, false},
        {"https:///S.zip", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateInstaller::isAllowedSource(QUrl(QString::fromLatin1(c.url)), c.loopbackAllowed), c.allowed)
            << c.url;
}

TEST(UpdateInstallation, OnlyASelfContainedCopyOrAnAppImageUpdatesItself)
{
    QTemporaryDir root;
    const QString copy = root.filePath(QStringLiteral("Stillwick"));
    ASSERT_TRUE(test::makeSelfContainedApp(copy, "1.0", 100));
    const QString program = copy + QStringLiteral("/libexec/stillwick/stillwick-app");

    const UpdateInstallation selfContained = UpdateInstallation::forProgram(program, QString());
    EXPECT_EQ(selfContained.kind, UpdateInstallation::Kind::folder);
    EXPECT_EQ(selfContained.path, copy);
    EXPECT_EQ(selfContained.program, program);

    // The build folder, and a system install without the marker.
    EXPECT_FALSE(
        UpdateInstallation::forProgram(stillwick::test::binaryPath("libexec/stillwick-app"), {}).updatesItself());
    ASSERT_TRUE(QFile::remove(copy + QStringLiteral("/share/stillwick/self-contained")));
    EXPECT_FALSE(UpdateInstallation::forProgram(program, QString()).updatesItself());

    const QString image = root.filePath(QStringLiteral("Stillwick-x86_64.AppImage"));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const UpdateInstallation appImage =
        UpdateInstallation::forProgram(QStringLiteral("/tmp/.mount_x/usr/bin/app"), image);
    EXPECT_EQ(appImage.kind, UpdateInstallation::Kind::appImage);
    EXPECT_EQ(appImage.path, image);
    EXPECT_EQ(appImage.program, image);
    EXPECT_FALSE(
        UpdateInstallation::forProgram(program, root.filePath(QStringLiteral("gone.AppImage"))).updatesItself());
}

} // namespace
