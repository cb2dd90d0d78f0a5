// SPDX-License-Identifier: GPL-3.0-or-later
// The scroll stitcher on display-sized frames (2400 × 1600): reducing a frame
// to luma, adding a frame (with readying the memory for the next, which a
// frame costs as well) when the scroll distance is known and when the whole
// band must be searched, and the final image of a 40,000-row stitch with the
// memory it takes. Prints each figure beside its target.
#include "scrolling/LumaFrame.h"
#include "scrolling/ScrollStitcher.h"

#include <QGuiApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace stillwick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int frameWidth = 2400;
constexpr int frameHeight = 1600;

// Rows top..top+rows of an endless page of text-like detail, under an
// optional static header and above an optional static footer.
QImage frameAt(int top, int header = 0, int footer = 0)
{
    QImage image(frameWidth, frameHeight, QImage::Format_RGB32);
    for (int y = 0; y < frameHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const bool fixed = y < header || y >= frameHeight - footer;
        // Seeded by the page's row, so that a row looks the same in every
        // frame that shows it.
        QRandomGenerator random(fixed ? quint32(1u << 31) + quint32(y) : quint32(top + y - header));
        for (int x = 0; x < frameWidth; x += 8) {
            const int grey = fixed ? 40 : 120 + int(random.bounded(120));
            const QRgb colour = qRgb(grey, grey - (grey >> 3), grey);
            std::fill(row + x, row + std::min(x + 8, frameWidth), colour);
        }
    }
    return image;
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void report(const char* what, double value, const char* unit, double target)
{
    std::printf("%-52s %9.2f %-3s (target < %g %s) %s\n", what, value, unit, target, unit,
                value < target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);

    // Luma reduction of one frame.
    {
        const QImage frame = frameAt(0);
        std::vector<double> times;
        for (int i = 0; i < 40; ++i) {
            const Clock::time_point start = Clock::now();
            std::optional<LumaFrame> reduced = LumaFrame::make(frame);
            times.push_back(milliseconds(Clock::now() - start));
            if (!reduced)
                return 1;
        }
        report("luma reduction, 2400x1600 frame (median)", median(times), "ms", 8);
    }

    // Adding frames 640 rows apart with the distance known. After each frame
    // the stitcher readies its memory for the next (as the capture does while
    // the content settles after a scroll): that is part of a frame's cost.
    {
        ScrollStitcher stitcher;
        stitcher.add(frameAt(0), std::nullopt);
        stitcher.prepare();
        std::vector<double> times;
        for (int step = 1; step <= 20; ++step) {
            const QImage frame = frameAt(step * 640);
            const Clock::time_point start = Clock::now();
            const ScrollStitcher::AddResult result = stitcher.add(frame, 640);
            stitcher.prepare();
            times.push_back(milliseconds(Clock::now() - start));
            if (!result.isAppended())
                return 1;
        }
        report("add and prepare, expected offset (median)", median(times), "ms", 5);
    }

    // Adding frames with no distance given: the whole 1,400-row band between
    // a 100-row header and a 100-row footer is searched.
    {
        ScrollStitcher stitcher;
        stitcher.add(frameAt(0, 100, 100), std::nullopt);
        stitcher.prepare();
        std::vector<double> times;
        for (int step = 1; step <= 12; ++step) {
            const QImage frame = frameAt(step * 700, 100, 100);
            const Clock::time_point start = Clock::now();
            const ScrollStitcher::AddResult result = stitcher.add(frame, std::nullopt);
            stitcher.prepare();
            times.push_back(milliseconds(Clock::now() - start));
            if (!result.isAppended())
                return 1;
        }
        report("add and prepare, full search of a 1,400-row band (median)", median(times), "ms", 40);
    }

    // A 40,000-row stitch and its final image.
    {
        const long baseline = statusKilobytes("VmRSS:");
        resetPeak();
        ScrollStitcher stitcher;
        for (int top = 0; stitcher.height() < 40000; top += 1000) {
            if (!stitcher.add(frameAt(top), top == 0 ? std::nullopt : std::optional<int>(1000)).isAppended()
                && top != 0)
                return 1;
            stitcher.prepare();
        }
        const Clock::time_point start = Clock::now();
        const std::optional<QImage> image = stitcher.image();
        const double elapsed = milliseconds(Clock::now() - start);
        if (!image)
            return 1;
        const double peak = double(statusKilobytes("VmHWM:") - baseline) * 1024.0;
        const double output = double(image->sizeInBytes());
        std::printf("final image: %d x %d rows, %.0f MB\n", image->width(), image->height(), output / 1e6);
        report("final image of a 40,000-row stitch", elapsed, "ms", 1000);
        report("peak memory of the stitch, times the output", peak / output, "x", 2.2);
    }
    return 0;
}
