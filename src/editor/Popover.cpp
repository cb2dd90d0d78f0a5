// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/Popover.h"

#include "platform/workspace/Compositor.h"
#include "ui/FloatingPanel.h"
#include "ui/HoverTitleHost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace stillwick {

Popover::Popover(QWidget* content, QWidget* anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_content(content),
      m_anchor(anchor),
      m_composited(workspace::isCompositing())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground, m_composited);
    setAttribute(Qt::WA_NoSystemBackground, m_composited);
    auto* layout = new QVBoxLayout(this);
    const int margin = m_composited ? shadowMargin : 0;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content->setParent(this);
    layout->addWidget(content);
    HoverTitleHost::install(this);
}

QRectF Popover::cardRect() const
{
    const int margin = m_composited ? shadowMargin : 0;
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

void Popover::open()
{
    adjustSize();
    if (m_anchor) {
        const QPoint below = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height()));
        QPoint at(below.x() - width() / 2, below.y() + 4 - (m_composited ? shadowMargin / 2 : 0));
        if (QScreen* screen = QGuiApplication::screenAt(below)) {
            const QRect room = screen->availableGeometry();
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
            at.setY(std::min(at.y(), std::max(room.top(), room.bottom() - height())));
        }
        move(at);
    }
    show();
    activateWindow();
}

void Popover::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FloatingPanel::shapeToCard(*this, cardRect(), cornerRadius, m_composited);
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    FloatingPanel::paintCard(painter, *this, cardRect(), cornerRadius, m_composited ? shadowMargin : 0, m_composited);
}

void Popover::mousePressEvent(QMouseEvent* event)
{
    // A press on the control that opened the popover closes it and stops
    // there, so that the control does not open it again at once.
    if (m_anchor && !rect().contains(event->position().toPoint())) {
        const QPoint local = m_anchor->mapFromGlobal(event->globalPosition().toPoint());
        if (m_anchor->rect().contains(local))
            setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

void Popover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Focus that reached the window while the popover was open is not taken
    // while a popup is open, and none comes again once it closes: the window
    // that has the focus is made the active one, so that its keys work.
    if (m_anchor) {
        QTimer::singleShot(0, m_anchor->window(), [window = QPointer<QWidget>(m_anchor->window())] {
            if (window && !QApplication::activePopupWidget() && QApplication::activeWindow() == nullptr
                && QGuiApplication::focusWindow() == window->windowHandle())
                QApplication::setActiveWindow(window);
        });
    }
    Q_EMIT closed();
}

} // namespace stillwick
