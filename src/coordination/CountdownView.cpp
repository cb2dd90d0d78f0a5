// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordination/CountdownView.h"

#include "coordination/CountdownController.h"
#include "platform/workspace/Compositor.h"
#include "ui/FloatingPanel.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace stillwick {

namespace {

// Paints the countdown card: a ring, the seconds inside it and a hint below. The view keeps no
// count of its own. Each change of the status restarts m_ring, which moves m_fraction from its
// present value to the new share of time left and asks for a repaint at every step. sizeHint and
// paintEvent lay out the same content from the same constants, so a change to one needs a matching
// change to the other.
const QString hintText = QStringLiteral("Esc to cancel");

} // namespace

CountdownView::CountdownView(CountdownStatus& status, QWidget* parent)
    : QWidget(parent,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      m_status(status),
      m_composited(workspace::isCompositing())
{
    // Like the toasts: tool-tip windows stay above full-screen windows on
    // every workspace and are never focused, so the application in front
    // keeps the keyboard while the user prepares the shot.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A see-through background needs a compositor. Without one both attributes stay off, and the
    // same flag is passed on to the shaping and painting of the card.
    setAttribute(Qt::WA_TranslucentBackground, m_composited);
    setAttribute(Qt::WA_NoSystemBackground, m_composited);
    setFocusPolicy(Qt::NoFocus);

    // Set directly, so the first paint shows the current share without an animation.
    m_fraction = targetFraction();
    // One second at constant speed matches the controller's step: with a total of 3, the change
    // from 3 to 2 sweeps from 1.0 to about 0.67 until the next one is due.
    m_ring.setDuration(1000);
    m_ring.setEasingCurve(QEasingCurve::Linear);
    connect(&m_ring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fraction = value.toDouble();
        update();
    });
    auto follow = [this] {
        m_ring.stop();
        // Starting from the fraction reached so far avoids a jump when a change arrives before the
        // previous sweep has ended.
        m_ring.setStartValue(m_fraction);
        m_ring.setEndValue(targetFraction());
        m_ring.start();
        update();
    };
    connect(&m_status, &CountdownStatus::remainingChanged, this, follow);
    connect(&m_status, &CountdownStatus::totalChanged, this, follow);
    resize(sizeHint());
}

double CountdownView::targetFraction() const
{
    // The lower bound of 1 prevents a division by zero, and the casts keep the fraction that
    // integer division would drop.
    return double(m_status.remaining()) / double(std::max(m_status.total(), 1));
}

void CountdownView::finishAnimation()
{
    m_ring.stop();
    m_fraction = targetFraction();
    update();
}

QFont CountdownView::numberFont() const
{
    QFont font = this->font();
    font.setPixelSize(40);
    font.setBold(true);
    return font;
}

QFont CountdownView::hintFont() const
{
    QFont font = this->font();
    font.setPixelSize(11);
    return font;
}

QSize CountdownView::sizeHint() const
{
    const QFontMetrics hint(hintFont());
    const int contentWidth = std::max(ringSize, hint.horizontalAdvance(hintText));
    const int contentHeight = ringSize + spacing + hint.height();
    // The margin lies outside the card and the padding inside it. Both count twice, once for each
    // side; cardRect takes only the margin off again.
    const int border = padding + margin;
    return QSize(contentWidth + 2 * border, contentHeight + 2 * border);
}

QRectF CountdownView::cardRect() const
{
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

void CountdownView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The shape depends on the widget's size, so it is set again on every resize.
    FloatingPanel::shapeToCard(*this, cardRect(), cornerRadius, m_composited);
}

void CountdownView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = cardRect();
    const QColor foreground = palette().color(QPalette::WindowText);

    FloatingPanel::paintCard(painter, *this, card, cornerRadius, margin, m_composited);

    // The ring, centred at the top of the content.
    const QRectF content = card.adjusted(padding, padding, -padding, -padding);
    const QRectF ringFrame(content.center().x() - ringSize / 2.0, content.top(), ringSize, ringSize);
    // A pen is centred on its path, so the ring is inset by half the line width to keep the stroke
    // inside ringFrame.
    const QRectF ring = ringFrame.adjusted(lineWidth / 2.0, lineWidth / 2.0, -lineWidth / 2.0, -lineWidth / 2.0);
    QColor track = foreground;
    track.setAlphaF(0.15);
    painter.setPen(QPen(track, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawEllipse(ring);
    // At zero the arc is skipped, since its round caps could still leave a dot at the top.
    if (m_fraction > 0) {
        painter.setPen(
            QPen(palette().color(QPalette::Highlight), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        // From twelve o'clock, clockwise (Qt counts angles anticlockwise in
        // sixteenths of a degree).
        const int span = -qRound(std::min(m_fraction, 1.0) * 360.0 * 16.0);
        // A fraction of 0.5 gives a span of -2880, half a turn clockwise from the top at 1440.
        painter.drawArc(ring, 90 * 16, span);
    }

    QFont number = numberFont();
    number.setStyleHint(QFont::SansSerif);
    painter.setFont(number);
    painter.setPen(foreground);
    painter.drawText(ringFrame, Qt::AlignCenter, QString::number(m_status.remaining()));

    QColor secondary = foreground;
    secondary.setAlphaF(0.6);
    painter.setFont(hintFont());
    painter.setPen(secondary);
    const QRectF hintRect(content.left(), ringFrame.bottom() + spacing, content.width(),
                          content.bottom() - ringFrame.bottom() - spacing);
    painter.drawText(hintRect, Qt::AlignHCenter | Qt::AlignTop, hintText);
}

} // namespace stillwick
