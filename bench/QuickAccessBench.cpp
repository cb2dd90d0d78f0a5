// SPDX-License-Identifier: GPL-3.0-or-later
// What a user waits for after a capture and while zooming a pin, on the
// session's X server:
// - from a finished 5120×2880 capture to its thumbnail card being mapped
//   (the image is scaled down off the main thread; target under 100 ms);
// - one repaint of a 2880×1800 pin while it is being zoomed (target under
//   8 ms).
#include "capture/Capture.h"
#include "foundation/UserDefaults.h"
#include "quickaccess/PinnedImageController.h"
#include "quickaccess/PinnedImagePanel.h"
#include "quickaccess/PinnedImageView.h"
#include "quickaccess/QuickAccessController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace stillwick;

namespace {

// Something like a screen: bands of colour and fine detail.
QImage screenLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x / 7) % 256, (y / 5) % 256, ((x ^ y) / 3) % 256);
    }
    return image;
}

bool runUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures figures(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

Capture captureRecord()
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.fileURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/Stillwick bench.png"));
    capture.createdAt = QDateTime::currentDateTime();
    capture.context.pixelWidth = 5120;
    capture.context.pixelHeight = 2880;
    capture.context.scaleFactor = 2;
    return capture;
}

bool cardToMapped(const QImage& image, std::vector<double>& times)
{
    // No close timer and no scan: only showing is measured.
    QuickAccessController::Services services;
    services.sleep = [](std::chrono::milliseconds, CancellationToken token) {
        return sleepFor(std::chrono::hours(1), token);
    };
    QuickAccessController controller(services, UserDefaults::standard());
    for (int run = 0; run < 12; ++run) {
        QElapsedTimer timer;
        timer.start();
        controller.show(captureRecord(), image, nullptr, 2);
        const auto entry = controller.entries().front();
        const bool mapped = runUntil(
            [&] { return entry->panel && entry->panel->windowHandle() && entry->panel->windowHandle()->isExposed(); });
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (!mapped)
            return false;
        // The first run pays for starting the thread pool and the window
        // system's first window.
        if (run > 1)
            times.push_back(elapsed);
        controller.dismiss(entry);
        runUntil([] { return false; }, 30);
    }
    return true;
}

// Each zoom step resizes the window and repaints it. `paints` gets the
// pin's own drawing of each frame at its new size; `repaints` the whole
// repaint through the window system (its buffer grows with the window).
bool pinRepaints(std::vector<double>& paints, std::vector<double>& repaints)
{
    PinnedImageController controller;
    controller.pin(screenLike(2880, 1800), nullptr, 2);
    PinnedImagePanel* panel = controller.panels().front();
    if (!runUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }))
        return false;
    // The smaller copies the view draws from are made off the main thread
    // when it is created.
    runUntil([] { return false; }, 300);
    for (int step = 0; step < 200; ++step) {
        // In and out around the pin's size, as a wheel does.
        panel->view()->zoom(step % 20 < 10 ? 1.04 : 1 / 1.04);
        QElapsedTimer timer;
        timer.start();
        panel->view()->repaint();
        repaints.push_back(timer.nsecsElapsed() / 1e6);
        QImage frame(panel->size() * panel->devicePixelRatioF(), QImage::Format_RGB32);
        frame.setDevicePixelRatio(panel->devicePixelRatioF());
        timer.restart();
        panel->view()->render(&frame);
        paints.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "QuickAccessBench needs an X server (run it inside scripts/test-session)\n");
        return 1;
    }
    const QImage capture = screenLike(5120, 2880);

    std::vector<double> cards;
    if (!cardToMapped(capture, cards)) {
        std::fprintf(stderr, "a card was never mapped\n");
        return 1;
    }
    const Figures card = figures(cards);
    std::printf("capture to card mapped, 5120x2880: median %.1f ms, worst %.1f ms over %zu cards (target < 100 ms)\n",
                card.median, card.worst, cards.size());

    std::vector<double> paints;
    std::vector<double> repaints;
    if (!pinRepaints(paints, repaints)) {
        std::fprintf(stderr, "the pin was never mapped\n");
        return 1;
    }
    const Figures pin = figures(paints);
    const Figures whole = figures(repaints);
    std::printf("pin repaint while zooming, 2880x1800: median %.2f ms, worst %.2f ms over %zu frames (target < 8 ms)\n",
                pin.median, pin.worst, paints.size());
    std::printf("  with the window system's resize and flush: median %.2f ms, worst %.2f ms\n", whole.median,
                whole.worst);
    return 0;
}
