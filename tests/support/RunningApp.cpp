// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RunningApp.h"

#include "automation/ApplicationService.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>

#include <algorithm>

namespace stillwick::test {

RunningApp::RunningApp() : RunningApp(environment(), {}) {}

RunningApp::RunningApp(const QProcessEnvironment& environment, std::function<void()> childSetup)
{
    m_process.setProcessEnvironment(environment);
    if (childSetup)
        m_process.setChildProcessModifier(std::move(childSetup));
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_log += QString::fromUtf8(m_process.readAllStandardError()); });
    m_process.start(path(), {});
}

RunningApp::~RunningApp()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The name goes with the process; the next test starts its own.
    waitUntil([] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered(ApplicationService::serviceName());
    });
}

QDBusMessage RunningApp::ping()
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                       ApplicationService::interfaceName(), QStringLiteral("ActivateAction"));
    message.setArguments({QStringLiteral("no-such-action"), QVariant::fromValue(QVariantList()), QVariantMap()});
    return message;
}

qint64 RunningApp::answerTime(const QDBusMessage& message)
{
    QElapsedTimer clock;
    clock.start();
    QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    return clock.elapsed();
}

qint64 RunningApp::Answers::ninetiethPercentile() const
{
    if (times.empty())
        return 0;
    std::vector<qint64> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() * 9 / 10];
}

qint64 RunningApp::Answers::longest() const
{
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

std::string RunningApp::Answers::figures() const
{
    return QStringLiteral("%1 calls, 90th percentile %2 ms, longest %3 ms")
        .arg(times.size())
        .arg(ninetiethPercentile())
        .arg(longest())
        .toStdString();
}

RunningApp::Answers RunningApp::answersUntil(const QDBusMessage& message, const std::function<bool()>& happened,
                                             std::chrono::milliseconds after, std::chrono::milliseconds limit)
{
    Answers answers;
    QElapsedTimer since;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < limit.count() && (!since.isValid() || since.elapsed() < after.count())) {
        answers.times.push_back(answerTime(message));
        processEventsFor(std::chrono::milliseconds(20));
        if (!since.isValid() && happened())
            since.start();
    }
    answers.happened = since.isValid();
    return answers;
}

QString RunningApp::path()
{
    return QStringLiteral(STILLWICK_BINARY_DIR "/stillwick-app");
}

QProcessEnvironment RunningApp::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

bool RunningApp::waitUntilReady(std::chrono::milliseconds timeout)
{
    const bool serving = waitUntil(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(ApplicationService::serviceName());
        },
        timeout);
    // The hot keys are taken before the event loop starts, the name a
    // moment later; give the loop a moment to run.
    processEventsFor(std::chrono::milliseconds(300));
    return serving && isRunning();
}

bool RunningApp::waitForLog(const QString& text, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return m_log.contains(text); }, timeout);
}

bool RunningApp::open(const QStringList& links)
{
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(path(), links);
    return second.waitForFinished(20000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

bool RunningApp::openInThisProcess(const QStringList& links)
{
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(path(), links);
    const bool ended = waitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
        return false;
    }
    return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

} // namespace stillwick::test
