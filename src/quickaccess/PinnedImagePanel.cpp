// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/PinnedImagePanel.h"

#include "platform/input/KeyTranslation.h"
#include "platform/workspace/Compositor.h"
#include "platform/workspace/WindowStates.h"
#include "quickaccess/PinnedImageView.h"
#include "ui/CloseKeys.h"
#include "ui/FloatingPanel.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace stillwick {

PinnedImagePanel::PinnedImagePanel(const QImage& image, const QRect& frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_view(new PinnedImageView(image, this)),
      m_composited(workspace::isCompositing())
{
    setAttribute(Qt::WA_TranslucentBackground, m_composited);
    setAttribute(Qt::WA_NoSystemBackground, m_composited);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(PinnedImageView::minimumWidth,
                   std::max(1, PinnedImageView::minimumWidth * frame.height() / std::max(1, frame.width())));
    setGeometry(frame);
    m_view->onClose = [this] { onClose(); };
    m_view->onLock = [this] { setLocked(true); };
    // Ctrl+W closes it like Escape, as it closes the app's other windows; a
    // locked pin takes no keys.
    addCloseKeys(this, [this] {
        if (!m_isLocked)
            onClose();
    });
}

PinnedImagePanel::~PinnedImagePanel() = default;

void PinnedImagePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    workspace::showOnAllDesktops(windowHandle());
    // The input shape belongs to the native window, which a hide may have
    // dropped.
    if (m_isLocked)
        workspace::setClickThrough(windowHandle(), true);
}

void PinnedImagePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    FloatingPanel::shapeToCard(*this, rect(), PinnedImageView::cornerRadius, m_composited);
}

void PinnedImagePanel::setLocked(bool locked)
{
    m_isLocked = locked;
    if (windowHandle())
        workspace::setClickThrough(windowHandle(), locked);
    m_view->setLocked(locked);
    // A locked pin is out of the user's way for the keyboard as well: the
    // window manager no longer hands it the focus.
    setFocusPolicy(locked ? Qt::NoFocus : Qt::StrongFocus);
    setAttribute(Qt::WA_X11DoNotAcceptFocus, locked);
    setAttribute(Qt::WA_ShowWithoutActivating, locked);
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowDoesNotAcceptFocus, locked);
    if (locked) {
        clearFocus();
        // The flags keep the window manager from focusing it from now on; a
        // pin that has the keyboard already gives it back, now and once the
        // menu that locked it has closed.
        workspace::giveUpKeyboard(windowHandle());
        giveUpKeyboardSoon();
    }
    onLockChanged();
}

bool PinnedImagePanel::event(QEvent* event)
{
    // Handed the keyboard while locked (a menu of its own closing, a window
    // manager's whim): it is not the pin's to keep.
    if (event->type() == QEvent::WindowActivate && m_isLocked)
        giveUpKeyboardSoon();
    return QWidget::event(event);
}

void PinnedImagePanel::giveUpKeyboardSoon()
{
    QTimer::singleShot(0, this, [this] {
        if (m_isLocked)
            workspace::giveUpKeyboard(windowHandle());
    });
}

std::optional<int> PinnedImagePanel::digitOf(const QKeyEvent& event)
{
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    // With Shift the toolkit names what the key types then ("!" for 1); the
    // digit is what the key types alone.
    const std::optional<input::PressedKey> pressed = input::pressedKey(key, event.nativeScanCode());
    if (pressed && pressed->characters.size() == 1) {
        const QChar character = pressed->characters.front();
        if (character >= QLatin1Char('0') && character <= QLatin1Char('9'))
            return character.unicode() - u'0';
    }
    return std::nullopt;
}

void PinnedImagePanel::keyPressEvent(QKeyEvent* event)
{
    // A key may still arrive from before the lock took hold: it is not ours.
    if (m_isLocked) {
        event->ignore();
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        onClose();
        return;
    }
    const int step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    QPoint by;
    switch (key) {
    case Qt::Key_Left:
        by = QPoint(-step, 0);
        break;
    case Qt::Key_Right:
        by = QPoint(step, 0);
        break;
    case Qt::Key_Up:
        by = QPoint(0, -step);
        break;
    case Qt::Key_Down:
        by = QPoint(0, step);
        break;
    default:
        break;
    }
    if (!by.isNull()) {
        move(pos() + by);
        return;
    }
    if (const std::optional<int> digit = digitOf(*event)) {
        setWindowOpacity(*digit == 0 ? 1.0 : *digit / 10.0);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace stillwick
