// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TextColumn.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace stillwick {

namespace {

// Measures and paints a title with an optional detail below it, both through layOut(), so that the
// size asked for and the lines drawn come from the same line breaks. relayout() runs first and
// leaves the width in m_textWidth and the fixed size in m_size; paintEvent() lays the texts out
// again at that width. New texts and font changes therefore go through relayout() before they are
// painted.
constexpr qreal titleDetailSpacing = 2;

// Lays `text` out `width` wide in at most `lineLimit` lines (0: any number),
// the last one elided when the text goes on. Draws it at `origin` when a
// painter is given. Returns the height.
qreal layOut(const QString& text, const QFont& font, qreal width, int lineLimit, QPainter* painter = nullptr,
             QPointF origin = {})
{
    QString laidOut = text;
    // QTextLayout breaks at a line separator, not at a newline. One character replaces one, so
    // positions in the layout also hold in `text`.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    qreal y = 0;
    int lines = 0;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // One line beyond the limit is created only to learn that text is left. With a limit of 4
        // and text for 6 lines, the fifth sets `cut`, and y stays the height of four.
        if (lineLimit > 0 && lines == lineLimit) {
            cut = true;
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();

    if (painter) {
        const int plainLines = cut ? lines - 1 : lines;
        for (int i = 0; i < plainLines; ++i)
            layout.lineAt(i).draw(painter, origin);
        if (cut) {
            // The last line shows what follows up to the next line break,
            // and an ellipsis says there is more.
            const QTextLine last = layout.lineAt(lines - 1);
            const QString rest = text.mid(last.textStart());
            // Without a further newline indexOf() gives -1, and left(-1) returns the whole rest.
            const QString line = rest.left(rest.indexOf(QLatin1Char('\n')));
            const QFontMetricsF metrics(font);
            const QString ellipsis(QChar(0x2026));
            // elidedText() leaves a line that fits unchanged, so where the cut falls at a line
            // break the ellipsis is added by hand.
            const QString shown = metrics.horizontalAdvance(line + ellipsis) <= width
                ? line + ellipsis
                : metrics.elidedText(line, Qt::ElideRight, width);
            painter->setFont(font);
            // drawText() takes the baseline, hence the ascent below the line's top.
            painter->drawText(origin + QPointF(0, last.y() + last.ascent()), shown);
        }
    }
    return y;
}

qreal naturalWidth(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return std::ceil(widest);
}

} // namespace

TextColumn::TextColumn(int detailLineLimit, QWidget* parent) : QWidget(parent), m_detailLineLimit(detailLineLimit)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    relayout();
}

QFont TextColumn::titleFont() const
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont TextColumn::detailFont() const
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

void TextColumn::setTexts(const QString& title, const std::optional<QString>& detail)
{
    if (title == m_title && detail == m_detail)
        return;
    m_title = title;
    m_detail = detail;
    relayout();
    update();
}

void TextColumn::relayout()
{
    qreal width = naturalWidth(m_title, titleFont());
    if (m_detail)
        width = std::max(width, naturalWidth(*m_detail, detailFont()));
    width = std::min<qreal>(width, maxWidth);
    qreal height = layOut(m_title, titleFont(), width, 0);
    if (m_detail)
        height += titleDetailSpacing + layOut(*m_detail, detailFont(), width, m_detailLineLimit);
    m_textWidth = width;
    const QSize size(int(std::ceil(width)), int(std::ceil(height)));
    // An unchanged size leaves the surrounding layout alone; setTexts() asks for a repaint in
    // either case.
    if (size != m_size) {
        m_size = size;
        setFixedSize(m_size);
        updateGeometry();
    }
}

void TextColumn::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        relayout();
}

void TextColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal width = m_textWidth;
    painter.setPen(palette().color(QPalette::WindowText));
    // The title's height, returned while drawing, places the detail.
    const qreal titleHeight = layOut(m_title, titleFont(), width, 0, &painter, QPointF(0, 0));
    if (m_detail) {
        // The secondary label colour: the text colour, faded.
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6);
        painter.setPen(secondary);
        layOut(*m_detail, detailFont(), width, m_detailLineLimit, &painter,
               QPointF(0, titleHeight + titleDetailSpacing));
    }
}

} // namespace stillwick
