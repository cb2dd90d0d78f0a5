// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Folders.h"
#include "support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
