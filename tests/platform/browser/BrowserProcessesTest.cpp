// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserProcesses.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace stillwick;

TEST(BrowserProcesses, ApplicationIdOfBrowserExecutables)
{
    struct Case {
        const char* path;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"/usr/lib/chromium/chromium", QStringLiteral("chromium")},
        {"/usr/lib/chromium-browser/chromium-browser", QStringLiteral("chromium")},
        {"/opt/google/chrome/chrome", QStringLiteral("google-chrome")},
        {"/opt/google/chrome-beta/chrome", QStringLiteral("google-chrome-beta")},
        {"/opt/microsoft/msedge/msedge", QStringLiteral("microsoft-edge")},
        {"/opt/brave.com/brave/brave", QStringLiteral("brave-browser")},
        {"/usr/lib/firefox-esr/firefox-esr", QStringLiteral("firefox-esr")},
        {"/usr/lib/firefox-esr/firefox-bin", QStringLiteral("firefox-esr")},
        {"/usr/lib/firefox/firefox", QStringLiteral("firefox")},
        {"/opt/firefox/firefox-bin", QStringLiteral("firefox")},
        // Another program that happens to be called chrome is not Chrome.
        {"/usr/local/bin/chrome", std::nullopt},
        {"/usr/bin/bash", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BrowserProcesses::applicationIdForExecutable(QString::fromUtf8(c.path)), c.expected);
    }
    EXPECT_EQ(BrowserProcesses::canonicalApplicationId(QStringLiteral("chromium-browser")), QStringLiteral("chromium"));
    EXPECT_EQ(BrowserProcesses::canonicalApplicationId(QStringLiteral("firefox-esr")), QStringLiteral("firefox-esr"));
}

namespace {

// A stand-in browser: a copy of bash under a browser's name, so /proc shows
// the name the lookup goes by. It waits on its stdin (a builtin, so no other
// process is left behind) and writes the pid of the "host" it starts.
class FakeBrowser {
public:
    explicit FakeBrowser(const QString& script)
    {
        const QString folder = m_dir.path() + QStringLiteral("/chromium");
        QDir().mkpath(folder);
        m_executable = folder + QStringLiteral("/chromium");
        QFile::copy(QStringLiteral("/bin/bash"), m_executable);
        QFile::setPermissions(m_executable, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        m_process.start(m_executable, {QStringLiteral("-c"), script, QStringLiteral("fake"), pidFile()});
        m_process.waitForStarted();
    }
    ~FakeBrowser()
    {
        for (const qint64 pid : m_extra)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        m_process.kill();
        m_process.waitForFinished();
    }
    qint64 processId() const { return m_process.processId(); }
    QString pidFile() const { return m_dir.path() + QStringLiteral("/host.pid"); }
    // The host's pid once the script wrote it.
    qint64 hostProcessId()
    {
        qint64 pid = 0;
        test::waitUntil([&] {
            QFile file(pidFile());
            if (!file.open(QIODevice::ReadOnly))
                return false;
            pid = file.readAll().trimmed().toLongLong();
            return pid > 0;
        });
        if (pid > 0)
            m_extra.append(pid);
        return pid;
    }

private:
    QTemporaryDir m_dir;
    QString m_executable;
    QProcess m_process;
    QList<qint64> m_extra;
};

} // namespace

TEST(BrowserProcesses, FindsTheBrowserBehindAHost)
{
    // Started directly by the browser: its parent.
    FakeBrowser parent(QStringLiteral("sleep 30 & echo $! > \"$1\"; read -r -t 60 _"));
    const qint64 child = parent.hostProcessId();
    ASSERT_GT(child, 0);
    EXPECT_EQ(BrowserProcesses::browserOfHost(child), parent.processId());
    EXPECT_TRUE(BrowserProcesses::isRunning(QStringLiteral("chromium")));
    EXPECT_TRUE(BrowserProcesses::isRunning(QStringLiteral("chromium-browser")));

    // Reparented, but still reading the pipe the browser writes to.
    // (Background jobs read /dev/null unless told otherwise; the pid is
    // published only once the subshell that started the host has ended.)
    FakeBrowser holder(
        QStringLiteral("exec 3> >( ( sleep 30 <&0 & echo $! > \"$1.new\" ); mv \"$1.new\" \"$1\" ); read -r -t 60 _"));
    const qint64 orphan = holder.hostProcessId();
    ASSERT_GT(orphan, 0);
    EXPECT_EQ(BrowserProcesses::browserOfHost(orphan), holder.processId());

    // A process that no browser started.
    EXPECT_EQ(BrowserProcesses::browserOfHost(QCoreApplication::applicationPid()), std::nullopt);
}
