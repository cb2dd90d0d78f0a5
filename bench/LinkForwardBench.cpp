// SPDX-License-Identifier: GPL-3.0-or-later
// How long `stillwick-app stillwick://…` takes, as a second start that hands
// the link to the running app and leaves, beside `gdbus call` of the same
// Open: the least a separate process can spend on it. For each, two times
// from the start of the process: until it has ended (what a shell or a
// browser waits for) and until the running app logs that it runs the link.
// Each a whole process, started as a shell would; the median of many runs.
//
// Needs a desktop session with a session bus; `make bench` runs it in
//   scripts/test-session build/bench/LinkForwardBench
#include "automation/ApplicationService.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace stillwick;

namespace {

constexpr int rounds = 30;
constexpr int warmUps = 3;
// A link the app runs at once, without a selection to wait for.
const QString forwardedLink = QStringLiteral("stillwick://history");
const QString handledLine = QStringLiteral("Running ") + forwardedLink;

struct Figures {
    std::vector<double> exited;
    std::vector<double> handled;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char* label, const std::vector<double>& values)
{
    std::printf("    %-8s median %6.1f ms (min %.1f, max %.1f)\n", label, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

// Reads the running app's log as it comes and tells when it ran the link.
class AppLog {
public:
    explicit AppLog(QProcess& app) : m_app(app)
    {
        QObject::connect(&m_app, &QProcess::readyReadStandardError, [this] {
            m_text += QString::fromUtf8(m_app.readAllStandardError());
            qsizetype at;
            while ((at = m_text.indexOf(handledLine)) >= 0) {
                m_text.remove(0, at + handledLine.size());
                ++m_handled;
                if (onHandled)
                    onHandled();
            }
            if (m_text.size() > 4096)
                m_text = m_text.right(handledLine.size());
        });
    }
    int handled() const { return m_handled; }
    std::function<void()> onHandled;

private:
    QProcess& m_app;
    QString m_text;
    int m_handled = 0;
};

// One whole run: milliseconds to exit and to the app's log line; false when
// it failed or the link never arrived.
bool timeRun(const QString& program, const QStringList& arguments, AppLog& log, double* exited, double* handled)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const int before = log.handled();
    *exited = -1;
    *handled = -1;
    QEventLoop loop;
    QElapsedTimer timer;
    const auto check = [&] {
        if (*handled < 0 && log.handled() > before)
            *handled = double(timer.nsecsElapsed()) / 1e6;
        if (*exited < 0 && process.state() == QProcess::NotRunning)
            *exited = double(timer.nsecsElapsed()) / 1e6;
        if (*handled >= 0 && *exited >= 0)
            loop.quit();
    };
    log.onHandled = check;
    QObject::connect(&process, &QProcess::finished, check);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    timer.start();
    process.start(program, arguments);
    loop.exec();
    log.onHandled = nullptr;
    return *exited >= 0 && *handled >= 0 && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// How many shared objects a program loads, as the dynamic linker lists them.
int sharedObjects(const QString& program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForFinished(10000))
        return -1;
    return int(QString::fromUtf8(ldd.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(ApplicationService::serviceName())) {
        std::fprintf(stderr, "LinkForwardBench needs a session bus without a running Stillwick\n");
        return 1;
    }
    // The everyday start, without the welcome window.
    UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);

    // Benchmarks are built into build/bench, beside the command in build/.
    const QString launcher = QCoreApplication::applicationDirPath() + QStringLiteral("/../stillwick-app");
    QProcess running;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    running.setProcessEnvironment(environment);
    running.setStandardOutputFile(QProcess::nullDevice());
    AppLog log(running);
    running.start(launcher, {});
    QElapsedTimer waiting;
    waiting.start();
    while (!bus.interface()->isServiceRegistered(ApplicationService::serviceName())) {
        if (waiting.elapsed() > 15000) {
            std::fprintf(stderr, "stillwick-app did not start\n");
            return 1;
        }
        QThread::msleep(20);
    }
    QThread::msleep(1000);

    const QStringList gdbus = {QStringLiteral("call"),
                               QStringLiteral("--session"),
                               QStringLiteral("--dest"),
                               ApplicationService::serviceName(),
                               QStringLiteral("--object-path"),
                               ApplicationService::objectPath(),
                               QStringLiteral("--method"),
                               ApplicationService::interfaceName() + QStringLiteral(".Open"),
                               QStringLiteral("['%1']").arg(forwardedLink),
                               QStringLiteral("{}")};
    Figures ours;
    Figures theirs;
    for (int i = 0; i < warmUps + rounds; ++i) {
        double exited = 0;
        double handled = 0;
        if (!timeRun(launcher, {forwardedLink}, log, &exited, &handled)) {
            std::fprintf(stderr, "stillwick-app %s failed\n", qPrintable(forwardedLink));
            return 1;
        }
        if (i >= warmUps) {
            ours.exited.push_back(exited);
            ours.handled.push_back(handled);
        }
        if (!timeRun(QStringLiteral("gdbus"), gdbus, log, &exited, &handled)) {
            std::fprintf(stderr, "gdbus call failed\n");
            return 1;
        }
        if (i >= warmUps) {
            theirs.exited.push_back(exited);
            theirs.handled.push_back(handled);
        }
    }
    running.terminate();
    running.waitForFinished(5000);

    double load[3] = {};
    if (getloadavg(load, 3) < 1)
        load[0] = -1;
    std::printf("Handing %s to the running app, whole process, median of %d runs (load %.2f):\n",
                qPrintable(forwardedLink), rounds, load[0]);
    std::printf("  stillwick-app %s (%d shared objects):\n", qPrintable(forwardedLink), sharedObjects(launcher));
    print("exited", ours.exited);
    print("handled", ours.handled);
    std::printf("  gdbus call ...Open:\n");
    print("exited", theirs.exited);
    print("handled", theirs.handled);
    const double oursMedian = median(ours.exited);
    std::printf("  target: stillwick-app exits in < 50 ms: %s\n", oursMedian < 50 ? "met" : "MISSED");
    return 0;
}
