// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI thread's longest stall while another program pastes a 3840x2160
// capture from the clipboard (xclip asks for image/png, as editors and chat
// programs do). The owner of the clipboard answers on its GUI thread: Qt's
// own clipboard image encodes the PNG there at every paste; ours hands over
// bytes encoded in the background since the copy. Measured right after the
// copy (the encoding may still run) and a moment later. Runs in a desktop
// session (`make bench` starts one).
#include "coordination/CaptureCoordinator.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace stillwick;

namespace {

// Something like a screen: flat areas, text-like detail, a photo-like part.
QImage screenLikeImage()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF6));
    QPainter painter(&image);
    painter.fillRect(0, 0, 3840, 90, QColor(0x2B, 0x2D, 0x33));
    QFont font;
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    for (int line = 0; line < 60; ++line)
        painter.drawText(120, 160 + line * 32,
                         QStringLiteral("Invoice %1 — quantity, price and total for the month").arg(line));
    QRandomGenerator random(7);
    for (int y = 200; y < 1400; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 2200; x < 3600; ++x)
            row[x] = qRgb(int(random.bounded(60)) + (x - 2200) / 8, int(random.bounded(60)) + 80, (y - 200) / 6);
    }
    return image;
}

struct Paste {
    double stallMs = 0;
    double pasteMs = 0;
    qint64 bytes = 0;
};

// One paste by xclip while the GUI thread runs a 1 ms timer: the longest
// gap between two of its ticks is the longest stall.
Paste pasteOnce()
{
    QProcess xclip;
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer total;
    total.start();
    QByteArray png;
    QObject::connect(&xclip, &QProcess::readyReadStandardOutput, [&] { png += xclip.readAllStandardOutput(); });
    // Started before the clock runs: starting a process is not the paste.
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-o")});
    xclip.waitForStarted();
    sinceTick.start();
    ticker.start();
    while (xclip.state() != QProcess::NotRunning && total.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    Paste paste;
    paste.stallMs = longest;
    paste.pasteMs = double(total.nsecsElapsed()) / 1e6;
    png += xclip.readAllStandardOutput();
    paste.bytes = png.size();
    return paste;
}

double middleOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QImage image = screenLikeImage();
    struct Way {
        const char* name;
        std::function<void()> copy;
    };
    const Way ways[] = {
        {"Qt's clipboard image", [&] { QGuiApplication::clipboard()->setImage(image); }},
        {"Stillwick's copy", [&] { CaptureCoordinator::copyImageToPasteboard(image, 1.0); }},
    };
    for (const Way& way : ways) {
        for (const int waitMs : {0, 300}) {
            std::vector<double> stalls;
            std::vector<double> pastes;
            qint64 bytes = 0;
            for (int round = 0; round < 5; ++round) {
                way.copy();
                QElapsedTimer wait;
                wait.start();
                while (wait.elapsed() < waitMs)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                const Paste paste = pasteOnce();
                stalls.push_back(paste.stallMs);
                pastes.push_back(paste.pasteMs);
                bytes = paste.bytes;
            }
            if (bytes == 0) {
                std::printf("%s: the paste gave nothing\n", way.name);
                return 1;
            }
            const double stall = middleOf(stalls);
            std::printf("4K paste %s after the copy, %s: GUI thread's longest stall median %.1f ms (target < 20 ms: "
                        "%s), paste done in %.0f ms, %lld bytes of PNG\n",
                        waitMs == 0 ? "right" : "300 ms", way.name, stall, stall < 20 ? "met" : "MISSED",
                        middleOf(pastes), static_cast<long long>(bytes));
        }
    }
    return 0;
}
