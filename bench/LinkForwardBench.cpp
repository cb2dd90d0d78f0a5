// SPDX-License-Identifier: GPL-3.0-or-later
// How long `stillwick-app stillwick://…` takes, as a second start that hands
// the link to the running app and leaves, beside `gdbus call` of the same
// Open: the least a separate process can spend on it. Each a whole process,
// started and waited for as a shell would; the median of many runs.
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
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace stillwick;

namespace {

constexpr int rounds = 30;
constexpr int warmUps = 3;
// A link the app runs at once, without a selection to wait for.
const QString forwardedLink = QStringLiteral("stillwick://history");

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of one whole run; negative when it failed.
double timeRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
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

    // Benchmarks are built into build/bench, beside the app in build/.
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/../stillwick-app");
    QProcess running;
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(app, {});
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
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int i = 0; i < warmUps + rounds; ++i) {
        const double forwarded = timeRun(app, {forwardedLink});
        const double called = timeRun(QStringLiteral("gdbus"), gdbus);
        if (forwarded < 0 || called < 0) {
            std::fprintf(stderr, "%s failed\n", forwarded < 0 ? "stillwick-app" : "gdbus call");
            return 1;
        }
        if (i >= warmUps) {
            ours.push_back(forwarded);
            theirs.push_back(called);
        }
    }
    running.terminate();
    running.waitForFinished(5000);

    const double oursMedian = median(ours);
    std::printf("Handing %s to the running app, whole process to exit, median of %d runs:\n", qPrintable(forwardedLink),
                rounds);
    std::printf("  stillwick-app %s: %6.1f ms (min %.1f, max %.1f; target < 50 ms: %s)\n", qPrintable(forwardedLink),
                oursMedian, *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()),
                oursMedian < 50 ? "met" : "MISSED");
    std::printf("  gdbus call ...Open:         %6.1f ms (min %.1f, max %.1f)\n", median(theirs),
                *std::min_element(theirs.begin(), theirs.end()), *std::max_element(theirs.begin(), theirs.end()));
    return 0;
}
