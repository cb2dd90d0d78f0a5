// SPDX-License-Identifier: GPL-3.0-or-later
// The built app as a user starts it: the time from starting the process to
// its icon being embedded in the tray, with the CPU the app spent until then,
// beside Flameshot's tray daemon started the same way when it is installed
// (the two take turns, start after start); and the memory the app keeps
// while it waits in the tray with nothing to do.
//
// Needs the session's desktop with a tray host; `make bench` runs it in
//   scripts/test-session build/bench/AppStartBench
// `AppStartBench N` makes N starts of each (default 10). Each start gets a
// home of its own (onboarding done, so that the start is the everyday one,
// without the welcome window).
#include "BenchMeasures.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using stillwick::bench::cpuSeconds;
using namespace stillwick;

namespace {

// Benchmarks are built into build/bench, beside the app in build/.
QString appPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../stillwick-app");
}

// Looks for a window of class `name` below the root window.
class WindowTree {
public:
    WindowTree()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~WindowTree() { xcb_disconnect(m_connection); }

    bool isConnected() const { return m_root != 0; }

    // Whether a viewable window of class `owner` sits inside the tray
    // host's window.
    bool hasTrayIcon(const QByteArray& owner) { return search(m_root, false, owner); }

private:
    bool search(xcb_window_t window, bool insideHost, const QByteArray& owner)
    {
        const std::pair<QByteArray, QByteArray> names = classOf(window);
        auto named = [&names](const QByteArray& name) {
            return names.first.compare(name, Qt::CaseInsensitive) == 0
                || names.second.compare(name, Qt::CaseInsensitive) == 0;
        };
        if (named("trayer"))
            insideHost = true;
        if (insideHost && named(owner) && isViewable(window))
            return true;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr), &std::free);
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (search(children[i], insideHost, owner))
                return true;
        }
        return false;
    }

    // The instance and class names of WM_CLASS.
    std::pair<QByteArray, QByteArray> classOf(xcb_window_t window)
    {
        xcb_icccm_get_wm_class_reply_t reply;
        if (!xcb_icccm_get_wm_class_reply(m_connection, xcb_icccm_get_wm_class(m_connection, window), &reply, nullptr))
            return {};
        std::pair<QByteArray, QByteArray> names(reply.instance_name, reply.class_name);
        xcb_icccm_get_wm_class_reply_wipe(&reply);
        return names;
    }

    bool isViewable(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

// A home of its own for one start, with onboarding done.
QProcessEnvironment freshEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    const QString settings = home.filePath(QStringLiteral(".config/") + QStringLiteral(STILLWICK_APP_ID));
    QDir().mkpath(settings);
    UserDefaults defaults(settings + QStringLiteral("/defaults.json"));
    defaults.setBool(SettingsKey::didCompleteOnboarding, true);
    return environment;
}

// KiB from a "Name:   123 kB" line of /proc/PID/status.
std::optional<double> statusKiB(qint64 pid, const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toDouble();
    }
    return std::nullopt;
}

bool stop(QProcess& app)
{
    app.terminate();
    if (app.waitForFinished(10000))
        return true;
    app.kill();
    app.waitForFinished(5000);
    return false;
}

struct Start {
    double milliseconds = 0;
    double cpuSeconds = 0;
};

// Starts `program` in a home of its own and waits for its icon in the tray.
std::optional<Start> startToTray(WindowTree& tree, const QString& program, const QByteArray& owner)
{
    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(freshEnvironment(home));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    app.start(program, {});
    bool embedded = false;
    while (!(embedded = tree.hasTrayIcon(owner)) && clock.elapsed() < 20000 && app.state() != QProcess::NotRunning)
        QThread::usleep(500);
    Start start;
    start.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    start.cpuSeconds = cpuSeconds(app.processId());
    stop(app);
    // The icon must be gone before the next start is timed.
    while (tree.hasTrayIcon(owner))
        QThread::msleep(5);
    if (!embedded)
        return std::nullopt;
    return start;
}

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int starts = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    WindowTree tree;
    if (!tree.isConnected() || tree.hasTrayIcon("stillwick-app")) {
        std::fprintf(stderr, "AppStartBench needs a desktop with a tray host and no Stillwick running\n");
        return 1;
    }
    const QString flameshot = QStandardPaths::findExecutable(QStringLiteral("flameshot"));
    struct Contender {
        const char* name;
        QString program;
        QByteArray owner;
        std::vector<double> milliseconds;
        std::vector<double> cpu;
    };
    std::vector<Contender> contenders{{"stillwick-app", appPath(), "stillwick-app", {}, {}}};
    if (!flameshot.isEmpty())
        contenders.push_back({"flameshot (its tray daemon)", flameshot, "flameshot", {}, {}});
    double loads[1] = {0};
    std::vector<double> loadSamples;
    // One start of each that nobody counts: the files come into the cache.
    for (int i = -1; i < starts; ++i) {
        for (Contender& contender : contenders) {
            if (::getloadavg(loads, 1) == 1)
                loadSamples.push_back(loads[0]);
            const std::optional<Start> start = startToTray(tree, contender.program, contender.owner);
            if (!start) {
                std::fprintf(stderr, "the tray icon of %s never appeared\n", contender.name);
                return 1;
            }
            if (i < 0)
                continue;
            contender.milliseconds.push_back(start->milliseconds);
            contender.cpu.push_back(start->cpuSeconds);
        }
    }
    const Spread load = spread(loadSamples);
    std::printf("Start to the icon in the tray, %d starts each, taking turns; 1-minute load %.1f (%.1f–%.1f):\n",
                starts, load.median, load.min, load.max);
    for (const Contender& contender : contenders) {
        const Spread time = spread(contender.milliseconds);
        const Spread cpu = spread(contender.cpu);
        std::printf("  %-28s %6.1f ms median (min %.1f, max %.1f), its CPU until then %.0f ms (%.0f–%.0f)\n",
                    contender.name, time.median, time.min, time.max, cpu.median * 1000, cpu.min * 1000, cpu.max * 1000);
    }
    if (contenders.size() > 1) {
        const double ratio = spread(contenders[0].milliseconds).median / spread(contenders[1].milliseconds).median;
        std::printf("  stillwick / flameshot = %.2f (target at most 1)\n", ratio);
    } else {
        std::printf("  flameshot: not installed\n");
    }

    // Memory while it waits in the tray, once what start-up does in the
    // background is over.
    std::vector<double> resident;
    std::vector<double> peaks;
    for (int i = 0; i < 3; ++i) {
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(freshEnvironment(home));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(appPath(), {});
        QElapsedTimer clock;
        clock.start();
        while (!tree.hasTrayIcon("stillwick-app") && clock.elapsed() < 20000)
            QThread::msleep(5);
        QThread::sleep(3);
        const std::optional<double> rss = statusKiB(app.processId(), "VmRSS");
        const std::optional<double> peak = statusKiB(app.processId(), "VmHWM");
        stop(app);
        while (tree.hasTrayIcon("stillwick-app"))
            QThread::msleep(5);
        if (!rss || !peak) {
            std::fprintf(stderr, "the app's memory could not be read\n");
            return 1;
        }
        resident.push_back(*rss / 1024.0);
        peaks.push_back(*peak / 1024.0);
    }
    std::printf("Resident memory idle in the tray: %.1f MB (peak during start %.1f MB)\n", spread(resident).median,
                spread(peaks).median);
    return 0;
}
