// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RunningApp.h"

#include "automation/ApplicationService.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>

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
