// SPDX-License-Identifier: GPL-3.0-or-later
// Recognition time of screenshot-like images: a full 1920×1080 screen at one
// pixel per point and a 2880×1800 screen at two, with the text a desktop shows
// (menus, a sidebar, a document, a code pane, a table).
#include "text/TextRecognizer.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace stillwick;

namespace {

QImage screen(int width, int height, int scale)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    const int w = width / scale;
    const int h = height / scale;

    QFont ui(QStringLiteral("DejaVu Sans"));
    ui.setPixelSize(13);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(13);
    QFont heading(ui);
    heading.setPixelSize(22);
    heading.setBold(true);

    painter.fillRect(QRect(0, 0, w, 26), QColor(228, 228, 232));
    painter.setFont(ui);
    painter.setPen(QColor(30, 30, 30));
    int x = 14;
    for (const char* item : {"Files", "Edit", "View", "Go", "Window", "Help"}) {
        painter.drawText(QPoint(x, 18), QString::fromLatin1(item));
        x += 64;
    }
    painter.drawText(QPoint(w - 180, 18), QStringLiteral("Mon 14 Dec  09:41"));

    // Sidebar.
    painter.fillRect(QRect(0, 26, 240, h - 26), QColor(236, 236, 240));
    const char* places[] = {"Recent", "Documents", "Downloads", "Pictures", "Music", "Projects", "Invoices 2024",
                            "Travel", "Receipts", "Shared with me", "Archive", "Trash"};
    int y = 60;
    for (const char* place : places) {
        painter.drawText(QPoint(24, y), QString::fromLatin1(place));
        y += 28;
    }

    // Document column.
    const QString sentences[] = {
        QStringLiteral("The quarterly report summarises revenue, costs and the outlook for the next period."),
        QStringLiteral("Please review the attached invoice and confirm the delivery address before Friday."),
        QStringLiteral("Meeting notes: the design review moved to Thursday at 14:00 in room 3.2."),
        QStringLiteral("Shipping is free for orders above 50 EUR; returns are accepted within 30 days."),
    };
    painter.setFont(heading);
    painter.drawText(QPoint(280, 70), QStringLiteral("Quarterly report - draft 3"));
    painter.setFont(ui);
    y = 104;
    for (int i = 0; y < h / 2; ++i) {
        painter.drawText(QPoint(280, y), sentences[i % 4]);
        y += 20;
    }

    // Table.
    y += 16;
    const char* rows[][4] = {{"Item", "Quantity", "Price", "Total"},
                             {"Paper A4", "10", "4.50", "45.00"},
                             {"Toner black", "2", "61.00", "122.00"},
                             {"Stapler", "1", "12.90", "12.90"},
                             {"Folders", "25", "0.80", "20.00"}};
    for (const auto& row : rows) {
        for (int c = 0; c < 4; ++c)
            painter.drawText(QPoint(280 + c * 150, y), QString::fromLatin1(row[c]));
        y += 22;
    }

    // Code pane on the right.
    const int codeX = std::min(w - 520, 960);
    painter.fillRect(QRect(codeX - 16, 50, 500, h - 80), QColor(40, 42, 48));
    painter.setFont(mono);
    painter.setPen(QColor(220, 220, 210));
    const QString code[] = {QStringLiteral("fn total(items: &[Item]) -> f64 {"),
                            QStringLiteral("    items.iter()"),
                            QStringLiteral("        .map(|item| item.price * item.quantity)"),
                            QStringLiteral("        .sum()"),
                            QStringLiteral("}"),
                            QString()};
    y = 76;
    for (int i = 0; y < h - 40; ++i) {
        painter.drawText(QPoint(codeX, y), code[i % 6]);
        y += 19;
    }
    painter.end();
    return image;
}

void measure(const char* name, const QImage& image, double targetMs)
{
    TextRecognizer::recognizeNow(image, true); // engines start on the first call
    std::vector<double> times;
    std::size_t characters = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto result = TextRecognizer::recognizeNow(image, true);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        characters = std::size_t(result.text.size());
    }
    std::sort(times.begin(), times.end());
    std::printf("recognition %-10s median %7.1f ms  min %7.1f ms  max %7.1f ms  (%zu characters; target < %.0f ms: %s)\n",
                name, times[times.size() / 2], times.front(), times.back(), characters, targetMs,
                times[times.size() / 2] < targetMs ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // --save FOLDER writes the two images for a look.
    if (argc == 3 && QByteArray(argv[1]) == "--save") {
        screen(1920, 1080, 1).save(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/screen-1920x1080.png"));
        screen(2880, 1800, 2).save(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/screen-2880x1800.png"));
        return 0;
    }
    QElapsedTimer first;
    first.start();
    const QImage full = screen(1920, 1080, 1);
    TextRecognizer::recognizeNow(full, true);
    std::printf("first recognition (engines starting) %.1f ms\n", double(first.nsecsElapsed()) / 1e6);
    measure("1920x1080", full, 1000);
    measure("2880x1800", screen(2880, 1800, 2), 2000);
    return 0;
}
