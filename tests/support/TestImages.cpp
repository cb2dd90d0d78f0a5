// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>

namespace stillwick::test {

// Makes pictures for tests and measures how far two pictures differ. sampleImage paints shapes,
// text and seeded noise in 32-bit ARGB, lays alpha over them if needed, and converts to the wanted
// format as its last step. The smaller makers paint straight into their final format.
QImage sampleImage(QSize size, QImage::Format format, quint32 seed)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(236, 239, 244));
    QRandomGenerator random(seed);
    {
        // The painter has its own block so that it has finished before the loops below write to
        // the pixels directly.
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, size.width(), size.height() / 8), QColor(40, 44, 52));
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, QColor(255, 90, 40));
        gradient.setColorAt(1, QColor(30, 120, 255));
        painter.fillRect(QRect(size.width() / 2, size.height() / 4, size.width() / 3, size.height() / 3), gradient);
        painter.setPen(Qt::black);
        for (int y = size.height() / 8 + 14; y < size.height(); y += 18)
            painter.drawText(QPoint(8, y), QStringLiteral("Stillwick %1 — the quick brown fox").arg(y));
    }
    // Noise defeats run-length shortcuts and exercises every byte value.
    for (int y = size.height() * 3 / 4; y < size.height() * 7 / 8; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Only the low 24 bits of each random number are used, as colour; the top byte is set to
        // opaque. The same seed and size give the same noise.
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    // The working image has an alpha channel in every case, so a one-pixel image of the target
    // format is asked instead.
    if (QImage(1, 1, format).hasAlphaChannel()) {
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                // With a width of 90, columns 0 to 29 get alpha 0, columns 30 to 59 get 128, and
                // columns 60 to 89 stay opaque.
                if (x < size.width() / 3)
                    line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 0);
                else if (x < size.width() * 2 / 3)
                    line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 128);
            }
        }
    }
    return image.convertToFormat(format);
}

double meanDifference(const QImage& a, const QImage& b)
{
    // Both sides are brought to one 32-bit layout so that the rows can be read as QRgb whatever
    // formats came in. Alpha is not a term in the sum.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int rows = std::min(x.height(), y.height());
    const int columns = std::min(x.width(), y.width());
    if (rows <= 0 || columns <= 0)
        return 0;
    double total = 0;
    for (int row = 0; row < rows; ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int i = 0; i < columns; ++i)
            total += std::abs(qRed(p[i]) - qRed(q[i])) + std::abs(qGreen(p[i]) - qGreen(q[i]))
                + std::abs(qBlue(p[i]) - qBlue(q[i]));
    }
    // The sum covers three channels per pixel: images that differ by 30 in red alone, everywhere,
    // give 10. The 3.0 also makes the product a double, so a large area cannot overflow an int.
    return total / (3.0 * columns * rows);
}

QImage gradientImage(int width, int height, const QColor& from, const QColor& to)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    // The painter is a temporary that ends with this statement, so nothing is painting on the
    // image when it is returned.
    QPainter(&image).fillRect(image.rect(), gradient);
    return image;
}

QImage filledImage(int width, int height, const QColor& color, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

} // namespace stillwick::test
