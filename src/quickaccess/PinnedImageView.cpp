// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/PinnedImageView.h"

#include "foundation/Async.h"
#include "platform/workspace/Compositor.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFuture>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

// Scroll deltas to zoom factors: touchpads report points, wheels notches.
constexpr qreal zoomPerPoint = 0.004;
// A wheel notch is 120 units of angle delta, so one notch up gives a factor of 1.04 and one down
// 0.96.
constexpr qreal zoomPerNotch = 0.04;
// No smaller copy of the image is made below this width.
constexpr int smallestLevelWidth = 128;
constexpr int opacities[] = {100, 75, 50, 25};

// Each copy is the previous one's size divided by the square root of two:
// drawing from the next larger one then reads at most twice the pixels it
// shows, which keeps the filtering cheap and free of aliasing.
std::vector<QImage> smallerCopies(const QImage& image)
{
    // In the formats the painter draws from without converting.
    std::vector<QImage> levels{
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)};
    // An image 1000 pixels wide gives copies 1000, 707, 500, 354, 250 and 177 wide; the next would
    // be 125, below the limit, so the loop ends. An image under 128 wide, or a null one, gives
    // just the converted full-size copy.
    for (;;) {
        const QImage& last = levels.back();
        const QSize next = (QSizeF(last.size()) / M_SQRT2).toSize();
        if (next.width() < smallestLevelWidth || next.height() < 1)
            break;
        // The push may move the vector's storage and leave `last` dangling, so each round takes
        // the reference anew.
        levels.push_back(last.scaled(next, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return levels;
}

} // namespace

PinnedImageView::PinnedImageView(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image)
{
    // Moves without a button held must arrive too, as updateCursor picks the resize cursors from
    // them.
    setMouseTracking(true);
    // paintEvent reads this attribute back to choose between rounded corners and a plain
    // rectangle, so the compositor is asked once, when the view is made.
    setAttribute(Qt::WA_OpaquePaintEvent, !workspace::isCompositing());
    prepareLevels();
}

PinnedImageView::~PinnedImageView() = default;

// Scales in the background on a QImage handle of its own, so the work never touches the view.
// Until the result arrives m_levels is empty and levelFor falls back to m_image, which lets the
// pin paint at once.
void PinnedImageView::prepareLevels()
{
    whenReady(runInBackground([image = m_image] { return smallerCopies(image); }), this,
              [this](std::vector<QImage> levels) {
                  m_levels = std::move(levels);
                  update();
              });
}

// Walks up from the smallest copy to the first that covers `pixels` in both directions: with
// copies 1000, 707 and 500 wide, a pin 600 pixels wide draws from the 707 one. Without a copy that
// is large enough, or before any is ready, it gives m_image. The reference may point into
// m_levels, so it must not be kept past their replacement.
const QImage& PinnedImageView::levelFor(const QSize& pixels) const
{
    for (auto it = m_levels.rbegin(); it != m_levels.rend(); ++it) {
        if (it->width() >= pixels.width() && it->height() >= pixels.height())
            return *it;
    }
    return m_image;
}

void PinnedImageView::setLocked(bool locked)
{
    m_isLocked = locked;
    // A pin that lets the pointer through may get no leave event, so the hover state is dropped
    // here; otherwise the close button could stay drawn.
    if (locked)
        m_isHovering = false;
    update();
}

void PinnedImageView::setHovering(bool hovering)
{
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    update();
}

QRect PinnedImageView::lockBadgeRect(const QSize& size)
{
    return QRect(size.width() - 26, 6, 20, 20);
}

// The height follows from the width after clamping, so the proportions hold at the limits too: 400
// by 200 with factor 1.04 gives 416 by 208, with factor 0.1 it gives 60 by 30. A zero or negative
// factor, as from one very large scroll step, also ends at the minimum width.
QRect PinnedImageView::zoomedFrame(const QRect& frame, qreal factor)
{
    const qreal width = std::clamp(factor * frame.width(), qreal(minimumWidth), qreal(maximumWidth));
    const qreal height = frame.height() * width / std::max(1, frame.width());
    // QRect's own center() rounds to whole points; the QRectF keeps the half.
    const QPointF centre = QRectF(frame).center();
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height).toRect();
}

void PinnedImageView::zoom(qreal factor)
{
    QWidget* panel = window();
    panel->setGeometry(zoomedFrame(panel->geometry(), factor));
}

void PinnedImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (!testAttribute(Qt::WA_OpaquePaintEvent)) {
        // Source mode overwrites what was there with transparency, where SourceOver would leave
        // it. The clearing comes before the clip is set, because it has to reach the corners that
        // the clip then protects.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(bounds, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath corners;
        corners.addRoundedRect(bounds, cornerRadius, cornerRadius);
        painter.setClipPath(corners);
    }
    // Copies are chosen by device pixels, not points: a pin of 300 by 200 on a screen with ratio 2
    // asks for 600 by 400.
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    painter.drawImage(bounds, levelFor(pixels));

    painter.setPen(Qt::NoPen);
    if (m_isLocked) {
        const QRect badge = lockBadgeRect(size());
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(badge);
        constexpr int symbolSize = 10;
        const QPixmap symbol =
            SymbolIcon::bundled(QStringLiteral("lock.fill")).pixmap(symbolSize, devicePixelRatioF(), Qt::white);
        painter.drawPixmap(
            QPointF(badge.center().x() + 0.5 - symbolSize / 2.0, badge.center().y() + 0.5 - symbolSize / 2.0), symbol);
    }
    if (m_isHovering) {
        const QRectF button = closeButtonRect();
        painter.setBrush(QColor(0, 0, 0, 153));
        painter.drawEllipse(button);
        const QRectF cross = button.adjusted(7, 7, -7, -7);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.8f);
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the line, so an inset of 1 keeps the whole stroke
        // inside the view.
        painter.drawRect(bounds.adjusted(1, 1, -1, -1));
    }
}

void PinnedImageView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // setHovering does not look at the lock itself, so this check is what keeps the close button
    // off a locked pin.
    if (!m_isLocked)
        setHovering(true);
}

void PinnedImageView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

// With a margin of 6 and a width of 300, x from 0 to 5 is the left edge and 294 to 299 the right.
// A point near a corner gets two edges, which makes a drag there work in both directions.
Qt::Edges PinnedImageView::edgesAt(const QPoint& point) const
{
    Qt::Edges edges;
    if (point.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (point.x() >= width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (point.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (point.y() >= height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void PinnedImageView::updateCursor(const QPoint& point)
{
    const Qt::Edges edges = edgesAt(point);
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // The top left and bottom right corners share the diagonal that falls to the right; the
        // other two share the rising one.
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else if (horizontal) {
        setCursor(Qt::SizeHorCursor);
    } else if (vertical) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
}

void PinnedImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Tested before the edges, so the button wins where a small pin's resize margin overlaps it.
    // The return leaves the drag state alone, as the callback may close the window.
    if (m_isHovering && closeButtonRect().contains(point)) {
        onClose();
        return;
    }
    // Both kinds of drag measure from the pointer and frame at the press rather than from the
    // previous move, so rounding does not add up along the way.
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressFrame = window()->geometry();
    m_resizeEdges = edgesAt(point);
    m_moveOffset.reset();
    window()->activateWindow();
}

void PinnedImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (!(event->buttons() & Qt::LeftButton)) {
        updateCursor(event->position().toPoint());
        return;
    }
    if (m_resizeEdges) {
        // Resizing keeps the image's proportions; the opposite edges stay.
        const QPoint delta = global - m_pressGlobal;
        const qreal aspect = qreal(std::max(1, m_image.width())) / std::max(1, m_image.height());
        const bool horizontal = m_resizeEdges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = m_resizeEdges & (Qt::TopEdge | Qt::BottomEdge);
        const qreal fromX = m_pressFrame.width() + ((m_resizeEdges & Qt::LeftEdge) ? -delta.x() : delta.x());
        const qreal fromY = (m_pressFrame.height() + ((m_resizeEdges & Qt::TopEdge) ? -delta.y() : delta.y())) * aspect;
        // Each direction proposes a width, the vertical one by way of the aspect. For a 400 by 200
        // pin of a 2:1 image, 50 to the right gives 450, and 10 down gives 210 * 2 = 420; a corner
        // drag takes the larger.
        qreal width = horizontal && vertical ? std::max(fromX, fromY) : horizontal ? fromX : fromY;
        width = std::clamp(width, qreal(minimumWidth), qreal(maximumWidth));
        const int w = qRound(width);
        const int h = std::max(1, qRound(width / aspect));
        // Dragging the left or top edge shifts the origin by what the size gained, taken after
        // clamping, so the far edge stays put even at the smallest and largest width. From x 100
        // and width 400, a new width of 450 puts x at 50.
        const int x = (m_resizeEdges & Qt::LeftEdge) ? m_pressFrame.x() + m_pressFrame.width() - w : m_pressFrame.x();
        const int y = (m_resizeEdges & Qt::TopEdge) ? m_pressFrame.y() + m_pressFrame.height() - h : m_pressFrame.y();
        window()->setGeometry(x, y, w, h);
        return;
    }
    if (m_moveOffset) {
        window()->move(global - *m_moveOffset);
        return;
    }
    // The window follows the pointer once it has clearly moved, so that a
    // double click still reaches the pin.
    if ((global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
        return;
    // The window manager is asked first. If it declines, the pointer's offset within the window is
    // kept, and the following move events place the window by it.
    QWindow* handle = window()->windowHandle();
    if (!handle || !handle->startSystemMove())
        m_moveOffset = m_pressGlobal - m_pressFrame.topLeft();
}

void PinnedImageView::mouseReleaseEvent(QMouseEvent* event)
{
    m_resizeEdges = {};
    m_moveOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

void PinnedImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click here instead of to mousePressEvent, so no new
    // drag begins.
    if (event->button() == Qt::LeftButton)
        onClose();
}

void PinnedImageView::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas win when the device sends them: 25 points up give 1.1. A purely sideways scroll
    // gives a factor of 1.
    const qreal factor = !event->pixelDelta().isNull() ? 1 + event->pixelDelta().y() * zoomPerPoint
                                                       : 1 + event->angleDelta().y() / 120.0 * zoomPerNotch;
    zoom(factor);
    event->accept();
}

bool PinnedImageView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports the change in scale since its last event, so 0.05 means 1.05
            // times the present size.
            zoom(1 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void PinnedImageView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_isLocked)
        return;
    QMenu* menu = makeContextMenu();
    // popup returns while the menu is still open, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* PinnedImageView::makeContextMenu()
{
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Copy"), this, &PinnedImageView::copyImage);
    QMenu* opacity = menu->addMenu(QStringLiteral("Opacity"));
    QPointer<QWidget> panel = window();
    // Halves round away from zero; without a window the image counts as opaque.
    const int current = panel ? int(std::lround(panel->windowOpacity() * 100)) : 100;
    for (const int percent : opacities) {
        QAction* item = opacity->addAction(QString::number(percent) + QLatin1Char('%'));
        item->setCheckable(true);
        // The menu is built afresh for each opening, so the tick shows the opacity of that moment.
        // A value such as 0.749 still ticks 75%; 30%, set with the digit 3, ticks none.
        item->setChecked(percent == current);
        connect(item, &QAction::triggered, this, [panel, percent] {
            if (panel)
                panel->setWindowOpacity(percent / 100.0);
        });
    }
    // The lambda looks up onLock when the item is chosen, so a callback assigned after the menu
    // was made still counts.
    menu->addAction(QStringLiteral("Lock (Click-Through)"), this, [this] { onLock(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Close"), this, [this] { onClose(); });
    return menu;
}

void PinnedImageView::copyImage()
{
    // The pixels as they are, at the size the pin shows them.
    QImage copy = m_image;
    // An image 800 pixels wide shown at 400 points gets the ratio 2. Only the copy's ratio
    // changes; its pixels are not resampled and m_image keeps its own ratio.
    copy.setDevicePixelRatio(qreal(std::max(1, m_image.width())) / std::max(1, width()));
    QGuiApplication::clipboard()->setImage(copy, QClipboard::Clipboard);
}

} // namespace stillwick
