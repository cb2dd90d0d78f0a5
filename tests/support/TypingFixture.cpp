// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TypingFixture.h"

#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include <stdexcept>

#include <signal.h>
#include <unistd.h>

namespace stillwick::test {

using namespace std::chrono_literals;

namespace {

// Brings up the two outside processes a focus test needs, an accessibility bus and a window with
// two fields; each constructor blocks until its process is usable, or throws. Both are ended
// through endProcess. The window's program talks over its standard output: a "ready" line, which
// the constructor parses for the pid and positions, then "text" and "password" lines, which wait
// in QProcess until text() or password() drains them into the last-value members.
bool busAnswers()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The one-second limit lets a poll return, so that waitUntil can ask again within its ten
    // seconds.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && !reply.arguments().front().toString().isEmpty();
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // SIGTERM gets five seconds before SIGKILL follows. The second wait collects the killed
    // process, so its QProcess is not destroyed while still running.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

AccessibilityBus::AccessibilityBus()
{
    m_launcher.setProgram(atspiBusLauncher());
    m_launcher.setArguments({QStringLiteral("--launch-immediately")});
    // The bus and its registry outlive the launcher: all of them form a
    // process group of their own, ended as one. They write to no output of
    // ours, which the test runner would wait on.
    m_launcher.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_launcher.setStandardOutputFile(QProcess::nullDevice());
    m_launcher.setStandardErrorFile(QProcess::nullDevice());
    m_launcher.start();
    if (!m_launcher.waitForStarted(5000))
        throw std::runtime_error("at-spi-bus-launcher did not start");
    // A constructor that throws gets no destructor call, so the launcher is ended here first.
    if (!waitUntil(busAnswers, 10s)) {
        endProcess(m_launcher);
        throw std::runtime_error("the accessibility bus did not come up");
    }
}

AccessibilityBus::~AccessibilityBus()
{
    // The launcher called setpgid(0, 0), so its pid is also its group's number. It is read before
    // endProcess, because processId() returns 0 once the process has ended.
    const qint64 group = m_launcher.processId();
    // A group of 0 must not reach kill(): that would signal the test's own process group.
    if (group > 0)
        ::kill(-pid_t(group), SIGTERM);
    endProcess(m_launcher);
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
}

TypingFixture::TypingFixture(const QRect& geometry)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(typingFixtureProgram());
    m_process.setArguments({QStringLiteral("--x=%1").arg(geometry.x()), QStringLiteral("--y=%1").arg(geometry.y()),
                            QStringLiteral("--width=%1").arg(geometry.width()),
                            QStringLiteral("--height=%1").arg(geometry.height())});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        throw std::runtime_error("the typing fixture did not start");
    QString ready;
    // A process that exits ends the wait early. The line is then empty, splits into one part and
    // fails the count below. "ready 4242 10 20 10 60" has six parts: pid 4242, text field at (10,
    // 20), password field at (10, 60).
    const bool shown = waitUntil(
        [&] {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("ready ")))
                    ready = line;
            }
            return !ready.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        15s);
    const QStringList parts = ready.split(QLatin1Char(' '));
    if (!shown || parts.size() != 6) {
        endProcess(m_process);
        throw std::runtime_error("the typing fixture's window did not show");
    }
    m_pid = parts[1].toLongLong();
    m_text = QPoint(parts[2].toInt(), parts[3].toInt());
    m_password = QPoint(parts[4].toInt(), parts[5].toInt());
}

TypingFixture::~TypingFixture()
{
    endProcess(m_process);
}

void TypingFixture::readLines()
{
    while (m_process.canReadLine()) {
        // Only the newline is cut, since trimming would lose spaces typed into the field: "text ab
        // " keeps its last space.
        const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
        if (line.startsWith(QLatin1String("text ")))
            m_lastText = line.mid(5);
        else if (line.startsWith(QLatin1String("password ")))
            m_lastPassword = line.mid(9);
    }
}

QString TypingFixture::text()
{
    readLines();
    return m_lastText;
}

QString TypingFixture::password()
{
    readLines();
    return m_lastPassword;
}

} // namespace stillwick::test
