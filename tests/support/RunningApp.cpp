// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RunningApp.h"

#include "automation/ApplicationService.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <optional>

namespace stillwick::test {

// Runs the app as a child process and observes it from outside: through its standard error, its
// D-Bus name and the time it takes to answer calls. The constructor only launches it, so
// waitUntilReady() comes before calls to the service. answersUntil() repeats one message through
// answer() and gathers the samples from which Answers works out its figures. open() and
// openInThisProcess() start the same binary once more with links and judge that process by how it
// ends.
RunningApp::RunningApp() : RunningApp(environment(), {}) {}

RunningApp::RunningApp(const QProcessEnvironment& environment, std::function<void()> childSetup)
{
    m_process.setProcessEnvironment(environment);
    // Set before start() because the function runs in the child between fork and exec; it should
    // keep to calls that are allowed there.
    if (childSetup)
        m_process.setChildProcessModifier(std::move(childSetup));
    // The log grows only when this signal arrives, so whoever waits for a text has to keep events
    // running.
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
    // Blocks without running this process's event loop. The reply is dropped, so an error counts
    // as an answer too, and a call that is never answered counts as about 10000 ms.
    QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    return clock.elapsed();
}

namespace {

// How long `thread` of `process` has waited on a run queue, in nanoseconds
// (the scheduler's own account); nothing where the kernel keeps none.
std::optional<qint64> runQueueWait(qint64 process, qint64 thread)
{
    QFile file(QStringLiteral("/proc/%1/task/%2/schedstat").arg(process).arg(thread));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The second number is the time spent waiting to run: "5000000 2000000 12" gives 2000000.
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 waited = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
    return ok ? std::optional(waited) : std::nullopt;
}

// `time` picks the member to sort by, `took` or `held`; the answers themselves keep the order of
// the calls.
std::vector<qint64> sortedTimes(const std::vector<RunningApp::Answer>& answers, qint64 RunningApp::Answer::*time)
{
    std::vector<qint64> times;
    for (const RunningApp::Answer& answer : answers)
        times.push_back(answer.*time);
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace

RunningApp::Answer RunningApp::answer(const QDBusMessage& message) const
{
    // The main thread's id is the process's.
    const qint64 app = processID();
    const std::optional<qint64> waitedBefore = runQueueWait(app, app);
    Answer answer;
    answer.took = answerTime(message);
    const std::optional<qint64> waitedAfter = runQueueWait(app, app);
    // Nanoseconds to milliseconds: if a call took 50 ms and the wait grew by 30400000 ns, 30 ms
    // are taken off and 20 remain as held. Without both readings nothing is taken off.
    const qint64 waited = waitedBefore && waitedAfter ? (*waitedAfter - *waitedBefore) / 1000000 : 0;
    // The two readings enclose the call and can include waiting outside it, so the difference is
    // kept from going below 0.
    answer.held = std::max<qint64>(0, answer.took - waited);
    return answer;
}

qint64 RunningApp::Answers::ninetiethPercentile() const
{
    if (answers.empty())
        return 0;
    const std::vector<qint64> held = sortedTimes(answers, &Answer::held);
    // With 20 answers this is index 18, the second longest; with fewer than 11 it is the longest.
    // The index stays below the size for every count above 0.
    return held[held.size() * 9 / 10];
}

qint64 RunningApp::Answers::longest() const
{
    return answers.empty() ? 0 : sortedTimes(answers, &Answer::held).back();
}

std::string RunningApp::Answers::figures() const
{
    if (answers.empty())
        return "no calls";
    // Sorted apart from the held times, so the figures for both may come from different calls.
    const std::vector<qint64> took = sortedTimes(answers, &Answer::took);
    return QStringLiteral("%1 calls held: 90th percentile %2 ms, longest %3 ms; answered: 90th percentile %4 ms, "
                          "longest %5 ms")
        .arg(answers.size())
        .arg(ninetiethPercentile())
        .arg(longest())
        .arg(took[took.size() * 9 / 10])
        .arg(took.back())
        .toStdString();
}

RunningApp::Answers RunningApp::answersUntil(const QDBusMessage& message, const std::function<bool()>& happened,
                                             std::chrono::milliseconds after, std::chrono::milliseconds limit) const
{
    Answers answers;
    QElapsedTimer since;
    QElapsedTimer total;
    total.start();
    // `since` is invalid until the event is seen. With `after` at 500 and the event seen at 2000
    // ms, calls go on until about 2500. The limit is checked only between rounds, so a slow call
    // can overrun it.
    while (total.elapsed() < limit.count() && (!since.isValid() || since.elapsed() < after.count())) {
        answers.answers.push_back(answer(message));
        // Handles events between calls, so that `happened` can see what arrived, such as new log
        // text.
        processEventsFor(std::chrono::milliseconds(20));
        if (!since.isValid() && happened())
            since.start();
    }
    // True also when the limit cut the time after the event short.
    answers.happened = since.isValid();
    return answers;
}

QString RunningApp::path()
{
    return binaryPath("stillwick-app");
}

QProcessEnvironment RunningApp::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes Qt log to standard error even when that is a pipe; waitForLog() depends on it.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    // A platform plugin chosen for the test process must not carry over to the app.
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
    // The name alone is not enough: another process may own it while ours has already ended.
    return serving && isRunning();
}

bool RunningApp::waitForLog(const QString& text, std::chrono::milliseconds timeout)
{
    // Searches everything logged since the start, so a text that came earlier matches at once.
    return waitUntil([&] { return m_log.contains(text); }, timeout);
}

bool RunningApp::open(const QStringList& links)
{
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(path(), links);
    // waitForFinished() holds up this process's event loop, so this suits links that another
    // process takes.
    return second.waitForFinished(20000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

bool RunningApp::openInThisProcess(const QStringList& links)
{
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(path(), links);
    // Unlike open(), this keeps events running here, so a service living in this process can
    // answer the second one while it waits.
    const bool ended = waitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
        return false;
    }
    return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

} // namespace stillwick::test
