// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/SegmentedControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

namespace stillwick {
namespace {

// Paints a row of segments and turns left clicks and the left and right arrow keys into a choice
// among them. Painting and hit testing both take their geometry from segmentRect, so what is drawn
// and what reacts to a click agree. User input goes through choose, which moves the selection with
// setCurrentIndex and then emits activated. Code that calls setCurrentIndex directly gets the
// repaint without the signal.
constexpr int kHeight = 26;
constexpr qreal kRadius = 6;
constexpr int kInset = 2;

} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent), m_titles(titles)
{
    // Tab reaches the control but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QSize SegmentedControl::sizeHint() const
{
    int widest = 0;
    for (const QString& title : m_titles)
        widest = std::max(widest, fontMetrics().horizontalAdvance(title));
    // All segments get the width of the widest title plus 24: three titles, the widest 40, ask for
    // 3 * 64 = 192.
    return {int(m_titles.size()) * (widest + 24), kHeight};
}

void SegmentedControl::setCurrentIndex(int index)
{
    // An index out of range is ignored, not clamped; choose relies on the same rule.
    if (index < 0 || index >= count() || index == m_current)
        return;
    m_current = index;
    update();
}

QRect SegmentedControl::segmentRect(int index) const
{
    // Keeps the divisions below from dividing by zero when there are no titles.
    const int n = std::max(1, count());
    // Multiplying before dividing makes each right edge the next segment's left edge, with no gap
    // or overlap: a width of 100 in three gives 0-33, 33-66 and 66-100.
    const int left = width() * index / n;
    const int right = width() * (index + 1) / n;
    return QRect(left, 0, right - left, height());
}

void SegmentedControl::choose(int index)
{
    if (index < 0 || index >= count())
        return;
    // Compared before setCurrentIndex overwrites m_current; choosing the current segment again
    // emits nothing.
    const bool changed = index != m_current;
    setCurrentIndex(index);
    if (changed)
        Q_EMIT activated(index);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    // The half-pixel inset keeps the one-pixel outline inside the widget.
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor track = colors.color(QPalette::WindowText);
    track.setAlphaF(0.08f);
    QColor edge = colors.color(QPalette::WindowText);
    edge.setAlphaF(0.15f);
    painter.setPen(edge);
    painter.setBrush(track);
    painter.drawRoundedRect(bar, kRadius, kRadius);

    for (int i = 0; i < count(); ++i) {
        const QRect segment = segmentRect(i);
        if (i == m_current) {
            const QRectF raised = QRectF(segment).adjusted(kInset, kInset, -kInset, -kInset);
            QColor shadow(0, 0, 0, 40);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(raised.translated(0, 0.5), kRadius - 1, kRadius - 1);
            painter.setBrush(colors.color(QPalette::Base));
            painter.drawRoundedRect(raised, kRadius - 1, kRadius - 1);
        } else if (i > 0 && i - 1 != m_current) {
            // A separator is left out on both sides of the raised segment: with the first of three
            // chosen, the one line drawn is between the second and the third.
            painter.setPen(edge);
            painter.drawLine(QPointF(segment.left(), 6), QPointF(segment.left(), height() - 6));
        }
        QFont font = this->font();
        if (i == m_current)
            font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(colors.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(segment, Qt::AlignCenter, m_titles.at(i));
    }
    if (hasFocus()) {
        QPen ring(colors.color(QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            choose(i);
            return;
        }
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    // At either end choose drops the index, so the arrows stop there and do not wrap round.
    if (event->key() == Qt::Key_Left)
        choose(m_current - 1);
    else if (event->key() == Qt::Key_Right)
        choose(m_current + 1);
    else
        QWidget::keyPressEvent(event);
}

} // namespace stillwick
