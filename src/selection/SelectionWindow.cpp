// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SelectionWindow.h"

#include "selection/SelectionOverlayView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace stillwick {

SelectionWindow::SelectionWindow(QScreen* screen, const DisplaySnapshot& snapshot)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
{
    // Bypassing the window manager keeps the panel above docks and panels,
    // which a managed window may not cover.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    const QRect frame = screen ? screen->geometry() : snapshot.screenFrame.toRect();
    if (screen)
        setScreen(screen);
    setGeometry(frame);

    // The pixmap lives next to the window's backing store, so repainting a
    // dirty rectangle is a plain copy.
    m_frozen = QPixmap::fromImage(snapshot.image);
    m_overlay = new SelectionOverlayView(snapshot.image, QSizeF(frame.size()), this);
    m_overlay->setGeometry(0, 0, frame.width(), frame.height());
}

SelectionWindow::~SelectionWindow() = default;

void SelectionWindow::orderFrontRegardless()
{
    show();
    raise();
}

void SelectionWindow::makeKey()
{
    m_overlay->setFocus(Qt::OtherFocusReason);
    grabKeys(50);
}

void SelectionWindow::grabKeys(int attemptsLeft)
{
    if (!isVisible())
        return;
    m_overlay->grabKeyboard();
    // The server refuses a grab until the window is viewable: try again
    // shortly, as long as no other panel took the keys meanwhile.
    QWindow* handle = windowHandle();
    if (handle && !handle->setKeyboardGrabEnabled(true) && attemptsLeft > 0) {
        QTimer::singleShot(10, this, [this, attemptsLeft] {
            if (QWidget::keyboardGrabber() == m_overlay)
                grabKeys(attemptsLeft - 1);
        });
    }
}

void SelectionWindow::orderOut()
{
    if (QWidget::keyboardGrabber() == m_overlay)
        m_overlay->releaseKeyboard();
    hide();
}

void SelectionWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_frozen.isNull() || width() <= 0 || height() <= 0) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // The image is stretched to the panel; a dirty rectangle copies only its
    // own part of it.
    const double sx = double(m_frozen.width()) / width();
    const double sy = double(m_frozen.height()) / height();
    for (const QRect& r : event->region()) {
        const QRectF source(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
        painter.drawPixmap(QRectF(r), m_frozen, source);
    }
}

} // namespace stillwick
