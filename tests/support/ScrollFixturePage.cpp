// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScrollFixturePage.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace stillwick::test::scrollfixture {

namespace {

// Draws the fixture's pictures without fonts or random state, so that separate programs get the
// same pixels. mix and hash turn coordinates and a salt into repeatable noise, textPage builds
// pages from it, and content() sets the top of the inner page into the main one. window() and
// page() assemble the same pieces, for one scroll position and for the whole length, so a stitched
// capture can be compared with page().
std::uint32_t mix(std::uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7feb352d;
    value ^= value >> 15;
    value *= 0x846ca68b;
    value ^= value >> 16;
    return value;
}

std::uint32_t hash(int x, int y, int salt)
{
    return mix(std::uint32_t(x) * 0x9e3779b1u ^ mix(std::uint32_t(y) + std::uint32_t(salt) * 0x85ebca6bu));
}

int clamp(int value)
{
    return std::clamp(value, 0, 255);
}

// A page of "text": lines of word blocks on tinted bands, a gutter whose
// grey level is different in every row, and a little grain everywhere, so
// that no row looks like another.
QImage textPage(int pageWidth, int height, int salt, int contrast)
{
    QImage image(pageWidth, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int band = y / 400;
        const int tintR = 225 + int(hash(band, 1, salt) % 30);
        const int tintG = 225 + int(hash(band, 2, salt) % 30);
        const int tintB = 225 + int(hash(band, 3, salt) % 30);
        const int line = y / 24;
        const int inLine = y % 24;
        const bool textRow = inLine >= 6 && inLine < 18;
        const int gutter = 40 + int(hash(0, y, salt + 7) % 170);
        // Words: runs of 20–90 pixels with gaps between them.
        int wordEnd = -1;
        // Starts false with wordEnd at -1, so the first column past the gutter, 48, flips it and
        // every line opens with a word.
        bool inWord = false;
        for (int x = 0; x < pageWidth; ++x) {
            if (x < 48) {
                row[x] = qRgb(gutter, gutter, gutter);
                continue;
            }
            if (x > wordEnd) {
                inWord = !inWord;
                // Hashed by line, not by y, so a word's edges agree in all 24 rows. If h % 70 is 5
                // at x = 48, wordEnd is 73 and the word covers columns 48 to 73.
                const std::uint32_t h = hash(x, line, salt + 3);
                wordEnd = x + (inWord ? 20 + int(h % 70) : 8 + int(h % 14));
            }
            // From -12 to 12, shared by four columns at a time. A tint can reach 254, so the sum
            // can reach 266, which is why the colours are clamped.
            const int grain = int(hash(x >> 2, y, salt) % 25) - 12;
            int r = tintR + grain;
            int g = tintG + grain;
            int b = tintB + grain;
            if (textRow && inWord) {
                r = 60 + contrast + grain;
                g = 64 + contrast + grain;
                b = 80 + contrast + grain;
            }
            row[x] = qRgb(clamp(r), clamp(g), clamp(b));
        }
    }
    return image;
}

} // namespace

QImage header()
{
    QImage image(width, headerHeight, QImage::Format_RGB32);
    image.fill(QColor(0x22, 0x2a, 0x38));
    QPainter painter(&image);
    // Plain shapes, no text: the pictures must come out the same everywhere.
    painter.fillRect(QRect(20, 18, 24, 24), QColor(0x4f, 0x9d, 0xff));
    for (int i = 0; i < 5; ++i)
        painter.fillRect(QRect(70 + i * 110, 26, 80, 8), QColor(0xc8, 0xd0, 0xdc));
    painter.fillRect(QRect(0, headerHeight - 2, width, 2), QColor(0x11, 0x15, 0x1c));
    return image;
}

QImage footer()
{
    QImage image(width, footerHeight, QImage::Format_RGB32);
    image.fill(QColor(0xe4, 0xe7, 0xec));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width, 1), QColor(0xb0, 0xb6, 0xc0));
    for (int i = 0; i < 3; ++i)
        painter.fillRect(QRect(20 + i * 140, 16, 110, 8), QColor(0x7a, 0x82, 0x90));
    return image;
}

QImage buttonImage()
{
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(4, 4, button.width() - 8, button.height() - 8), QColor(0xe0, 0x4f, 0x3a));
    painter.fillRect(QRect(button.width() / 2 - 3, 14, 6, button.height() - 28), Qt::white);
    painter.fillRect(QRect(22, button.height() / 2 - 3, button.width() - 44, 6), Qt::white);
    return image;
}

QImage innerContent()
{
    return textPage(innerBox.width(), innerContentHeight, 91, 110);
}

QImage content()
{
    QImage image = textPage(width, contentHeight, 17, 0);
    QPainter painter(&image);
    // Painted over the finished text, leaving columns 859 to 999 white; the button, in columns 900
    // to 979, then floats over margin and hides no words.
    painter.fillRect(QRect(marginStart, 0, width - marginStart, contentHeight), Qt::white);
    // The box shows the top of its own content; a thin frame around it.
    painter.fillRect(innerBox.adjusted(-2, -2, 2, 2), QColor(0x8a, 0x93, 0xa3));
    painter.drawImage(innerBox.topLeft(), innerContent(), QRect(0, 0, innerBox.width(), innerBox.height()));
    return image;
}

QImage window(int scrollTop)
{
    static const QImage page = content();
    QImage image(width, windowHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.drawImage(0, 0, header());
    // A `scrollTop` from 0 to 7300 keeps the view filled, as 7300 + 700 is the content's height.
    painter.drawImage(QPoint(0, headerHeight), page, QRect(0, scrollTop, width, viewHeight));
    painter.drawImage(0, headerHeight + viewHeight, footer());
    painter.drawImage(button.topLeft(), buttonImage());
    return image;
}

QImage withoutInnerBox(QImage pageImage)
{
    // The box is in content coordinates, so the header's 60 rows are added: its top moves from
    // 1700 to 1760. The painter is a temporary and is done with the image before the return.
    QPainter(&pageImage).fillRect(innerBox.translated(0, headerHeight), Qt::black);
    return pageImage;
}

QImage page()
{
    QImage image(width, headerHeight + contentHeight + footerHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.drawImage(0, 0, header());
    painter.drawImage(0, headerHeight, content());
    painter.drawImage(0, headerHeight + contentHeight, footer());
    // Window coordinates serve here too, since the page and the window at scroll position 0 share
    // their top left corner.
    painter.drawImage(button.topLeft(), buttonImage());
    return image;
}

} // namespace stillwick::test::scrollfixture
