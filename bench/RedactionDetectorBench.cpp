// SPDX-License-Identifier: GPL-3.0-or-later
// The sensitive-info scan of a 2880×1800 screenshot (a desktop at two pixels
// per point: menus, a sidebar, a document with an e-mail address, a card
// number, an address and a key, and a portrait), the face search alone, and
// the matcher over 300 lines. Targets: whole scan < 1.5 s, faces < 150 ms,
// matcher < 20 ms. The scan is timed as a check the user waits for (on
// every core) and as the one made of each new capture (on one thread); each
// run reads a screen it has not read before.
#include "BenchMeasures.h"
#include "BenchPaths.h"
#include "platform/vision/OpenCvFaces.h"
#include "text/RedactionDetector.h"
#include "text/SensitiveTextMatcher.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace stillwick;
using bench::medianMs;

namespace {

const QStringList& documentLines()
{
    static const QStringList lines = {
        QStringLiteral("The quarterly report summarises revenue, costs and the outlook for the next period."),
        QStringLiteral("Please send the signed copy to jane.doe@example.com before Friday."),
        QStringLiteral("Meeting notes: the design review moved to Thursday at 14:00 in room 3.2."),
        QStringLiteral("Card on file: 4111 1111 1111 1111, expires 09/29."),
        QStringLiteral("The staging server answers on 10.20.30.40 behind the VPN."),
        QStringLiteral("Shipping is free for orders above 50 EUR; returns are accepted within 30 days."),
        QStringLiteral("export API_TOKEN=ghp_7qR2nV8xK4mT1pL9sW3yB6cD0fH5jZaQeUoI"),
        QStringLiteral("Call the front desk on +1 415-555-2671 if the door is locked."),
        QStringLiteral("Order 4111 1111 1111 1112 was shipped yesterday with tracking."),
        QStringLiteral("All figures are preliminary and subject to the audit in March."),
    };
    return lines;
}

// The document's lines are numbered from `first`: screenshots with other
// numbers are new screens to the reader, which remembers lines it has read.
QImage screenshot(int first)
{
    const int scale = 2;
    QImage image(2880, 1800, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    QFont ui(QStringLiteral("DejaVu Sans"));
    ui.setPixelSize(13);
    painter.setFont(ui);
    painter.setPen(QColor(30, 30, 30));

    painter.fillRect(QRect(0, 0, 1440, 26), QColor(228, 228, 232));
    int x = 14;
    for (const char* item : {"Files", "Edit", "View", "Go", "Window", "Help"}) {
        painter.drawText(QPoint(x, 18), QString::fromLatin1(item));
        x += 64;
    }
    painter.fillRect(QRect(0, 26, 240, 874), QColor(236, 236, 240));
    int y = 60;
    for (const char* place : {"Recent", "Documents", "Downloads", "Pictures", "Music", "Projects", "Invoices 2024",
                              "Travel", "Receipts", "Shared with me", "Archive", "Trash"}) {
        painter.drawText(QPoint(24, y), QString::fromLatin1(place));
        y += 28;
    }
    y = 80;
    for (int i = 0; y < 860; ++i) {
        painter.drawText(
            QPoint(280, y),
            QStringLiteral("%1. %2").arg(first + i).arg(documentLines()[std::size_t(i) % documentLines().size()]));
        y += 22;
    }
    painter.resetTransform();
    const QImage face(QStringLiteral(STILLWICK_SOURCE_DIR "/tests/fixtures/portrait.jpg"));
    painter.drawImage(QRect(2300, 300, 360, 360), face);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const SensitiveTextMatcher::CustomPatternSet patterns;

    // The first run starts the engines and loads the models; users pay that
    // once per session, so it is shown apart.
    std::vector<RedactionDetector::Detection> found;
    // Made ahead: drawing them is not part of the scan.
    std::vector<QImage> screens;
    for (int i = 1; i <= 11; ++i)
        screens.push_back(screenshot(1000 * i));
    std::size_t next = 0;
    const auto scanWith = [&](vision::Priority priority) {
        found = RedactionDetector::detectInTiles(screens.at(next++), patterns, priority);
    };
    const double first = medianMs(1, [&] { scanWith(vision::Priority::userInitiated); });
    const double scan = medianMs(5, [&] { scanWith(vision::Priority::userInitiated); });
    std::vector<RedactionDetector::Detection> foundAlone;
    const double alone = medianMs(5, [&] {
        scanWith(vision::Priority::background);
        foundAlone.swap(found);
    });
    std::size_t faceCount = 0;
    const QImage image = screenshot(0);
    const double faces = medianMs(7, [&] { faceCount = vision::detectFaces(image).size(); });

    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << documentLines()[std::size_t(i) % documentLines().size()];
    std::size_t matchCount = 0;
    const double matcher = medianMs(7, [&] {
        matchCount = 0;
        for (const QString& line : lines)
            matchCount += SensitiveTextMatcher::matches(line, patterns).size();
    });

    std::printf("detection, 2880x1800 screenshot: %.0f ms (first run %.0f ms), %zu detections  [target < 1500 ms]\n",
                scan, first, found.size());
    std::printf("the same on one thread (a new capture's check): %.0f ms, %zu detections\n", alone, foundAlone.size());
    std::printf("faces, 2880x1800 screenshot:     %.1f ms, %zu faces  [target < 150 ms]\n", faces, faceCount);
    std::printf("matcher, 300 lines:              %.2f ms, %zu matches  [target < 20 ms]\n", matcher, matchCount);
    return 0;
}
