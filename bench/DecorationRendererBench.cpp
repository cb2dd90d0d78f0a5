// SPDX-License-Identifier: GPL-3.0-or-later
// The decoration is drawn on the main thread in the save step of every
// capture: how long does a full 4K window capture take to frame?
#include "capture/CaptureDecoration.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace stillwick;

namespace {

// The dark block leaves uneven margins, 400 px left and 640 right, 300 above and 360 below, so the
// content sits off centre in the capture.
QImage screenshot()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    painter.fillRect(QRect(400, 300, 2800, 1500), QColor(40, 44, 52));
    return image;
}

void decorate(benchmark::State& state, CaptureDecoration decoration)
{
    // Built before the loop, so painting the test image is not timed; freeing each result is, as
    // it goes out of scope within the iteration.
    const QImage image = screenshot();
    for (auto _ : state) {
        std::optional<QImage> result = CaptureDecoration::render(image, decoration, 2);
        benchmark::DoNotOptimize(result);
    }
}

// Fields not set here keep the defaults of CaptureDecoration.
CaptureDecoration windowDefault()
{
    CaptureDecoration decoration;
    decoration.shadow = true;
    decoration.padding = 48;
    return decoration;
}

CaptureDecoration areaWithBackdrop()
{
    CaptureDecoration decoration;
    decoration.shadow = true;
    decoration.backdrop = Backdrop::aurora;
    decoration.padding = 48;
    decoration.cornerRadius = 10;
    decoration.autoBalance = true;
    decoration.aspect = CanvasAspect::landscape16x9;
    decoration.borderWidth = 1;
    return decoration;
}

void BM_WindowShadow4K(benchmark::State& state)
{
    decorate(state, windowDefault());
}
void BM_AreaBackdropAutoBalance4K(benchmark::State& state)
{
    decorate(state, areaWithBackdrop());
}

void BM_ContentRect4K(benchmark::State& state)
{
    // Measures the content search alone, with no decoration drawn.
    const QImage image = screenshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(CaptureDecoration::contentRect(image, 12));
}

// What any renderer pays for the canvas alone: allocating it and copying the
// capture in.
void BM_CanvasOnly4K(benchmark::State& state)
{
    const QImage image = screenshot();
    for (auto _ : state) {
        // The capture plus 96 px on every side: 3840 + 2 × 96 = 4032 and 2160 + 2 × 96 = 2352. The
        // 96 is twice the padding of 48 used above.
        QImage canvas(4032, 2352, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.drawImage(QPointF(96, 96), image);
        painter.end();
        benchmark::DoNotOptimize(canvas);
    }
}

} // namespace

// Registered first, so the bare canvas cost is printed ahead of the figures to compare with it.
BENCHMARK(BM_CanvasOnly4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowShadow4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaBackdropAutoBalance4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentRect4K)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must come before the QGuiApplication, which picks its platform plugin when constructed;
    // offscreen needs no display server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
