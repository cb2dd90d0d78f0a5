// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Relaunch.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdlib>

namespace stillwick {

namespace {

// The process id of the instance that asked for the relaunch.
constexpr char kRelaunchedBy[] = "STILLWICK_RELAUNCHED_BY";

// Whether the process still runs. A zombie has already let go of its X and
// bus connections, so it counts as ended.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the name may hold spaces and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}

} // namespace

void relaunchApp(const QString& program)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRelaunchedBy), QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    if (!process.startDetached())
        qCWarning(log::App).noquote()
            << QStringLiteral("Couldn't start %1 again: %2").arg(program, process.errorString());
    // Quit from the event loop, after the caller has returned.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void waitForRelaunchingInstance(std::chrono::milliseconds timeout)
{
    const QByteArray value = qgetenv(kRelaunchedBy);
    if (value.isEmpty())
        return;
    // Programs this instance starts are not relaunches.
    qunsetenv(kRelaunchedBy);
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok);
    if (!ok || pid <= 0)
        return;
    QDeadlineTimer deadline(timeout);
    while (isRunning(pid) && !deadline.hasExpired())
        QThread::msleep(20);
}

} // namespace stillwick
