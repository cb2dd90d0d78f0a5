// SPDX-License-Identifier: GPL-3.0-or-later
// Opening at login through the XDG autostart folder of the (per-process,
// temporary) config folder.
#include "app/LoginItem.h"
#include "foundation/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Checks the login item functions against the entry file on disk: where it lives, what it holds,
// the state read back from it, and the text given when writing or removing it fails. The fixture
// removes the entry before and after a test, because the tests work on the same path. readFile and
// writeFile inspect or plant an entry without going through setLaunchAtLogin; readFile gives an
// empty array when the file can't be opened.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, since opening a file for writing doesn't. A failed ASSERT_TRUE
// leaves just this helper, so the calling test runs on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

class LoginItemTest : public testing::Test {
protected:
    // QFile::remove takes away a file but not a folder, so a test that puts a folder at this path
    // has to clear it itself.
    void SetUp() override { QFile::remove(loginItemFilePath()); }
    void TearDown() override { QFile::remove(loginItemFilePath()); }
};

} // namespace

TEST_F(LoginItemTest, TheEntryLivesInTheAutostartFolderOfTheConfigFolder)
{
    EXPECT_EQ(loginItemFilePath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/local.stillwick.Stillwick.desktop"));
}

TEST_F(LoginItemTest, TurningOnWritesAnEntryForThisProgramAndOffRemovesIt)
{
    EXPECT_FALSE(isLaunchAtLoginEnabled());

    EXPECT_EQ(setLaunchAtLogin(true), std::nullopt);
    EXPECT_TRUE(isLaunchAtLoginEnabled());
    const QByteArray contents = readFile(loginItemFilePath());
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\n")) << contents.constData();
    EXPECT_TRUE(contents.contains("\nType=Application\n"));
    // The newlines on both sides make this match the whole line. The path is expected unchanged
    // between the quotes, which holds as long as it has no characters that need escaping.
    EXPECT_TRUE(contents.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"))
        << contents.constData();
    // Nothing but the entry is left in the folder (no temporary file).
    EXPECT_EQ(QDir(QFileInfo(loginItemFilePath()).path()).entryList(QDir::Files),
              QStringList{QStringLiteral("local.stillwick.Stillwick.desktop")});

    // Turning on again keeps one entry.
    EXPECT_EQ(setLaunchAtLogin(true), std::nullopt);
    EXPECT_TRUE(isLaunchAtLoginEnabled());

    EXPECT_EQ(setLaunchAtLogin(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(loginItemFilePath()));
    EXPECT_FALSE(isLaunchAtLoginEnabled());
    // Off when already off is no failure.
    EXPECT_EQ(setLaunchAtLogin(false), std::nullopt);
}

TEST_F(LoginItemTest, AnEntrySwitchedOffByTheDesktopCountsAsOff)
{
    // In the last row Hidden=true stands under a second group, so it must not switch the entry
    // off: the key counts in [Desktop Entry].
    const struct {
        const char* contents;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=stillwick-app\n", true},
        {"[Desktop Entry]\nType=Application\nExec=stillwick-app\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nExec=stillwick-app\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=stillwick-app\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto& row : cases) {
        writeFile(loginItemFilePath(), row.contents);
        EXPECT_EQ(isLaunchAtLoginEnabled(), row.enabled) << row.contents;
    }
}

TEST_F(LoginItemTest, ProgramPathsAreQuotedSoThatTheSessionRunsExactlyThatFile)
{
    // The Exec value after the desktop file's string escapes and the
    // quoting rules for arguments.
    const struct {
        QString program;
        // A dollar sign shows both layers: quoting turns $ into \$, then the string escape doubles
        // the backslash, giving \\$. A single backslash becomes two and then four. A percent sign
        // is doubled so that it isn't read as the start of a field code.
        QByteArray exec;
    } cases[] = {
        {QStringLiteral("/usr/bin/stillwick-app"), R"(Exec="/usr/bin/stillwick-app")"},
        {QStringLiteral("/home/a b/stillwick-app"), R"(Exec="/home/a b/stillwick-app")"},
        {QStringLiteral("/opt/$HOME/`x`/\"q\"/stillwick-app"), R"(Exec="/opt/\\$HOME/\\`x\\`/\\"q\\"/stillwick-app")"},
        {QStringLiteral("/opt/back\\slash/app"), R"(Exec="/opt/back\\\\slash/app")"},
        {QStringLiteral("/opt/100%/app"), R"(Exec="/opt/100%%/app")"},
    };
    for (const auto& row : cases) {
        const QByteArray contents = loginItemContents(row.program);
        EXPECT_TRUE(contents.contains("\n" + row.exec + "\n")) << contents.constData();
    }
}

TEST_F(LoginItemTest, FailuresGiveATextAndLeaveTheStateAsItWas)
{
    // Root may write anywhere, so the failures come from things in the way:
    // a file where the autostart folder belongs, a folder where the entry
    // belongs.
    const QString folder = QFileInfo(loginItemFilePath()).path();
    // The folder may be left from an earlier test, and writeFile can't open a file where a folder
    // stands.
    QDir(folder).removeRecursively();
    writeFile(folder, "not a folder");
    const std::optional<QString> onMessage = setLaunchAtLogin(true);
    ASSERT_TRUE(onMessage.has_value());
    EXPECT_TRUE(onMessage->contains(folder)) << onMessage->toStdString();
    EXPECT_FALSE(isLaunchAtLoginEnabled());
    // The blocking file has to go, or mkpath below would fail on it too.
    QFile::remove(folder);

    // The inner folder keeps the blocking one from being empty, so neither removing a file nor
    // removing an empty folder can clear the path.
    ASSERT_TRUE(QDir().mkpath(loginItemFilePath() + QStringLiteral("/inside")));
    const std::optional<QString> offMessage = setLaunchAtLogin(false);
    ASSERT_TRUE(offMessage.has_value());
    EXPECT_FALSE(offMessage->isEmpty());
    EXPECT_TRUE(QFileInfo(loginItemFilePath()).isDir());
    QDir(loginItemFilePath()).removeRecursively();
}
