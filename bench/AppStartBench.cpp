// SPDX-License-Identifier: GPL-3.0-or-later
// The built app as a user starts it: the time from starting the process to
// its icon being embedded in the tray, and the memory it keeps while it
// waits in the tray with nothing to do.
//
// Needs the session's desktop with a tray host; `make bench` runs it in
//   scripts/test-session build/bench/AppStartBench
// Each start gets settings of its own (onboarding done, so that the start
// is the everyday one, without the welcome window).
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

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

    // Whether a viewable window of class "stillwick-app" sits inside the
    // tray host's window.
    bool hasTrayIcon() { return search(m_root, false); }

private:
    bool search(xcb_window_t window, bool insideHost)
    {
        const std::pair<QByteArray, QByteArray> names = classOf(window);
        auto named = [&names](const char* name) { return names.first == name || names.second == name; };
        if (named("trayer"))
            insideHost = true;
        if (insideHost && named("stillwick-app") && isViewable(window))
            return true;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr), &std::free);
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (search(children[i], insideHost))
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

void BM_StartToTrayIcon(benchmark::State& state)
{
    WindowTree tree;
    if (!tree.isConnected() || tree.hasTrayIcon()) {
        state.SkipWithError("needs a desktop with a tray host and no Stillwick running");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(freshEnvironment(home));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        app.start(appPath(), {});
        bool embedded = false;
        while (!(embedded = tree.hasTrayIcon()) && clock.elapsed() < 20000 && app.state() != QProcess::NotRunning)
            QThread::usleep(500);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        stop(app);
        if (!embedded) {
            state.SkipWithError("the tray icon never appeared");
            return;
        }
        state.SetIterationTime(seconds);
        // The icon must be gone before the next start is timed.
        while (tree.hasTrayIcon())
            QThread::msleep(5);
    }
}
BENCHMARK(BM_StartToTrayIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdleMemory(benchmark::State& state)
{
    WindowTree tree;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(freshEnvironment(home));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(appPath(), {});
        QElapsedTimer clock;
        clock.start();
        while (!tree.hasTrayIcon() && clock.elapsed() < 20000)
            QThread::msleep(5);
        // Settled: whatever start-up does in the background is over.
        QThread::sleep(3);
        const std::optional<double> rss = statusKiB(app.processId(), "VmRSS");
        const std::optional<double> peak = statusKiB(app.processId(), "VmHWM");
        stop(app);
        if (!rss || !peak) {
            state.SkipWithError("the app's memory could not be read");
            return;
        }
        state.counters["RSS_MiB"] = *rss / 1024.0;
        state.counters["peak_RSS_MiB"] = *peak / 1024.0;
    }
}
BENCHMARK(BM_IdleMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
