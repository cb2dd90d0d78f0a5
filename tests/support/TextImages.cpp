// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TextImages.h"

#include <QFont>
#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace stillwick::test {

// Draws pictures of text and of codes for tests that read them back. Font sizes are set in pixels,
// so the layout does not depend on a screen's resolution. Pages and the mock window are painted
// with QPainter, while makeQrCode goes through makeBarcode, which has ZXing lay out the code and
// copies it pixel by pixel.
void usePrintFont(QPainter& painter, int pixelSize, const QColor& color)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(color);
}

QImage printedText(const QString& text, QSize size, int pixelSize)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    usePrintFont(painter, pixelSize);
    // No wrapping is asked for, so a line wider than the page is cut off at its edges.
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

QImage renderUiScreenshot(const QString& headline, int scale)
{
    QImage image(QSize(1200, 760) * scale, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 238));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Everything below is laid out in 1200 by 760 units. Scaling the painter rather than the
    // finished picture draws text at full resolution: a scale of 2 gives a sharp 2400 by 1520
    // image.
    painter.scale(scale, scale);

    QFont ui(QStringLiteral("DejaVu Sans"));
    ui.setPixelSize(14);
    QFont heading(ui);
    heading.setPixelSize(26);
    heading.setBold(true);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(14);

    // Title bar and toolbar.
    painter.fillRect(QRect(0, 0, 1200, 34), QColor(210, 210, 214));
    painter.setPen(QColor(40, 40, 40));
    painter.setFont(ui);
    painter.drawText(QRect(0, 0, 1200, 34), Qt::AlignCenter, QStringLiteral("Accounts - Stillwick Notes"));
    int x = 20;
    for (const QString& label : {QStringLiteral("Save"), QStringLiteral("Export"), QStringLiteral("Share")}) {
        const QRect button(x, 46, 90, 28);
        // The label below leaves a darker pen behind, so the outline colour is set again for each
        // button.
        painter.setPen(QColor(170, 170, 175));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(button, 6, 6);
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(button, Qt::AlignCenter, label);
        // Buttons 90 wide with gaps of 20 start at 20, 130 and 240.
        x += 110;
    }

    // Sidebar.
    painter.fillRect(QRect(0, 86, 220, 674), QColor(225, 225, 230));
    int y = 120;
    for (const QString& item : {QStringLiteral("Documents"), QStringLiteral("Downloads"), QStringLiteral("Pictures"),
                                QStringLiteral("Settings")}) {
        // These use the font and dark pen left over from the toolbar labels, so changes to that
        // loop show here too. The point is the text's baseline.
        painter.drawText(QPoint(28, y), item);
        y += 32;
    }

    // Content.
    painter.fillRect(QRect(220, 86, 980, 674), Qt::white);
    painter.setFont(heading);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(QPoint(260, 140), headline);
    painter.setFont(ui);
    painter.drawText(QPoint(260, 180), QStringLiteral("Please review the figures before Friday's meeting with the"));
    painter.drawText(QPoint(260, 202), QStringLiteral("finance team. Totals are computed by the script below."));

    painter.fillRect(QRect(250, 230, 700, 170), QColor(246, 246, 246));
    painter.setFont(mono);
    const QStringList code = {
        QStringLiteral("def total(items):"),      QStringLiteral("    result = 0"),
        QStringLiteral("    for item in items:"), QStringLiteral("        result += item.price"),
        QStringLiteral("    return result"),
    };
    // The five baselines fall at 262, 288, 314, 340 and 366, inside the panel, which spans 230 to
    // 400.
    y = 262;
    for (const QString& line : code) {
        painter.drawText(QPoint(270, y), line);
        y += 26;
    }
    // Ending the painter here means nothing is still painting on the image when it is returned.
    painter.end();
    return image;
}

QImage makeBarcode(ZXing::BarcodeFormat format, const QString& payload, QSize size, int margin)
{
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(margin);
    const ZXing::BitMatrix matrix = writer.encode(payload.toStdString(), size.width(), size.height());
    // The image takes its size from the matrix, not from the request, since the writer may return
    // a larger one when the code needs more room.
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        // Format_RGB32 stores one QRgb per pixel, so a row can be written as an array; a set bit
        // in the matrix is black.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < matrix.width(); ++x)
            row[x] = matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

QImage makeQrCode(const QString& payload, int size)
{
    return makeBarcode(ZXing::BarcodeFormat::QRCode, payload, QSize(size, size), 4);
}

} // namespace stillwick::test
