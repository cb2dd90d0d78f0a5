// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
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
