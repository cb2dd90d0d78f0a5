// SPDX-License-Identifier: GPL-3.0-or-later
// The price of a full-screen screenshot as users pay it, on a 3840×2160
// display of text: terminal-like panes whose lines move on before every
// capture, as a screen's do between captures.
//
//  - Every path to the finished PNG, timed as a whole from its trigger: the
//    hot key (Ctrl+Alt+Shift+3 sent through XTest), the launcher
//    (`stillwick-app stillwick://capture/fullscreen`) and a D-Bus call made
//    by `gdbus`; beside scrot, maim and, when installed, `flameshot full`,
//    each a whole process. The paths take turns within each round, in an
//    order that changes from round to round.
//  - What each costs in CPU where its work happens: ours in the app until it
//    is idle again (the check for sensitive information, the text read for
//    search, the thumbnail, the clipboard) plus the trigger's own process;
//    each peer in its own process.
//  - The app's CPU for the first capture after start, for three captures
//    40 s apart (the recognition engines' idle release runs between them)
//    and for captures back to back; its resident memory idle after start
//    and 60 s after the last of 20 or more captures.
//
// Run inside `scripts/test-session --monitors 3840x2160 build/bench/CaptureFullscreenBench`;
// `CaptureFullscreenBench N` runs N interleaved rounds (default 6).
#include "BenchMeasures.h"
#include "BenchPaths.h"
#include "automation/ApplicationService.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using stillwick::bench::cpuSeconds;
using namespace stillwick;

namespace {

constexpr QSize kScreen(3840, 2160);
constexpr int kSpacedSeconds = 40;
constexpr int kMemoryDelaySeconds = 60;
constexpr int kMemoryAfterCaptures = 20;

// --- The screen -------------------------------------------------------------------------

// Six panes of monospaced text, dark and light, like terminals and editors
// side by side; each page shows the next lines of the repository's sources.
class TextDesktop : public QWidget {
public:
    explicit TextDesktop(QScreen* screen) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        for (const char* name :
             {"src/platform/vision/TesseractText.cpp", "src/platform/vision/LineNetwork.cpp",
              "src/coordination/CapturePipeline.cpp", "src/history/HistoryIndexer.cpp",
              "src/platform/screen/x11/X11Grabber.cpp", "src/capture/CaptureStore.cpp", "README.md"}) {
            QFile file(QStringLiteral(STILLWICK_SOURCE_DIR "/") + QLatin1String(name));
            if (file.open(QIODevice::ReadOnly))
                m_lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        }
        setGeometry(screen->geometry());
    }

    // The next lines in every pane, painted before it returns.
    void nextPage()
    {
        ++m_page;
        repaint();
        QCoreApplication::processEvents();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(48, 52, 60));
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(15);
        painter.setFont(font);
        const int rowHeight = 19;
        for (int pane = 0; pane < 6; ++pane) {
            const QRect frame((pane % 3) * width() / 3 + 6, (pane / 3) * height() / 2 + 6, width() / 3 - 12,
                              height() / 2 - 12);
            const bool dark = pane % 2 == 0;
            painter.fillRect(frame, dark ? QColor(24, 26, 30) : QColor(252, 252, 250));
            painter.setPen(dark ? QColor(214, 218, 224) : QColor(36, 36, 40));
            const int rows = (frame.height() - 12) / rowHeight;
            for (int row = 0; row < rows; ++row) {
                const qsizetype index = (qsizetype(m_page) * 23 + pane * 211 + row) % m_lines.size();
                painter.drawText(frame.left() + 10, frame.top() + 18 + row * rowHeight, m_lines[index].left(150));
            }
        }
    }

private:
    QStringList m_lines;
    int m_page = 0;
};

// --- Processes --------------------------------------------------------------------------

double cpuSecondsOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A program run to its end: its wall time from the start, its CPU and its
// peak resident memory.
struct Run {
    double milliseconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    int status = -1;
};

// Starts `arguments` and returns its process id, or -1.
pid_t start(const QStringList& arguments)
{
    std::vector<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Waits for a started program; `started` is when it was started.
Run finish(pid_t pid, const QElapsedTimer& started)
{
    Run run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.cpuSeconds = cpuSecondsOf(usage);
        run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    }
    run.milliseconds = double(started.nsecsElapsed()) / 1e6;
    return run;
}

// Megabytes of a "Name:   123 kB" line of /proc/PID/status.
double statusMegabytes(qint64 pid, const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// Waits until the process has used next to no CPU for a second; false when
// it is still busy after `limit` milliseconds.
bool waitUntilIdle(qint64 pid, int limit)
{
    QElapsedTimer timer;
    timer.start();
    int quiet = 0;
    double last = cpuSeconds(pid);
    while (timer.elapsed() < limit) {
        settle(250);
        const double now = cpuSeconds(pid);
        quiet = now - last <= 0.011 ? quiet + 1 : 0;
        last = now;
        if (quiet >= 4)
            return true;
    }
    return false;
}

QStringList finishedFiles(const QString& folder)
{
    // Hidden names are files still being written.
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// --- The hot key ------------------------------------------------------------------------

// Key presses as the keyboard makes them, through XTest.
class Keyboard {
public:
    Keyboard()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~Keyboard()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    // Presses the keys in order and lets them go in reverse order.
    bool chord(const std::vector<xcb_keysym_t>& keysyms)
    {
        std::vector<xcb_keycode_t> codes;
        for (const xcb_keysym_t keysym : keysyms) {
            std::unique_ptr<xcb_keycode_t, decltype(&std::free)> found(xcb_key_symbols_get_keycode(m_symbols, keysym),
                                                                       &std::free);
            if (!found || *found == XCB_NO_SYMBOL)
                return false;
            codes.push_back(*found);
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        for (const xcb_keycode_t code : codes)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_flush(m_connection);
        return true;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_key_symbols_t* m_symbols = nullptr;
};

// --- Figures ----------------------------------------------------------------------------

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

double loadAverage()
{
    double loads[1] = {0};
    return ::getloadavg(loads, 1) == 1 ? loads[0] : 0;
}

// One of our captures: to the finished file, and the CPU it cost.
struct OurCapture {
    double milliseconds = 0;
    double appCpuToFile = 0;
    double appCpuTotal = 0; // until the app was idle again
    double triggerCpu = 0; // the launcher's or gdbus's own process
};

// One path's figures over the rounds.
struct PathFigures {
    std::vector<double> milliseconds;
    std::vector<double> cpu; // where the work happens, per capture
    std::vector<double> cpuToFile; // ours only: the app's until the file
    std::vector<double> peakMegabytes; // peers only
};

class Bench {
public:
    Bench(QString folder, QString app) : m_folder(std::move(folder)), m_appProgram(std::move(app)) {}

    bool startApp()
    {
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(m_appProgram, {});
        QDBusConnection bus = QDBusConnection::sessionBus();
        QElapsedTimer waiting;
        waiting.start();
        while (!bus.interface()->isServiceRegistered(ApplicationService::serviceName())) {
            if (waiting.elapsed() > 20000 || m_app.state() == QProcess::NotRunning)
                return false;
            settle(20);
        }
        return waitUntilIdle(pid(), 60000);
    }

    void stopApp()
    {
        m_app.terminate();
        if (!m_app.waitForFinished(10000))
            m_app.kill();
    }

    qint64 pid() const { return m_app.processId(); }

    // One capture of ours through `trigger` (which returns the process it
    // started, or 0), timed to the finished file and measured until the app
    // is idle again.
    std::optional<OurCapture> capture(TextDesktop& desktop, const std::function<pid_t()>& trigger)
    {
        desktop.nextPage();
        const qsizetype before = finishedFiles(m_folder).size();
        const double cpuBefore = cpuSeconds(pid());
        QElapsedTimer timer;
        timer.start();
        const pid_t started = trigger();
        if (started < 0)
            return std::nullopt;
        while (finishedFiles(m_folder).size() == before) {
            if (timer.elapsed() > 30000) {
                std::fprintf(stderr, "no screenshot arrived\n");
                return std::nullopt;
            }
            QThread::usleep(200);
        }
        OurCapture result;
        result.milliseconds = double(timer.nsecsElapsed()) / 1e6;
        result.appCpuToFile = cpuSeconds(pid()) - cpuBefore;
        if (started > 0) {
            const Run run = finish(started, timer);
            result.triggerCpu = run.cpuSeconds;
        }
        if (!waitUntilIdle(pid(), 300000)) {
            std::fprintf(stderr, "the app was still busy five minutes after a capture\n");
            return std::nullopt;
        }
        result.appCpuTotal = cpuSeconds(pid()) - cpuBefore;
        ++m_captures;
        return result;
    }

    int captures() const { return m_captures; }

private:
    QString m_folder;
    QString m_appProgram;
    QProcess m_app;
    int m_captures = 0;
};

void printRow(const char* label, const Spread& time, const Spread& cpu, const QString& extra)
{
    std::printf("  %-34s %7.0f ms (%5.0f–%5.0f)   %5.2f CPU-s (%4.2f–%4.2f)%s\n", label, time.median, time.min,
                time.max, cpu.median, cpu.min, cpu.max, qPrintable(extra));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 6;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->geometry().size() * screen->devicePixelRatio() != kScreen) {
        std::fprintf(stderr,
                     "CaptureFullscreenBench needs a primary 3840x2160 display: run it inside "
                     "scripts/test-session --monitors 3840x2160\n");
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(ApplicationService::serviceName())) {
        std::fprintf(stderr, "CaptureFullscreenBench needs a session bus without a running Stillwick\n");
        return 1;
    }
    const QString flameshot = QStandardPaths::findExecutable(QStringLiteral("flameshot"));
    for (const char* peer : {"scrot", "maim", "gdbus"}) {
        if (QStandardPaths::findExecutable(QLatin1String(peer)).isEmpty()) {
            std::fprintf(stderr, "CaptureFullscreenBench needs %s (scripts/setup installs it)\n", peer);
            return 1;
        }
    }

    TextDesktop desktop(screen);
    desktop.show();
    QCursor::setPos(screen->geometry().center());
    settle(500);

    QTemporaryDir work(Folders::temporary() + QStringLiteral("/fullscreen-bench-XXXXXX"));
    const QString ours = work.path() + QStringLiteral("/stillwick");
    const QString peers = work.path() + QStringLiteral("/peers");
    QDir().mkpath(ours);
    QDir().mkpath(peers);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKey::saveDirectory, ours);
    defaults.setBool(SettingsKey::fullscreenAllDisplays, false);
    defaults.setString(SettingsKey::imageFormat, QStringLiteral("png"));
    defaults.setBool(SettingsKey::didCompleteOnboarding, true);

    // The launcher is built beside the bench folder; it becomes the app.
    const QString launcher = QCoreApplication::applicationDirPath() + QStringLiteral("/../stillwick-app");
    const QString link = QStringLiteral("stillwick://capture/fullscreen");
    Bench bench(ours, launcher);
    Keyboard keyboard;

    std::vector<double> loads{loadAverage()};
    if (!bench.startApp()) {
        std::fprintf(stderr, "stillwick-app did not start\n");
        return 1;
    }
    const double idleMegabytes = statusMegabytes(bench.pid(), "VmRSS");

    std::map<std::string, std::function<pid_t()>> ourTriggers;
    ourTriggers["hot key (XTest)"] = [&]() -> pid_t {
        return keyboard.chord({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_3}) ? 0 : -1;
    };
    ourTriggers["launcher"] = [&] { return start({launcher, link}); };
    ourTriggers["gdbus"] = [&] {
        return start({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"),
                      QStringLiteral("--dest"), ApplicationService::serviceName(), QStringLiteral("--object-path"),
                      ApplicationService::objectPath(), QStringLiteral("--method"),
                      ApplicationService::interfaceName() + QStringLiteral(".Open"), QStringLiteral("['%1']").arg(link),
                      QStringLiteral("{}")});
    };

    // The first capture after start.
    const std::optional<OurCapture> first = bench.capture(desktop, ourTriggers["launcher"]);
    if (!first)
        return 1;
    std::fprintf(stderr, "first capture: %.0f ms, %.2f CPU-s\n", first->milliseconds, first->appCpuTotal);

    // The rounds: every path once, in an order that turns each round.
    const QString scrotFile = peers + QStringLiteral("/scrot.png");
    const QString maimFile = peers + QStringLiteral("/maim.png");
    const QString flameshotFolder = peers + QStringLiteral("/flameshot");
    QDir().mkpath(flameshotFolder);
    std::map<std::string, std::function<QStringList()>> peerCommands;
    peerCommands["scrot"] = [&] { return QStringList{QStringLiteral("scrot"), QStringLiteral("-o"), scrotFile}; };
    peerCommands["maim"] = [&] { return QStringList{QStringLiteral("maim"), maimFile}; };
    if (!flameshot.isEmpty())
        peerCommands["flameshot full"] = [&] {
            return QStringList{flameshot, QStringLiteral("full"), QStringLiteral("-p"), flameshotFolder};
        };
    std::vector<std::string> order{"hot key (XTest)", "launcher", "gdbus", "scrot", "maim"};
    if (!flameshot.isEmpty())
        order.push_back("flameshot full");
    std::map<std::string, PathFigures> figures;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0)
            std::rotate(order.begin(), order.begin() + 1, order.end());
        for (const std::string& path : order) {
            loads.push_back(loadAverage());
            PathFigures& figure = figures[path];
            if (const auto found = ourTriggers.find(path); found != ourTriggers.end()) {
                const std::optional<OurCapture> capture = bench.capture(desktop, found->second);
                if (!capture)
                    return 1;
                figure.milliseconds.push_back(capture->milliseconds);
                figure.cpu.push_back(capture->appCpuTotal + capture->triggerCpu);
                figure.cpuToFile.push_back(capture->appCpuToFile + capture->triggerCpu);
                continue;
            }
            desktop.nextPage();
            QDir(flameshotFolder).removeRecursively();
            QDir().mkpath(flameshotFolder);
            QElapsedTimer timer;
            timer.start();
            const pid_t pid = start(peerCommands[path]());
            if (pid < 0) {
                std::fprintf(stderr, "%s did not start\n", path.c_str());
                return 1;
            }
            const Run run = finish(pid, timer);
            const bool written = path == "flameshot full" ? !QDir(flameshotFolder).isEmpty(QDir::Files)
                                                          : QFileInfo::exists(path == "scrot" ? scrotFile : maimFile);
            if (run.status != 0 || !written) {
                std::fprintf(stderr, "%s failed (status %d)\n", path.c_str(), run.status);
                return 1;
            }
            figure.milliseconds.push_back(run.milliseconds);
            figure.cpu.push_back(run.cpuSeconds);
            figure.peakMegabytes.push_back(run.peakMegabytes);
        }
    }

    // Back to back: each capture as soon as the app is idle after the last.
    std::vector<double> backToBack;
    for (int i = 0; i < 3; ++i) {
        const std::optional<OurCapture> capture = bench.capture(desktop, ourTriggers["launcher"]);
        if (!capture)
            return 1;
        backToBack.push_back(capture->appCpuTotal);
    }
    // Apart: the recognition engines' idle release runs in between.
    std::vector<double> spaced;
    for (int i = 0; i < 3; ++i) {
        settle(kSpacedSeconds * 1000);
        loads.push_back(loadAverage());
        const std::optional<OurCapture> capture = bench.capture(desktop, ourTriggers["launcher"]);
        if (!capture)
            return 1;
        spaced.push_back(capture->appCpuTotal);
    }
    while (bench.captures() < kMemoryAfterCaptures) {
        if (!bench.capture(desktop, ourTriggers["launcher"]))
            return 1;
    }
    const double peakMegabytes = statusMegabytes(bench.pid(), "VmHWM");
    std::printf("Waiting %d s after the last of %d captures...\n", kMemoryDelaySeconds, bench.captures());
    std::fflush(stdout);
    settle(kMemoryDelaySeconds * 1000);
    const double afterMegabytes = statusMegabytes(bench.pid(), "VmRSS");
    loads.push_back(loadAverage());
    bench.stopApp();

    const QStringList ourFiles = finishedFiles(ours);
    const QImage ourLast(ours + QLatin1Char('/') + ourFiles.last());
    const QImage scrotLast(scrotFile);
    if (ourLast.size() != kScreen || scrotLast.size() != kScreen) {
        std::fprintf(stderr, "a capture is not of the 3840x2160 screen\n");
        return 1;
    }

    const Spread loadSpread = spread(loads);
    std::printf("Full-screen PNG of a 3840x2160 screen of text, %d interleaved rounds; 1-minute load %.1f (%.1f–%.1f) "
                "on %d cores while measuring:\n",
                rounds, loadSpread.median, loadSpread.min, loadSpread.max, QThread::idealThreadCount());
    std::printf("  %-34s %-25s   %s\n", "path, trigger to finished file", "median (min–max)",
                "CPU where the work happens, per capture");
    for (const std::string path : {"hot key (XTest)", "launcher", "gdbus"}) {
        const PathFigures& figure = figures[path];
        const Spread toFile = spread(figure.cpuToFile);
        printRow(path.c_str(), spread(figure.milliseconds), spread(figure.cpu),
                 QStringLiteral(" (%1 of them until the file)").arg(toFile.median, 0, 'f', 2));
    }
    for (const std::string path : {"scrot", "maim", "flameshot full"}) {
        if (!figures.count(path)) {
            std::printf("  %-34s not installed\n", path.c_str());
            continue;
        }
        const PathFigures& figure = figures[path];
        printRow(path.c_str(), spread(figure.milliseconds), spread(figure.cpu),
                 QStringLiteral(", peak %1 MB").arg(spread(figure.peakMegabytes).median, 0, 'f', 0));
    }
    const double scrot = spread(figures["scrot"].milliseconds).median;
    const double launcherTime = spread(figures["launcher"].milliseconds).median;
    for (const std::string path : {"hot key (XTest)", "launcher", "gdbus"}) {
        std::printf("  %-18s / scrot = %.3f (target at most 0.25)\n", path.c_str(),
                    spread(figures[path].milliseconds).median / scrot);
    }
    std::printf("  hot key / launcher = %.2f (target at most 1.2)\n",
                spread(figures["hot key (XTest)"].milliseconds).median / launcherTime);
    std::printf("  files: stillwick %lld KB, scrot %lld KB\n",
                QFileInfo(ours + QLatin1Char('/') + ourFiles.last()).size() / 1024, QFileInfo(scrotFile).size() / 1024);

    std::printf("CPU of the app per capture, from the trigger until it is idle again:\n");
    std::printf("  first capture after start:        %5.2f CPU-s (target at most 1.5)\n", first->appCpuTotal);
    QStringList spacedTexts;
    for (const double cpu : spaced)
        spacedTexts << QString::number(cpu, 'f', 2);
    std::printf("  three captures %d s apart:        %s CPU-s (target at most 1.0 each)\n", kSpacedSeconds,
                qPrintable(spacedTexts.join(QStringLiteral(", "))));
    const Spread backSpread = spread(backToBack);
    std::printf("  back to back:                     %5.2f CPU-s (%.2f–%.2f)\n", backSpread.median, backSpread.min,
                backSpread.max);
    std::printf("Resident memory of stillwick-app:\n");
    std::printf("  idle after start:                 %5.1f MB\n", idleMegabytes);
    std::printf("  peak over all captures:           %5.1f MB\n", peakMegabytes);
    std::printf("  %d s after the last of %d:        %5.1f MB (target < 100 MB)\n", kMemoryDelaySeconds,
                bench.captures(), afterMegabytes);
    return 0;
}
