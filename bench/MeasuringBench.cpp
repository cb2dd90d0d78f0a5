// SPDX-License-Identifier: GPL-3.0-or-later
// What the edge scan of measuring costs on a 3840×2160 frozen display: it
// runs on every pointer move (target under 0.05 ms). The overlay's repaint
// with the measurement drawn is in OverlayRepaintBench.
#include "capture/PixelBuffer.h"
#include "selection/Measuring.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace stillwick;

namespace {

constexpr int width = 3840;
constexpr int height = 2160;

// A desktop: wide flat panels, windows and buttons, so runs are long, as they
// are on real screens; and a little noise on the wallpaper.
QImage desktop()
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(60 + (x * 13 + y * 7) % 9, 90, 130);
    }
    QPainter painter(&image);
    painter.fillRect(QRect(400, 300, 2400, 1500), QColor(246, 246, 246));
    painter.fillRect(QRect(400, 300, 2400, 56), QColor(228, 228, 228));
    for (int i = 0; i < 12; ++i)
        painter.fillRect(QRect(500 + i * 180, 500, 160, 48), QColor(0, 122, 255));
    return image;
}

// A display of one colour: every scan runs the whole row and column.
QImage flat()
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    return image;
}

double medianMs(std::vector<qint64> nanoseconds)
{
    if (nanoseconds.empty())
        return 0;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return nanoseconds[nanoseconds.size() / 2] / 1e6;
}

void scan(benchmark::State& state, const QImage& image)
{
    const std::optional<PixelBuffer> buffer = PixelBuffer::fromImage(image);
    std::vector<qint64> times;
    int step = 0;
    for (auto _ : state) {
        ++step;
        // Pointer moves over the whole display.
        const std::int64_t x = (step * 37) % width;
        const std::int64_t y = (step * 23) % height;
        QElapsedTimer timer;
        timer.start();
        const EdgeMeasurement e = Measuring::measureEdges(buffer->width, buffer->height, buffer->bytes.data(), x, y);
        times.push_back(timer.nsecsElapsed());
        benchmark::DoNotOptimize(e);
    }
    state.counters["median_ms"] = medianMs(times);
}

void BM_EdgeScanDesktop(benchmark::State& state)
{
    static const QImage image = desktop();
    scan(state, image);
}

void BM_EdgeScanFlatDisplay(benchmark::State& state)
{
    static const QImage image = flat();
    scan(state, image);
}

} // namespace

BENCHMARK(BM_EdgeScanDesktop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EdgeScanFlatDisplay)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
