// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SensitiveImages.h"

#include "support/BuildPaths.h"
#include "support/TextImages.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

namespace stillwick::test {

// Makes the picture and the settings for scans of sensitive content. renderSensitiveScreenshot
// prints fixed lines, records where each findable part landed and places the portrait beside them,
// so that detections can be compared with known rectangles. SensitiveScanSettings keeps its
// defaults file in a temporary folder and switches the default locale for as long as it lives.
QImage portrait()
{
    return QImage(sourcePath("tests/fixtures/portrait.jpg"));
}

QImage renderSensitiveScreenshot(std::vector<PrintedLine>* lines, QRect* portraitRect)
{
    QImage image(1400, 720, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    usePrintFont(painter, 26);
    // Taken after the font is set, so the rectangles are measured in the font the text is drawn
    // with.
    const QFontMetrics metrics(painter.font());

    const std::vector<std::pair<QString, QString>> printed = {
        {QStringLiteral("Contact: jane@example.com"), QStringLiteral("jane@example.com")},
        {QStringLiteral("Card 4111 1111 1111 1111"), QStringLiteral("4111 1111 1111 1111")},
        {QStringLiteral("Server 10.0.0.255"), QStringLiteral("10.0.0.255")},
        {QStringLiteral("Order 4111 1111 1111 1112"), QString()},
        {QStringLiteral("Quarterly report for the team"), QString()},
    };
    int y = 80;
    for (const auto& [text, part] : printed) {
        const QPoint origin(60, y);
        painter.drawText(origin, text);
        QRect partRect;
        if (!part.isEmpty()) {
            const int offset = metrics.horizontalAdvance(text.left(text.indexOf(part)));
            // drawText places the baseline at y, so the top is y less the ascent; the left edge is
            // 60 plus the width of the text before the part.
            partRect =
                QRect(origin.x() + offset, y - metrics.ascent(), metrics.horizontalAdvance(part), metrics.height());
        }
        if (lines)
            lines->push_back({text, part, partRect});
        y += 90;
    }
    const QRect placed(1000, 200, 180, 180);
    painter.drawImage(placed, portrait());
    if (portraitRect)
        *portraitRect = placed;
    return image;
}

SensitiveScanSettings::SensitiveScanSettings()
    : m_defaults(std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.json"))))
{
    // The default is process-wide and reaches QLocale objects default-constructed from now on, so
    // this object has to exist before the scan starts.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

SensitiveScanSettings::~SensitiveScanSettings()
{
    QLocale::setDefault(QLocale::system());
}

} // namespace stillwick::test
