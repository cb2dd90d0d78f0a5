// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Folders.h"
#include "support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace stillwick;

namespace {

// Points the shared temporary folder at `dir` and hides the runtime folder
// for the life of the object.
class SharedTemporaryFolder {
public:
    explicit SharedTemporaryFolder(const QString& dir)
        : m_tmpdir(qgetenv("TMPDIR")), m_runtime(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(dir));
        qunsetenv("XDG_RUNTIME_DIR");
    }
    ~SharedTemporaryFolder()
    {
        restore("TMPDIR", m_tmpdir);
        restore("XDG_RUNTIME_DIR", m_runtime);
    }

private:
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray m_tmpdir;
    QByteArray m_runtime;
};

} // namespace

TEST(Folders, TemporaryFolderUnderASharedTmpIsNeverSomeoneElses)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString ours = shared.filePath(Folders::appId() + QLatin1Char('-') + QString::number(getuid()));
    QTemporaryDir elsewhere;
    // Someone got there first with a link to a folder of their choosing.
    ASSERT_TRUE(QFile::link(elsewhere.path(), ours));

    SharedTemporaryFolder environment(shared.path());
    const QString folder = Folders::temporary();
    EXPECT_NE(folder, ours);
    EXPECT_FALSE(folder.startsWith(elsewhere.path()));
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir() && !info.isSymLink());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    EXPECT_EQ(Folders::temporary(), folder) << "the same folder for the life of the process";
}

// Under a umask of 000 a plain mkdir would give rwxrwxrwx: anyone could put
// files among the user's captures or settings.
TEST(Folders, FoldersAreNeverMadeWritableByOthersWhateverTheUmask)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString shared = root.filePath(QStringLiteral("Pictures/Stillwick"));
    const QString own = root.filePath(QStringLiteral("data/local.stillwick.Stillwick"));
    const QString plain = root.filePath(QStringLiteral("config/autostart"));
    const mode_t previous = ::umask(0);
    const int sharedError = Folders::makePath(shared);
    const bool ownMade = Folders::ensurePrivate(own);
    const bool plainMade = Folders::ensure(plain);
    ::umask(previous);

    ASSERT_EQ(sharedError, 0);
    ASSERT_TRUE(ownMade);
    ASSERT_TRUE(plainMade);
    EXPECT_EQ(test::fileMode(shared), 0755);
    EXPECT_EQ(test::fileMode(root.filePath(QStringLiteral("Pictures"))), 0755);
    EXPECT_EQ(test::fileMode(own), 0700);
    EXPECT_EQ(test::fileMode(root.filePath(QStringLiteral("data"))), 0700);
    EXPECT_EQ(test::fileMode(plain), 0755);

    // A narrower umask narrows further; an existing folder keeps its mode.
    const QString narrow = root.filePath(QStringLiteral("narrow"));
    const mode_t before = ::umask(077);
    EXPECT_EQ(Folders::makePath(narrow), 0);
    ::umask(before);
    EXPECT_EQ(test::fileMode(narrow), 0700);
    ASSERT_TRUE(
        QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(Folders::makePath(shared), 0);
    EXPECT_EQ(test::fileMode(shared), 0700);

    // A file in the way is a failure with its reason.
    QFile blocker(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(Folders::makePath(root.filePath(QStringLiteral("file/below"))), ENOTDIR);
}

// Asking for a private folder where one exists already changes nothing that
// other programs rely on: the shared temporary folder or a folder of the user
// stays as it is and is refused; only our own folders, which an older
// version or a plain ensure() made wider, are narrowed.
TEST(Folders, AnExistingFolderIsCheckedNotChangedUnlessItIsOurs)
{
    struct Case {
        const char* name;
        QString path;
        int mode;
        bool usable;
        int modeAfter;
        bool otherOwner = false;
    };
    const QString own = Folders::appId();
    std::vector<Case> cases{
        {"SharedTemporaryFolder", QStringLiteral("tmp"), 01777, false, 01777},
        {"FolderOthersMayRead", QStringLiteral("home/user"), 0755, false, 0755},
        {"FolderTheGroupMayRead", QStringLiteral("projects"), 0750, false, 0750},
        {"PrivateAlready", QStringLiteral("mine"), 0700, true, 0700},
        {"NarrowerThanAsked", QStringLiteral("locked"), 0500, true, 0500},
        {"OurOwnFolder", QStringLiteral("data/") + own, 0755, true, 0700},
        {"InsideOurOwnFolder", QStringLiteral("cache/") + own + QStringLiteral("/Recordings"), 0755, true, 0700},
    };
    // Only root can give a folder to another user.
    if (::geteuid() == 0)
        cases.push_back({"SomeoneElsesPrivateFolder", QStringLiteral("other/") + own, 0700, false, 0700, true});

    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString folder = root.filePath(item.path);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(item.mode)), 0);
        if (item.otherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }

        EXPECT_EQ(Folders::ensurePrivate(folder), item.usable);
        EXPECT_EQ(test::fileMode(folder), item.modeAfter);
        EXPECT_EQ(Folders::ensure(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
                  item.usable);
        EXPECT_EQ(test::fileMode(folder), item.modeAfter);
        // Asked for without a mode, a folder is only looked for.
        EXPECT_TRUE(Folders::ensure(folder));
    }
}

// A folder named after us that is a link leads somewhere we did not make:
// that folder keeps its mode.
TEST(Folders, ALinkNamedAfterUsIsNotFollowedToNarrowItsTarget)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString target = root.filePath(QStringLiteral("synced/settings"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::setPermissions(target,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther));
    const QString link = root.filePath(QStringLiteral("config/") + Folders::appId());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(QFile::link(target, link));

    EXPECT_FALSE(Folders::ensurePrivate(link));
    EXPECT_EQ(test::fileMode(target), 0755);
}
