// SPDX-License-Identifier: GPL-3.0-or-later
// What the click ripples cost while a recording runs: 600 frames of a
// 1920×1080 display at 60 fps, recorded three times, each for 10 s: without
// the overlay, with it and no clicks, and with ten clicks a second (every
// click a ripple), and once more the ripples alone with nothing recorded.
// Printed: the CPU time of the main thread, where the overlay reads the
// clicks, animates and draws (target: the overlay's share under 10 % of one
// core with the ripples; alone, the main thread's time is all the
// overlay's), the whole process's CPU for scale, and the frames the movie
// kept (target: 600/600 on a quiet machine).
// Run inside scripts/test-session (a 1920×1080 display); `make bench` does.
#include "BenchPaths.h"
#include "foundation/Folders.h"
#include "platform/media/MovieReader.h"
#include "platform/media/RecordingStream.h"
#include "platform/screen/ScreenSourceLoader.h"
#include "platform/screen/x11/X11ScreenSource.h"
#include "recording/RecordingOverlay.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

using namespace stillwick;
using Clock = std::chrono::steady_clock;

namespace {

double processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double threadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

struct Run {
    int frames = 0;
    double mainThread = 0;
    double process = 0;
    double seconds = 0;
    int ripples = 0;
};

enum class Overlay { none, idle, rippling };

// The overlay alone for 10 s with ten clicks a second and nothing recorded:
// the main thread's CPU is then the overlay's own.
Run ripplesAlone(const screen::ShareableDisplay& display)
{
    RecordingOverlay overlay(QRectF(display.frame), true, KeystrokeMode::off);
    overlay.start();
    QThread::msleep(300);
    QCoreApplication::processEvents();
    Run run;
    const double threadBefore = threadCpu();
    const double processBefore = processCpu();
    QProcess clicks;
    clicks.start(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("960"), QStringLiteral("540"), QStringLiteral("click"),
                  QStringLiteral("--repeat"), QStringLiteral("100"), QStringLiteral("--delay"), QStringLiteral("100"),
                  QStringLiteral("1")});
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QTimer count;
    QObject::connect(&count, &QTimer::timeout,
                     [&] { run.ripples = std::max<int>(run.ripples, int(overlay.panel()->ripples().size())); });
    count.start(50);
    loop.exec();
    run.mainThread = threadCpu() - threadBefore;
    run.process = processCpu() - processBefore;
    run.seconds = 10;
    clicks.waitForFinished(5000);
    overlay.stop();
    return run;
}

Run record(screen::ScreenSource& screen, const screen::ShareableDisplay& display, Overlay mode, const QString& output)
{
    std::unique_ptr<RecordingOverlay> overlay;
    int ripples = 0;
    if (mode != Overlay::none) {
        overlay = std::make_unique<RecordingOverlay>(QRectF(display.frame), true, KeystrokeMode::off);
        overlay->start();
    }
    QThread::msleep(300);
    QCoreApplication::processEvents();

    media::RecordingStream::Configuration configuration;
    // Nothing left out: the overlay is part of the picture.
    configuration.filter =
        screen::ContentFilter::display(display, [](const screen::ShareableWindow&) { return false; });
    configuration.stream.width = 1920;
    configuration.stream.height = 1080;
    configuration.stream.framesPerSecond = 60;
    configuration.stream.showsCursor = false;
    configuration.outputPath = output;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    media::RecordingStream::Delegate delegate;
    delegate.outputDidFinish = [&] {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    };
    delegate.outputDidFail = [](const QString& reason) { std::fprintf(stderr, "failed: %s\n", qPrintable(reason)); };
    std::unique_ptr<media::RecordingStream> stream = media::RecordingStream::make(screen, configuration, delegate);

    QProcess clicks;
    const double processBefore = processCpu();
    const double threadBefore = threadCpu();
    const Clock::time_point wallStart = Clock::now();
    stream->startCapture();
    if (mode == Overlay::rippling) {
        // Ten clicks a second for the whole recording, at the middle of the
        // screen, from one helper process.
        clicks.start(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QStringLiteral("960"), QStringLiteral("540"),
                      QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("100"),
                      QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("1")});
    }
    // The event loop runs as in the app until 600 frames' time has passed.
    const Clock::time_point end = stream->startInstant() + std::chrono::milliseconds(10000 - 8);
    QEventLoop loop;
    // A precise timer: a coarse one may end the recording up to 5 % early
    // or late, which reads as frames lost or gained.
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()), Qt::PreciseTimer,
                       &loop, &QEventLoop::quit);
    QTimer count;
    QObject::connect(&count, &QTimer::timeout, [&] {
        if (overlay)
            ripples = std::max<int>(ripples, int(overlay->panel()->ripples().size()));
    });
    count.start(50);
    loop.exec();
    count.stop();
    stream->stopCapture();
    Run run;
    run.mainThread = threadCpu() - threadBefore;
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
    }
    run.process = processCpu() - processBefore;
    run.seconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    run.ripples = ripples;
    clicks.waitForFinished(5000);
    if (overlay)
        overlay->stop();
    media::MovieReader reader(output);
    while (reader.nextFrame())
        ++run.frames;
    return run;
}

void print(const char* name, const Run& run)
{
    if (run.frames > 0)
        std::printf("  %-34s %4d/600 frames", name, run.frames);
    else
        std::printf("  %-34s %15s", name, "");
    std::printf("  main thread %5.2f s CPU = %5.1f%% of one core  process %5.1f%%", run.mainThread,
                run.mainThread / 10.0 * 100, run.process / run.seconds * 100);
    if (run.ripples > 0)
        std::printf("  (up to %d ripples at once)", run.ripples);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "RecordingOverlayBench needs an X11 display: run it in scripts/test-session\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir work(Folders::temporary() + QStringLiteral("/bench-XXXXXX"));

    // A moving window to record, from the tests' helper.
    QProcess scene;
    scene.start(QStringLiteral(STILLWICK_TEST_WINDOW_PROGRAM),
                {QStringLiteral("--x=0"), QStringLiteral("--y=0"), QStringLiteral("--width=1920"),
                 QStringLiteral("--height=1080"), QStringLiteral("--color=3050a0"), QStringLiteral("--animate")});
    scene.waitForReadyRead(10000);

    const std::unique_ptr<screen::ScreenSource> loaded = screen::loadScreenSource();
    auto* source = dynamic_cast<screen::x11::X11ScreenSource*>(loaded.get());
    if (!source) {
        std::fprintf(stderr, "RecordingOverlayBench needs an X11 display\n");
        return 1;
    }
    const screen::ShareableContent content = source->content(false, false);
    if (content.displays.empty() || content.displays.front().nativeFrame.size() != QSize(1920, 1080)) {
        std::fprintf(stderr, "RecordingOverlayBench needs a 1920x1080 display\n");
        return 1;
    }
    const screen::ShareableDisplay display = content.displays.front();

    std::printf("Click ripples while recording 1920x1080 at 60 fps for 10 s:\n");
    print("no overlay", record(*source, display, Overlay::none, work.filePath(QStringLiteral("none.mp4"))));
    print("overlay, no clicks", record(*source, display, Overlay::idle, work.filePath(QStringLiteral("idle.mp4"))));
    print("overlay, 10 ripples a second",
          record(*source, display, Overlay::rippling, work.filePath(QStringLiteral("rippling.mp4"))));
    print("the overlay alone, 10 ripples a second", ripplesAlone(display));

    scene.write("quit\n");
    if (!scene.waitForFinished(3000))
        scene.kill();
    scene.waitForFinished(3000);
    return 0;
}
