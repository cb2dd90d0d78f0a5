// SPDX-License-Identifier: GPL-3.0-or-later
// The stillwick shell command as a user without special rights installs and
// runs it, with a home of their own: installed into ~/.local/bin, it prints
// its version, passes bash's syntax check, has the running app capture the
// screen and prints the saved file, and gives up when nothing is saved.
#include "automation/CommandLineTool.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "settings/SettingsModel.h"
#include "support/AppProcess.h"
#include "support/BuildPaths.h"
#include "support/ChildRun.h"
#include "support/FileMode.h"
#include "support/TestSupport.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

using test::ScriptRun;

ScriptRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), Folders::home() + QStringLiteral("/.local/bin:/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(Folders::home());
    return test::runToEnd(process, program, arguments, 90000);
}

// A session bus of this user's own: the session's bus belongs to another
// user, whose bus does not let this one in.
class PrivateBus {
public:
    explicit PrivateBus(const QString& folder)
    {
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                     "  <type>session</type>\n  <listen>unix:path="
                     + QFile::encodeName(folder)
                     + "/bus</listen>\n  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                       "</busconfig>\n");
        config.close();
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--fork"),
                      QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        if (!daemon.waitForFinished(10000))
            return;
        const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (lines.size() < 2)
            return;
        address = lines[0].trimmed();
        m_pid = lines[1].trimmed().toLongLong();
    }
    ~PrivateBus()
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGTERM);
    }
    QString address;

private:
    qint64 m_pid = 0;
};

} // namespace

TEST(ShellCommandX11, AnUnprivilegedUserInstallsAndRunsIt)
{
    if (::geteuid() == 0) {
        const test::ChildRun child = test::runThisTestUnder(test::asNobody());
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
        return;
    }
    ASSERT_TRUE(QFile::exists(stillwick::test::binaryPath("stillwick-app")));

    // Installed as the settings window installs it.
    const QString path =
        CommandLineTool::install(SettingsModel::versionText(), stillwick::test::binaryPath("stillwick-app"));
    EXPECT_EQ(path, Folders::home() + QStringLiteral("/.local/bin/stillwick"));
    EXPECT_EQ(test::fileMode(path), 0755);
    EXPECT_EQ(run(QStringLiteral("bash"), {QStringLiteral("-n"), path}).exitCode, 0);
    const ScriptRun version = run(path, {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("stillwick %1\n").arg(SettingsModel::versionText()));

    // The app of this user, on the session's display with a bus of its own.
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    PrivateBus bus(runtime.path());
    ASSERT_FALSE(bus.address.isEmpty()) << "no bus of our own";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    {
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
    }
    test::AppProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForTrayIcon()) << "the app did not come up for this user";

    const ScriptRun captured =
        run(path, {QStringLiteral("capture"), QStringLiteral("fullscreen"), QStringLiteral("--wait")});
    EXPECT_EQ(captured.exitCode, 0) << captured.err.toStdString();
    const QString saved = captured.out.trimmed();
    EXPECT_TRUE(saved.startsWith(Folders::home() + QStringLiteral("/Pictures/Stillwick/Stillwick ")))
        << saved.toStdString();
    EXPECT_TRUE(saved.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(QImageReader(saved).format(), QByteArray("png"));

    // An area capture waits for a selection that never comes.
    const ScriptRun given = run(
        path, {QStringLiteral("capture"), QStringLiteral("--wait"), QStringLiteral("--timeout"), QStringLiteral("2")});
    EXPECT_EQ(given.exitCode, 1);
    EXPECT_EQ(given.err, QStringLiteral("stillwick: nothing was saved within 2s\n"));
    EXPECT_GE(given.milliseconds, 1000);
    EXPECT_LT(given.milliseconds, 10000);
    EXPECT_EQ(app.terminate(), 0);
}
