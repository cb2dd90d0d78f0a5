// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TerminalLines.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPoint>

#include <algorithm>

namespace stillwick::test {

// Paints lines of text on a fixed grid whose cell comes from the font: the advance of an M wide,
// ascent plus descent high. The grid is measured first, then the image is sized to it and filled,
// and the characters are drawn last.
QImage terminalLines(const QString& family, int pixels, bool lightOnDark, const QStringList& lines)
{
    QFont font(family);
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int line = metrics.ascent() + metrics.descent();
    qsizetype longest = 0;
    for (const QString& text : lines)
        longest = std::max(longest, text.size());
    // The margin is two cells on each side and one line above and below: two lines, the longest of
    // 10 characters, give 14 cells by 4 lines.
    QImage image((int(longest) + 4) * cell, (int(lines.size()) + 2) * line, QImage::Format_RGB32);
    image.fill(lightOnDark ? QColor(30, 30, 30) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(lightOnDark ? QColor(208, 208, 208) : QColor(Qt::black));
    for (qsizetype row = 0; row < lines.size(); ++row) {
        // Drawing one character at a time keeps each at its cell's left edge, whatever its own
        // advance. The point given is on the baseline, hence the added ascent.
        for (qsizetype k = 0; k < lines[row].size(); ++k)
            painter.drawText(QPoint((2 + int(k)) * cell, (1 + int(row)) * line + metrics.ascent()),
                             QString(lines[row][k]));
    }
    return image;
}

} // namespace stillwick::test
