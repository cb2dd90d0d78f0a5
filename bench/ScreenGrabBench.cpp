// SPDX-License-Identifier: GPL-3.0-or-later
// Grabbing a 3840x2160 display, as is and with ten windows left out.
//
// Needs an X display with a 3840x2160 monitor; `make bench` runs it in
//   scripts/test-session --monitors 3840x2160,1920x1080 build/bench/ScreenGrabBench
// Targets: median under 10 ms without exclusions, under 40 ms with the
// exclusion compose of ten windows.
#include "platform/screen/ScreenSource.h"
#include "platform/screen/ScreenSourceLoader.h"
#include "platform/screen/x11/X11ScreenSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QThread>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace stillwick::screen;

namespace {

x11::X11ScreenSource* source = nullptr;
ShareableDisplay display;
StreamConfiguration configuration;

const QColor excludedColor(0xff, 0x00, 0x00);

bool isExcluded(const ShareableWindow& window)
{
    return window.title && window.title->startsWith(QLatin1String("Excluded"));
}

void BM_GrabDisplay(benchmark::State& state)
{
    const ContentFilter filter = ContentFilter::display(display, {}, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(source->grab(filter, configuration));
}

void BM_GrabDisplayExcludingTenWindows(benchmark::State& state)
{
    const ContentFilter filter = ContentFilter::display(display, isExcluded);
    for (auto _ : state)
        benchmark::DoNotOptimize(source->grab(filter, configuration));
}

BENCHMARK(BM_GrabDisplay)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_GrabDisplayExcludingTenWindows)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// Twenty overlapping windows across the display, every other one to be left
// out, so that the compose has ten holes to fill from the windows below.
std::vector<std::unique_ptr<QWidget>> buildScene()
{
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 20; ++i) {
        auto window = std::make_unique<QWidget>();
        const bool excluded = i % 2 == 1;
        window->setWindowTitle(QStringLiteral("%1 %2").arg(excluded ? "Excluded" : "Kept").arg(i));
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, excluded ? excludedColor : QColor::fromHsv(i * 17, 160, 200));
        window->setPalette(palette);
        const int column = i % 5;
        const int row = i / 5;
        window->setGeometry(display.nativeFrame.x() + 100 + column * 700, display.nativeFrame.y() + 80 + row * 480, 900,
                            620);
        window->show();
        windows.push_back(std::move(window));
    }
    return windows;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    const std::unique_ptr<ScreenSource> loaded = loadScreenSource();
    source = dynamic_cast<x11::X11ScreenSource*>(loaded.get());
    if (!source || QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "ScreenGrabBench needs an X11 display\n");
        return 1;
    }
    const ShareableContent content = source->content(false, true);
    bool found = false;
    for (const ShareableDisplay& candidate : content.displays) {
        if (candidate.nativeFrame.size() == QSize(3840, 2160)) {
            display = candidate;
            found = true;
        }
    }
    if (!found) {
        std::fprintf(stderr,
                     "ScreenGrabBench needs a 3840x2160 monitor: run it in "
                     "scripts/test-session --monitors 3840x2160,1920x1080\n");
        return 1;
    }
    configuration.width = 3840;
    configuration.height = 2160;

    const auto scene = buildScene();
    // Until every window shows and the left-out ones are really gone.
    const ContentFilter excluding = ContentFilter::display(display, isExcluded);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const ShareableContent now = source->content(false, true);
        int shown = 0;
        for (const ShareableWindow& window : now.windows)
            shown += window.title && (window.title->startsWith(QLatin1String("Kept")) || isExcluded(window));
        if (shown == 20) {
            const QImage plain = source->grab(ContentFilter::display(display, {}, {}), configuration);
            const QImage composed = source->grab(excluding, configuration);
            const QPoint inExcluded(800 + 10, 80 + 10); // window 1's top-left corner, not covered
            if (plain.pixelColor(inExcluded) == excludedColor && composed.pixelColor(inExcluded) != excludedColor)
                break;
        }
        if (waited.elapsed() > 20000) {
            std::fprintf(stderr, "ScreenGrabBench: the windows never showed\n");
            return 1;
        }
        QThread::msleep(20);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
