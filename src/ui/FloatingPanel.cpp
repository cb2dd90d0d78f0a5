// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FloatingPanel.h"

#include "platform/workspace/Compositor.h"

#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

namespace stillwick {

// Keeps a small frameless window sized to its content above a stored bottom-centre anchor, and
// draws a rounded card in it. Compositing is read once, at construction, and that value picks the
// window attributes, the mask and the way of painting, so the three agree. A size change reaches
// resizeEvent, which cuts the mask from the same card rectangle that painting uses.
FloatingPanel::FloatingPanel(QWidget* parent) : QWidget(parent), m_composited(workspace::isCompositing())
{
    makeFloating(*this, m_composited);
}

void FloatingPanel::makeFloating(QWidget& window, bool composited)
{
    // Tool-tip windows are left alone by the window manager: above normal and
    // full-screen windows, on every workspace, never focused.
    window.setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                          | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TranslucentBackground, composited);
    window.setAttribute(Qt::WA_NoSystemBackground, composited);
    window.setFocusPolicy(Qt::NoFocus);
}

QRect FloatingPanel::visibleFrameUnderPointer()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void FloatingPanel::placeAtBottomCentre(const QRect& visibleFrame)
{
    // In y-down coordinates the bottom of the frame is its top plus height.
    m_anchor =
        QPoint(visibleFrame.x() + visibleFrame.width() / 2, visibleFrame.y() + visibleFrame.height() - bottomOffset);
    // Set before fitToContent, which moves the panel only once there is an anchor.
    m_placed = true;
    fitToContent();
}

// The panel grows upwards and evenly to both sides: with the anchor at (960, 1016), a size of 200
// × 60 puts its top left at (860, 956).
void FloatingPanel::fitToContent()
{
    adjustSize();
    if (m_placed)
        move(m_anchor.x() - width() / 2, m_anchor.y() - height());
}

QRectF FloatingPanel::cardRect() const
{
    return QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
}

void FloatingPanel::shapeToCard(QWidget& widget, const QRectF& card, qreal radius, bool composited)
{
    if (composited) {
        // A mask left on would cut off the shadow, which is painted outside the card.
        widget.clearMask();
        return;
    }
    // Without antialiasing: a mask pixel is in or out.
    QBitmap shape(widget.size());
    // A new bitmap's pixels are undefined, so it is filled first: color0 lies outside the mask,
    // color1 inside.
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(card, radius, radius);
    painter.end();
    widget.setMask(shape);
}

void FloatingPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    shapeToCard(*this, cardRect(), cornerRadius, m_composited);
}

void FloatingPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    paintCard(painter, *this, card, cornerRadius, outerPadding, m_composited);
}

void FloatingPanel::paintCard(QPainter& painter, const QWidget& widget, const QRectF& card, qreal radius, int margin,
                              bool composited)
{
    QColor material = widget.palette().color(QPalette::Window);
    if (composited) {
        // Source replaces the old pixels, alpha included; with SourceOver a transparent fill would
        // change nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(widget.rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // A soft shadow in the margin, darker towards the card.
        painter.setPen(Qt::NoPen);
        // The rings overlap, so their alphas add up towards the card. With a margin of 8, i = 8
        // gives 0.18 × (1 − 8/9) / 2.5 = 0.008, or 2 of 255; i = 1 gives 0.064, or 16.
        for (int i = margin; i >= 1; --i) {
            const qreal alpha = 0.18 * (1.0 - qreal(i) / (margin + 1)) / 2.5;
            painter.setBrush(QColor(0, 0, 0, qRound(alpha * 255)));
            painter.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
        }
        material.setAlphaF(0.94);
    }
    QPainterPath path;
    path.addRoundedRect(card, radius, radius);
    painter.fillPath(path, material);
    QColor edge = widget.palette().color(QPalette::WindowText);
    edge.setAlphaF(0.12);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards, so that the 1-pixel pen stays within the card.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace stillwick
