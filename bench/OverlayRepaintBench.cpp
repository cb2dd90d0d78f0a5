// SPDX-License-Identifier: GPL-3.0-or-later
// What one pointer move costs on a 3840×2160 frozen display: the overlay
// repaints the part that changed (crosshair strips, loupe; in measure mode
// the edge lines and their label, or the box) instead of the whole frozen
// image. Also reports the memory one display's panel holds.
#include "selection/SelectionOverlayView.h"
#include "selection/SelectionWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace stillwick;

namespace {

constexpr int width = 3840;
constexpr int height = 2160;

QImage frozenDisplay()
{
    // Something like a desktop: bands of colour, so nothing compresses away.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x / 7) % 256, (y / 5) % 256, ((x + y) / 11) % 256);
    }
    return image;
}

// The same with a large flat window under the pointer's path, so that the
// measuring lines run long, as they do over real windows.
QImage frozenDisplayWithWindow()
{
    QImage image = frozenDisplay();
    QPainter painter(&image);
    painter.fillRect(QRect(300, 300, 3200, 1600), QColor(246, 246, 246));
    painter.fillRect(QRect(300, 300, 3200, 56), QColor(228, 228, 228));
    return image;
}

DisplaySnapshot snapshot(const QImage& image)
{
    DisplaySnapshot result;
    result.displayID = 1;
    result.screenFrame = QRectF(0, 0, width, height);
    result.displayBounds = result.screenFrame;
    result.image = image;
    return result;
}

double medianMs(std::vector<qint64> nanoseconds)
{
    if (nanoseconds.empty())
        return 0;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return nanoseconds[nanoseconds.size() / 2] / 1e6;
}

// One pointer move: the model follows the pointer, the overlay works out the
// dirty region, and the panel and overlay repaint it into a surface of the
// display's size, as the window's backing store would be.
void runMoves(benchmark::State& state, const QImage& image, SelectionMode mode, bool dragging)
{
    SelectionWindow panel(nullptr, snapshot(image));
    SelectionOverlayView* overlay = panel.overlay();
    SelectionOverlayModel& model = overlay->model();
    model.setMode(mode);
    QImage backing(width, height, QImage::Format_ARGB32_Premultiplied);
    panel.render(&backing);
    model.pointerMoved({1000, 700});
    if (dragging) {
        model.press({1000, 700});
        model.pointerMoved({2000, 1500});
    }

    std::vector<qint64> times;
    qint64 dirtyPixels = 0;
    int step = 0;
    for (auto _ : state) {
        ++step;
        const QPointF p(1500 + (step % 200) * 7, 900 + (step % 150) * 5);
        QElapsedTimer timer;
        timer.start();
        model.pointerMoved(p);
        const QRegion dirty = overlay->lastDirtyRegion();
        panel.render(&backing, dirty.boundingRect().topLeft(), dirty);
        times.push_back(timer.nsecsElapsed());
        for (const QRect& r : dirty)
            dirtyPixels += qint64(r.width()) * r.height();
    }
    state.counters["median_ms"] = medianMs(times);
    state.counters["dirty_share_%"] =
        100.0 * double(dirtyPixels) / (double(width) * height * std::max<qint64>(1, step));
}

const QImage& plainDisplay()
{
    static const QImage image = frozenDisplay();
    return image;
}

const QImage& displayWithWindow()
{
    static const QImage image = frozenDisplayWithWindow();
    return image;
}

void BM_PointerMoveHovering(benchmark::State& state)
{
    runMoves(state, plainDisplay(), SelectionMode::area, false);
}

void BM_PointerMoveDragging(benchmark::State& state)
{
    runMoves(state, plainDisplay(), SelectionMode::area, true);
}

// Measure mode: every move scans the row and column through the pointer and
// redraws the edge lines and their label.
void BM_PointerMoveMeasuringEdges(benchmark::State& state)
{
    runMoves(state, displayWithWindow(), SelectionMode::measure, false);
}

void BM_PointerMoveMeasuringBox(benchmark::State& state)
{
    runMoves(state, displayWithWindow(), SelectionMode::measure, true);
}

// For comparison: what repainting the whole display on every move would cost.
void BM_FullRepaint(benchmark::State& state)
{
    SelectionWindow panel(nullptr, snapshot(plainDisplay()));
    QImage backing(width, height, QImage::Format_ARGB32_Premultiplied);
    std::vector<qint64> times;
    int step = 0;
    for (auto _ : state) {
        ++step;
        QElapsedTimer timer;
        timer.start();
        panel.overlay()->model().pointerMoved(QPointF(1500 + (step % 200) * 7, 900));
        panel.render(&backing);
        times.push_back(timer.nsecsElapsed());
    }
    state.counters["median_ms"] = medianMs(times);
}

long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The memory one display's panel holds beyond the snapshot the caller keeps:
// the panel's pixmap (shared with the snapshot's image where the platform
// allows it) and, once shown, the window's backing store.
void reportMemory()
{
    const DisplaySnapshot display = snapshot(plainDisplay());
    const double mb = 1024.0 * 1024.0;
    const long before = residentBytes();
    auto* panel = new SelectionWindow(nullptr, display);
    const long made = residentBytes();
    const bool shared = panel->frozen().toImage().constBits() == display.image.constBits();
    panel->show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    panel->repaint();
    QApplication::processEvents();
    const long shown = residentBytes();
    std::printf("Memory per %dx%d display (%s): image %.1f MiB (held by the snapshot); panel made +%.1f MiB "
                "(pixmap %s the image); shown +%.1f MiB more (window backing store); total held by the panel "
                "%.1f MiB\n",
                width, height, qPrintable(QApplication::platformName()), display.image.sizeInBytes() / mb,
                (made - before) / mb, shared ? "shares" : "copies", (shown - made) / mb, (shown - before) / mb);
    delete panel;
}

} // namespace

BENCHMARK(BM_PointerMoveHovering)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PointerMoveDragging)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PointerMoveMeasuringEdges)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PointerMoveMeasuringBox)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    reportMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
