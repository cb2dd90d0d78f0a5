// SPDX-License-Identifier: GPL-3.0-or-later
// The stillwick shell command: where it is installed and found, the script's
// command line (links, percent-encoding, options, exit statuses and
// messages), waiting for the saved file, and arguments that must never run
// as shell code.
#include "automation/CommandLineTool.h"
#include "foundation/Error.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/ChildRun.h"
#include "support/FileMode.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

using test::ScriptRun;

void writeExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::ExeOther);
}

// A home of its own with the script installed, and a stand-in for
// stillwick-app that writes down the links it is given (and, when told,
// saves a file as the app would).
class ShellCommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_launcher = m_home.filePath(QStringLiteral("stillwick-app"));
        m_links = m_home.filePath(QStringLiteral("links"));
        setLauncher(QByteArray());
        m_script = m_home.filePath(QStringLiteral("stillwick"));
        writeExecutable(m_script, CommandLineTool::script(QStringLiteral("Version 2.1 (40)"), m_launcher));
        QDir().mkpath(m_home.filePath(QStringLiteral("work")));
    }

    // `then`: shell lines the stand-in runs after writing the link down.
    void setLauncher(const QByteArray& then)
    {
        writeExecutable(m_launcher,
                        "#!/bin/bash\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(m_links) + "'\n" + then);
    }

    ScriptRun run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_home.filePath(QStringLiteral("work")));
        return test::runToEnd(process, QStringLiteral("/bin/bash"), QStringList{m_script} + arguments, 30000);
    }

    // The links handed to the app so far; the stand-in runs apart from the
    // script, so it is waited for.
    QStringList links(int expected)
    {
        QElapsedTimer timer;
        timer.start();
        QStringList lines;
        do {
            QFile file(m_links);
            if (file.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() >= expected)
                break;
            QThread::msleep(20);
        } while (timer.elapsed() < 5000);
        return lines;
    }

    QTemporaryDir m_home;
    QString m_launcher;
    QString m_links;
    QString m_script;
};

} // namespace

TEST_F(ShellCommandTest, CommandsBecomeLinks)
{
    struct Case {
        QStringList arguments;
        QString link;
    };
    const Case cases[] = {
        {{"capture"}, "stillwick://capture/area"},
        {{"screenshot", "window"}, "stillwick://capture/window"},
        {{"capture", "fullscreen"}, "stillwick://capture/fullscreen"},
        {{"repeat"}, "stillwick://repeat"},
        {{"scroll"}, "stillwick://scrolling"},
        {{"timer", "5"}, "stillwick://timer?seconds=5"},
        {{"timer"}, "stillwick://timer"},
        {{"ocr"}, "stillwick://text/plain"},
        {{"text", "table"}, "stillwick://text/table"},
        {{"color"}, "stillwick://color"},
        {{"ruler"}, "stillwick://measure"},
        {{"record"}, "stillwick://record"},
        {{"history"}, "stillwick://history"},
        // A later argument replaces an earlier one.
        {{"capture", "area", "window"}, "stillwick://capture/window"},
        // What goes into the link stays one part of it.
        {{"capture", "a b/../c?mode=window#x"}, "stillwick://capture/a%20b%2F..%2Fc%3Fmode%3Dwindow%23x"},
        {{"timer", "5&mode=area"}, "stillwick://timer?seconds=5%26mode%3Darea"},
        {{"text", "caf\u00e9"}, "stillwick://text/caf%C3%A9"},
    };
    QStringList expected;
    for (const Case& test : cases) {
        const ScriptRun result = run(test.arguments);
        EXPECT_EQ(result.exitCode, 0) << test.arguments.join(' ').toStdString() << result.err.toStdString();
        EXPECT_EQ(result.out, QString());
        expected << test.link;
    }
    // Each link is handed over apart from the script that made it.
    QStringList handed = links(int(expected.size()));
    handed.sort();
    expected.sort();
    EXPECT_EQ(handed, expected);
}

TEST_F(ShellCommandTest, UsageVersionAndErrors)
{
    const ScriptRun none = run({});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.out.startsWith(
        QStringLiteral("usage: stillwick <command> [options]\n\ncapture [area|window|fullscreen]")));
    EXPECT_TRUE(none.out.contains(QStringLiteral("  --timeout <s>   How long --wait waits (default 60)\n")));
    for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("help")}) {
        const ScriptRun result = run({help});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, none.out);
    }
    EXPECT_EQ(run({"capture", "--help"}).out, none.out);
    for (const QString& version : {QStringLiteral("--version"), QStringLiteral("-v")}) {
        const ScriptRun result = run({version});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, QStringLiteral("stillwick Version 2.1 (40)\n"));
    }

    const ScriptRun unknown = run({"-x"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.startsWith(QStringLiteral("stillwick: unknown command -x\nusage: stillwick")));
    const ScriptRun option = run({"capture", "-x"});
    EXPECT_EQ(option.exitCode, 1);
    EXPECT_EQ(option.err, QStringLiteral("stillwick: unknown option -x\n"));
    EXPECT_EQ(links(0), QStringList());

    QProcess check;
    check.start(QStringLiteral("/bin/bash"), {QStringLiteral("-n"), m_script});
    ASSERT_TRUE(check.waitForFinished());
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
}

TEST_F(ShellCommandTest, TheTimeOutIsOnlyEverANumber)
{
    // Text that a shell would run if it reached arithmetic or eval.
    for (const QString& timeout :
         {QStringLiteral("a[$(touch x)]"), QStringLiteral("$(touch x)"), QStringLiteral("x[`touch x`]"),
          QStringLiteral("1+1"), QStringLiteral("-5"), QStringLiteral("")}) {
        const ScriptRun result = run({"capture", "--wait", "--timeout", timeout});
        EXPECT_EQ(result.exitCode, 1) << timeout.toStdString();
        EXPECT_EQ(result.err,
                  QStringLiteral("stillwick: --timeout needs a whole number of seconds, not %1\n").arg(timeout));
        EXPECT_FALSE(QFileInfo::exists(m_home.filePath(QStringLiteral("work/x")))) << timeout.toStdString();
    }
    // Nothing was asked of the app.
    EXPECT_EQ(links(0), QStringList());
    // Leading zeros are a number, not an octal one.
    setLauncher(QByteArray());
    const ScriptRun zeros = run({"capture", "--wait", "--timeout", "08"});
    EXPECT_EQ(zeros.exitCode, 1);
    EXPECT_EQ(zeros.err, QStringLiteral("stillwick: nothing was saved within 8s\n"));
}

TEST_F(ShellCommandTest, WaitingPrintsTheSavedFileOrGivesUp)
{
    // The save folder as the settings name it, with blanks and a quote.
    const QString folder = m_home.filePath(QStringLiteral("My \"Shots\" folder"));
    QDir().mkpath(folder);
    {
        UserDefaults defaults(m_home.filePath(QStringLiteral(".config/local.stillwick.Stillwick/defaults.json")));
        defaults.setString(SettingsKey::saveDirectory, folder);
    }
    const QString saved = folder + QStringLiteral("/Sub folder/Stillwick 2026-01-02 at 10.00.00.png");
    QDir().mkpath(QFileInfo(saved).absolutePath());
    // An older file and a hidden one are not what was saved.
    QFile old(folder + QStringLiteral("/old.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("png");
    old.flush();
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();
    setLauncher("sleep 0.5\nprintf '.' > '" + QFile::encodeName(folder) + "/.partial'\nprintf 'png' > '"
                + QFile::encodeName(saved).replace("'", "'\\''") + "'\n");
    const ScriptRun found = run({"capture", "fullscreen", "--wait"});
    EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_EQ(found.out, saved + QLatin1Char('\n'));

    // Without a stored folder: Pictures/Stillwick, also when the desktop's
    // Pictures folder is not set (xdg-user-dir then names the home folder).
    QFile::remove(m_home.filePath(QStringLiteral(".config/local.stillwick.Stillwick/defaults.json")));
    const QString pictures = m_home.filePath(QStringLiteral("Pictures/Stillwick"));
    QDir().mkpath(pictures);
    // Saved at once, as a quick save is: a file's time comes from a clock
    // that runs a little behind the one the command reads, and the file
    // must still count. Several rounds, as that is a matter of timing.
    for (int round = 1; round <= 5; ++round) {
        const QString name = QStringLiteral("/Stillwick 2026-01-02 at 10.00.0%1.png").arg(round);
        setLauncher("printf 'png' > '" + QFile::encodeName(pictures + name) + "'\n");
        const ScriptRun standard = run({"capture", "--wait", "--timeout", "20"});
        EXPECT_EQ(standard.exitCode, 0) << round << standard.err.toStdString();
        EXPECT_EQ(standard.out, pictures + name + QLatin1Char('\n')) << round;
    }

    // Nothing saved: it gives up after the time-out.
    const QString empty = m_home.filePath(QStringLiteral("Empty"));
    QDir().mkpath(empty);
    {
        UserDefaults defaults(m_home.filePath(QStringLiteral(".config/local.stillwick.Stillwick/defaults.json")));
        defaults.setString(SettingsKey::saveDirectory, empty);
    }
    setLauncher(QByteArray());
    const ScriptRun given = run({"capture", "--wait", "--timeout", "2"});
    EXPECT_EQ(given.exitCode, 1);
    EXPECT_EQ(given.err, QStringLiteral("stillwick: nothing was saved within 2s\n"));
    EXPECT_GE(given.milliseconds, 1000);
    EXPECT_LT(given.milliseconds, 10000);
}

TEST(CommandLineTool, ScriptWordsCannotBreakOut)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString launcher = dir.filePath(QStringLiteral("it's $(touch ran) `touch ran`/stillwick-app"));
    const QString version = QStringLiteral("Version 1'0 $(touch ran)\n(7)");
    const QString script = dir.filePath(QStringLiteral("stillwick"));
    writeExecutable(script, CommandLineTool::script(version, launcher));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral("/bin/bash"), {script, QStringLiteral("--version")});
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("stillwick %1\n").arg(version));
    process.start(QStringLiteral("/bin/bash"), {script, QStringLiteral("history")});
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_FALSE(QFileInfo::exists(marker));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral("#!/bin/bash"));
    EXPECT_EQ(lines[1],
              QStringLiteral("# stillwick \u2014 ask Stillwick to capture, record or read the screen from a script."));
    EXPECT_EQ(lines[2],
              QStringLiteral("# Installed by Stillwick Version 1'0 $(touch ran) (7). Everything happens in the "
                             "running app, on this computer."));
}

TEST(CommandLineTool, IsDirectoryOnPath)
{
    struct Case {
        QString folder;
        std::optional<QString> path;
        bool on;
    };
    const Case cases[] = {
        {"/usr/local/bin", "/usr/bin:/usr/local/bin", true},
        {"/usr/local/bin/", "/usr/bin:/usr/local/bin", true},
        {"/usr/local/bin", "/usr/bin:/usr/local/bin/", true},
        {"/usr/local/bin", "/usr/bin::/usr/local/bin", true},
        {"/usr/local/bin", "/usr/bin:/usr/local", false},
        {"/usr/local/bin", "", false},
        {"/usr/local/bin", std::nullopt, false},
        {"/", "/:/bin", true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CommandLineTool::isDirectoryOnPath(test.folder, test.path), test.on)
            << test.folder.toStdString() << " in " << test.path.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(CommandLineTool, InstallsWhereThisUserMayWrite)
{
    // /usr/local/bin is writable for root: the user's own folder is what an
    // unprivileged user gets.
    if (test::rerunAsNobodyWhenRoot())
        return;
    QTemporaryDir home;
    const CommandLineTool::Folders folders{QStringLiteral("/usr/local/bin"),
                                           home.filePath(QStringLiteral(".local/bin"))};
    EXPECT_EQ(CommandLineTool::location(folders), std::nullopt);
    EXPECT_EQ(CommandLineTool::installDirectory(folders), folders.user);
    const QString path = CommandLineTool::install(QStringLiteral("Version 1 (1)"), QStringLiteral("/x"), folders);
    EXPECT_EQ(path, folders.user + QStringLiteral("/stillwick"));
    EXPECT_EQ(test::fileMode(path), 0755);
    EXPECT_EQ(CommandLineTool::location(folders), path);
    // Again: the file is replaced, its mode kept.
    CommandLineTool::install(QStringLiteral("Version 2 (9)"), QStringLiteral("/x"), folders);
    EXPECT_EQ(test::fileMode(path), 0755);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Installed by Stillwick Version 2 (9)."));

    // A writable folder for everyone comes first.
    const QString shared = home.filePath(QStringLiteral("shared-bin"));
    QDir().mkpath(shared);
    const CommandLineTool::Folders both{shared, folders.user};
    EXPECT_EQ(CommandLineTool::location(both), path);
    EXPECT_EQ(CommandLineTool::install(QStringLiteral("Version 2 (9)"), QStringLiteral("/x"), both),
              shared + QStringLiteral("/stillwick"));
    EXPECT_EQ(CommandLineTool::location(both), shared + QStringLiteral("/stillwick"));

    // A user folder that cannot be made is an error with the reason.
    QFile blocker(home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const CommandLineTool::Folders blocked{QStringLiteral("/usr/local/bin"),
                                           blocker.fileName() + QStringLiteral("/bin")};
    try {
        CommandLineTool::install(QStringLiteral("v"), QStringLiteral("/x"), blocked);
        ADD_FAILURE() << "installed into a folder under a file";
    } catch (const Error& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("couldn't be made"))) << error.what();
    }
}
