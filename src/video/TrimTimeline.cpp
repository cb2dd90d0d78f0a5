// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/TrimTimeline.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

// Draws a trimming strip and turns mouse drags on its two handles into times. The setters store
// seconds, clamp the handles so that 0 <= start <= end <= duration, schedule a repaint and emit no
// signal; handleMoved comes from dragging alone. xForTime and timeForX, both built on strip(),
// convert between seconds and pixels for painting and for the mouse. The duration has to be set
// before the handles, since setting it resets them and the playhead.
const QColor kYellow(0xFF, 0xCC, 0x00);

} // namespace

TrimTimeline::TrimTimeline(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

void TrimTimeline::setDuration(double duration)
{
    // NaN, infinite and negative lengths become 0, which leaves the handle setters a valid range
    // to clamp to.
    m_duration = std::isfinite(duration) ? std::max(0.0, duration) : 0.0;
    m_start = 0;
    m_end = m_duration;
    m_playhead = 0;
    update();
}

void TrimTimeline::setStart(double seconds)
{
    m_start = std::clamp(seconds, 0.0, m_end);
    update();
}

void TrimTimeline::setEnd(double seconds)
{
    m_end = std::clamp(seconds, m_start, m_duration);
    update();
}

void TrimTimeline::setPlayhead(double seconds)
{
    // Stored unclamped: paintEvent leaves the line out while the time is outside the kept part.
    m_playhead = seconds;
    update();
}

void TrimTimeline::setPictures(std::vector<QImage> pictures)
{
    m_pictures = std::move(pictures);
    update();
}

QRectF TrimTimeline::strip() const
{
    // At least 1 wide because timeForX divides by this width. A 600 pixel wide widget gives a
    // strip from 10 to 590, with room for a handle at each end.
    return QRectF(handleWidth, 4, std::max(1, width() - 2 * handleWidth), height() - 8);
}

double TrimTimeline::xForTime(double seconds) const
{
    const QRectF area = strip();
    // Avoids dividing by zero. Otherwise, on a strip from 10 to 590, 2.5 of 10 seconds lands at 10
    // + 580 * 0.25 = 155.
    if (m_duration <= 0)
        return area.left();
    return area.left() + area.width() * std::clamp(seconds / m_duration, 0.0, 1.0);
}

double TrimTimeline::timeForX(double x) const
{
    const QRectF area = strip();
    return std::clamp((x - area.left()) / area.width(), 0.0, 1.0) * m_duration;
}

void TrimTimeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = strip();
    QPainterPath rounded;
    rounded.addRoundedRect(area, 4, 4);
    painter.fillPath(rounded, QColor(0x30, 0x30, 0x33));
    if (!m_pictures.empty()) {
        painter.save();
        painter.setClipPath(rounded);
        const double step = area.width() / double(m_pictures.size());
        for (size_t i = 0; i < m_pictures.size(); ++i) {
            const QRectF cell(area.left() + step * double(i), area.top(), step, area.height());
            const QImage& picture = m_pictures[i];
            if (picture.isNull())
                continue;
            // Cover the cell, centred.
            const double scale = std::max(cell.width() / picture.width(), cell.height() / picture.height());
            const QSizeF drawn(picture.width() * scale, picture.height() * scale);
            painter.save();
            // A covering picture overflows its cell: 160x90 in a 58x48 cell scales by 0.533 to
            // about 85x48. Intersecting cuts that off while keeping the rounded clip in force.
            painter.setClipRect(cell, Qt::IntersectClip);
            painter.drawImage(QRectF(cell.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), picture);
            painter.restore();
        }
        painter.restore();
    }
    // What is cut away, dimmed.
    const double left = xForTime(m_start);
    const double right = xForTime(m_end);
    const QColor dim(0, 0, 0, 150);
    painter.fillRect(QRectF(area.left(), area.top(), left - area.left(), area.height()), dim);
    painter.fillRect(QRectF(right, area.top(), area.right() - right, area.height()), dim);

    // The kept part framed in yellow, with a grip at each end.
    const QRectF kept(left - handleWidth, 0, right - left + 2 * handleWidth, height());
    QPainterPath frame;
    frame.addRoundedRect(kept.adjusted(1, 1, -1, -1), 5, 5);
    QPainterPath inner;
    inner.addRect(QRectF(left, area.top(), right - left, area.height()));
    // Subtracting the inner rectangle leaves a ring, so the kept pictures stay visible.
    painter.fillPath(frame.subtracted(inner), kYellow);
    painter.setPen(QPen(QColor(0x66, 0x52, 0x00), 2, Qt::SolidLine, Qt::RoundCap));
    for (const double x : {left - handleWidth / 2.0, right + handleWidth / 2.0})
        painter.drawLine(QPointF(x, height() / 2.0 - 7), QPointF(x, height() / 2.0 + 7));

    // Where the player is.
    if (m_playhead >= m_start && m_playhead <= m_end) {
        const double x = xForTime(m_playhead);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
}

void TrimTimeline::mousePressEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    const double left = xForTime(m_start);
    const double right = xForTime(m_end);
    // The nearer handle, each reachable a little outside its grip.
    const double toStart = std::abs(x - (left - handleWidth / 2.0));
    const double toEnd = std::abs(x - (right + handleWidth / 2.0));
    // A press anywhere takes hold of a handle; on a tie the start wins.
    m_dragging = toStart <= toEnd ? Dragging::start : Dragging::end;
    // Moves the handle to the press at once, so a plain click also emits handleMoved.
    mouseMoveEvent(event);
}

void TrimTimeline::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging == Dragging::none)
        return;
    const double x = event->position().x();
    if (m_dragging == Dragging::start) {
        // Half a grip is added so that the grip's centre follows the mouse: with the mouse at 150,
        // the edge of the kept part goes to 155.
        setStart(timeForX(x + handleWidth / 2.0));
        Q_EMIT handleMoved(m_start);
    } else {
        setEnd(timeForX(x - handleWidth / 2.0));
        Q_EMIT handleMoved(m_end);
    }
}

void TrimTimeline::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = Dragging::none;
}

} // namespace stillwick
