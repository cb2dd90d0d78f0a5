// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SelectionOverlayView.h"

#include "selection/OverlayPainter.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace stillwick {

namespace {

// X keycodes (evdev) of the letter keys, by position on the keyboard.
constexpr quint32 scanCodeF = 41;
constexpr quint32 scanCodeU = 30;

} // namespace

SelectionOverlayView::SelectionOverlayView(const QImage& image, QSizeF size, QWidget* parent)
    : QWidget(parent), m_image(image), m_model(image.size(), size)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    resize(size.toSize());
    // Wired before anything can change the model; both callbacks capture this, and the model is a
    // member of this view.
    m_model.onChanged = [this] { refresh(); };
    m_model.warpPointer = [this](QPointF point) { return warpPointer(point); };
    // Measuring copies the frozen pixels once, on its first scan.
    m_model.setPixelSource([image] { return PixelBuffer::fromImage(image); });
    // refresh compares against the previous scene, so a first one must exist before any change
    // arrives.
    m_scene = OverlayScene::build(m_model, m_image);
}

OverlayKey SelectionOverlayView::keyOf(const QKeyEvent& event)
{
    // Named keys are matched by meaning and come first; only letters depend on their position.
    switch (event.key()) {
    case Qt::Key_Escape:
        return OverlayKey::escape;
    case Qt::Key_Return:
        return OverlayKey::returnKey;
    case Qt::Key_Space:
        return OverlayKey::space;
    case Qt::Key_Left:
        return OverlayKey::left;
    case Qt::Key_Right:
        return OverlayKey::right;
    case Qt::Key_Down:
        return OverlayKey::down;
    case Qt::Key_Up:
        return OverlayKey::up;
    default:
        break;
    }
    // A real scan code settles the matter: the key at F's position counts as F whatever it types,
    // while a key elsewhere that types F becomes other.
    if (event.nativeScanCode() != 0) {
        switch (event.nativeScanCode()) {
        case scanCodeF:
            return OverlayKey::f;
        case scanCodeU:
            return OverlayKey::u;
        default:
            return OverlayKey::other;
        }
    }
    // Events made inside the process carry no scan code.
    switch (event.key()) {
    case Qt::Key_F:
        return OverlayKey::f;
    case Qt::Key_U:
        return OverlayKey::u;
    default:
        return OverlayKey::other;
    }
}

void SelectionOverlayView::refresh()
{
    const Qt::CursorShape shape = m_model.mode() == SelectionMode::window ? Qt::PointingHandCursor : Qt::CrossCursor;
    // refresh runs on every model change, pointer moves included, so the cursor is set only when
    // its shape differs.
    if (cursor().shape() != shape)
        setCursor(shape);
    OverlayScene scene = OverlayScene::build(m_model, m_image);
    // The old scene is needed for the comparison, so it is replaced only after the dirty region is
    // known. If nothing visible changed, the region is empty and no repaint is scheduled.
    m_lastDirty = OverlayPainter::dirtyRegion(m_scene, scene);
    m_scene = std::move(scene);
    if (!m_lastDirty.isEmpty())
        update(m_lastDirty);
}

bool SelectionOverlayView::warpPointer(QPointF point)
{
    QWidget* panel = window();
    // A widget has no window handle until its native window exists. Returning false makes
    // nudgeCursor leave the model's cursor where it was.
    if (!panel || !panel->windowHandle() || QGuiApplication::screens().isEmpty())
        return false;
    // The model works in this widget's coordinates, while QCursor expects global ones in whole
    // units.
    QCursor::setPos(panel->windowHandle()->screen(), mapToGlobal(point).toPoint());
    return true;
}

void SelectionOverlayView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Paints the stored scene, not the model, so a model change shows up only after refresh has
    // rebuilt it.
    OverlayPainter::paint(painter, m_scene, m_image, event->region());
}

void SelectionOverlayView::enterEvent(QEnterEvent* event)
{
    // The event position is relative to this widget, which matches the model's view points with
    // their origin at the top left.
    m_model.pointerEntered(event->position());
}

void SelectionOverlayView::leaveEvent(QEvent*)
{
    m_model.pointerExited();
}

void SelectionOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    m_model.pointerMoved(event->position());
}

void SelectionOverlayView::mousePressEvent(QMouseEvent* event)
{
    // Left and right are told apart here because the model knows no buttons; others are ignored.
    if (event->button() == Qt::LeftButton)
        m_model.press(event->position());
    else if (event->button() == Qt::RightButton)
        m_model.rightPress();
}

void SelectionOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_model.release(event->position());
}

void SelectionOverlayView::keyPressEvent(QKeyEvent* event)
{
    // Keys the model declines go to the base class, which lets them travel on to the parent
    // widget.
    if (m_model.keyDown(keyOf(*event), event->modifiers().testFlag(Qt::ShiftModifier)))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

} // namespace stillwick
