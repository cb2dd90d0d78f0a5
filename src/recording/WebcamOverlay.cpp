// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/WebcamOverlay.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/media/CameraSource.h"
#include "platform/workspace/Compositor.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace stillwick {

namespace {

// Shows the camera in a small floating bubble over the recorded area. WebcamOverlay::make() turns
// the settings into a shape and a rectangle, and start() creates the camera and connects its
// signals: opening shows the bubble, and each new picture goes to the bubble, which repaints
// itself. m_running and m_opened track the two sides separately, because the camera may open after
// stop() was called. WebcamBubble does its own drawing and dragging, and cuts its window to shape
// when there is no compositor.
constexpr double kRim = 3;

// The mask, the black ground, the clip and the rim all take their path from here, so they keep the
// same form.
QPainterPath outline(const QRectF& bounds, double radius)
{
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

} // namespace

// --- The bubble's window -------------------------------------------------------

WebcamBubble::WebcamBubble(WebcamShape shape, const QRect& frame, bool composited, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_shape(shape),
      m_composited(composited)
{
    setObjectName(QStringLiteral("webcamBubble"));
    setWindowTitle(QStringLiteral("Webcam"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Set before the native window exists, since Qt picks a surface with an alpha channel when it
    // creates the window.
    setAttribute(Qt::WA_TranslucentBackground, composited);
    setAttribute(Qt::WA_NoSystemBackground, composited);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::OpenHandCursor);
    setGeometry(frame);
}

double WebcamBubble::cornerRadius() const
{
    // Worked out from the width alone, which suits a square bubble: 180 wide gives a radius of 90
    // for the circle and 32.4 for the rounded square.
    return width() * (m_shape == WebcamShape::circle ? 0.5 : 0.18);
}

void WebcamBubble::setPicture(const QImage& picture)
{
    m_picture = picture;
    // Only schedules a repaint, so pictures that arrive faster than the window paints merge and
    // the latest one is drawn.
    update();
}

void WebcamBubble::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_composited) {
        clearMask();
        return;
    }
    // Clear corners would show black without a compositor: cut them off.
    QBitmap shape(size());
    // In a mask, color0 pixels are cut away and color1 pixels stay, so the path drawn below is
    // what remains of the window.
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawPath(outline(rect(), cornerRadius()));
    painter.end();
    setMask(shape);
}

void WebcamBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_composited) {
        // Source mode replaces the old pixels; painting transparent in the normal mode would leave
        // them as they were.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath shape = outline(rect(), cornerRadius());
    // The black ground is what shows until the first picture arrives.
    painter.fillPath(shape, Qt::black);
    if (!m_picture.isNull()) {
        // Filling the bubble, cut to it, and mirrored: the user sees
        // themselves as in a mirror.
        const QSizeF picture = m_picture.deviceIndependentSize();
        // The larger ratio fills the bubble and lets the rest overflow evenly. A 320 by 180
        // picture in a 180 by 180 bubble gets scale 1 and starts at x = -70, losing 70 on each
        // side.
        const double scale = std::max(width() / picture.width(), height() / picture.height());
        const QSizeF drawn = picture * scale;
        const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                            drawn.height());
        painter.save();
        painter.setClipPath(shape);
        // Together these send x to width - x. Without the shift, the flip alone would put the
        // picture left of the window.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
        painter.drawImage(target, m_picture);
        painter.restore();
    }
    // The rim lies inside the bubble's edge.
    const double inset = kRim / 2;
    const QRectF rim = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), kRim));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline(rim, std::max(0.0, cornerRadius() - inset)));
}

void WebcamBubble::mousePressEvent(QMouseEvent* event)
{
    // Keeps the grabbed point under the pointer: a press at (510, 410) on a bubble at (500, 400)
    // stores (10, 10), which each move subtracts again.
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void WebcamBubble::mouseMoveEvent(QMouseEvent* event)
{
    // The offset stays set after the release, so the button test is what limits moving to a drag.
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
}

// --- The overlay ------------------------------------------------------------------

WebcamOverlay::CameraFactory WebcamOverlay::systemCamera()
{
    return [](QSize pictureSize) { return media::CameraSource::openDefault(pictureSize); };
}

double WebcamOverlay::side(WebcamSize size)
{
    switch (size) {
    case WebcamSize::small:
        return 120;
    case WebcamSize::medium:
        return 180;
    case WebcamSize::large:
        return 260;
    }
    return 180;
}

QRectF WebcamOverlay::frame(WebcamCorner corner, const QRectF& area, double side, double margin)
{
    // Smaller in small areas, but never below the minimum.
    double s = std::min(area.width() - 2 * margin, side);
    s = std::min(area.height() - 2 * margin, s);
    // Applied last, so it wins over the margins. An area 400 by 150 with side 180 and margin 20
    // gives 110; one only 50 high would give 10 and is raised to 40, which takes the bubble past
    // the opposite margin.
    s = std::max(s, minimumSide);
    const bool left = corner == WebcamCorner::bottomLeft || corner == WebcamCorner::topLeft;
    const bool top = corner == WebcamCorner::topLeft || corner == WebcamCorner::topRight;
    const double x = left ? area.left() + margin : area.right() - margin - s;
    const double y = top ? area.top() + margin : area.bottom() - margin - s;
    return QRectF(x, y, s, s);
}

QCoro::Task<bool> WebcamOverlay::requestAccess()
{
    // Cameras here ask nobody: one may be used when there is one.
    QCoro::Task<bool> looking = media::CameraSource::hasDefaultDevice();
    if (co_await looking)
        co_return true;
    qCCritical(log::Webcam).noquote() << QStringLiteral("No usable camera");
    co_return false;
}

std::unique_ptr<WebcamOverlay> WebcamOverlay::make(const QRectF& area, const UserDefaults& defaults,
                                                   CameraFactory camera)
{
    // A stored value that matches no corner falls back to bottom right, and likewise an unmatched
    // size to medium.
    const WebcamCorner corner =
        enumFromRaw<WebcamCorner>(defaults.stringForKey(SettingsKey::webcamCorner)).value_or(WebcamCorner::bottomRight);
    const WebcamSize size =
        enumFromRaw<WebcamSize>(defaults.stringForKey(SettingsKey::webcamSize)).value_or(WebcamSize::medium);
    // Anything but the rounded square is a circle.
    const WebcamShape shape = defaults.stringForKey(SettingsKey::webcamShape) == QLatin1String("roundedSquare")
        ? WebcamShape::roundedSquare
        : WebcamShape::circle;
    return std::make_unique<WebcamOverlay>(shape, frame(corner, area, side(size), margin), std::move(camera),
                                           workspace::isCompositing());
}

// The bubble has no parent widget, so the overlay owns it and deletes it. Its rectangle grows
// outwards to whole coordinates, which can add a unit to a fractional frame.
WebcamOverlay::WebcamOverlay(WebcamShape shape, const QRectF& frame, CameraFactory camera, bool composited)
    : m_cameraFactory(std::move(camera)), m_bubble(new WebcamBubble(shape, frame.toAlignedRect(), composited))
{
}

WebcamOverlay::~WebcamOverlay()
{
    // The camera goes first, while the bubble that receives its signals still exists.
    m_camera.reset();
    delete m_bubble;
}

void WebcamOverlay::start()
{
    // stop() keeps m_camera, so an overlay that got a camera starts only once; one that got none
    // may try again.
    if (m_camera || !m_bubble)
        return;
    // The camera is asked for device pixels: a bubble of 180 at a ratio of 2 asks for 360.
    const QSize pixels = m_bubble->size() * m_bubble->devicePixelRatioF();
    m_camera = m_cameraFactory ? m_cameraFactory(pixels) : nullptr;
    if (!m_camera) {
        qCCritical(log::Webcam).noquote() << QStringLiteral("No usable camera");
        return;
    }
    // The camera is found and opened elsewhere; the bubble shows once it
    // is, unless the recording has stopped meanwhile.
    QObject::connect(m_camera.get(), &media::CameraSource::opened, m_bubble, [this] {
        m_opened = true;
        if (m_running) {
            m_bubble->show();
            m_bubble->raise();
        }
    });
    QObject::connect(m_camera.get(), &media::CameraSource::pictureReady, m_bubble, &WebcamBubble::setPicture);
    QObject::connect(m_camera.get(), &media::CameraSource::failed, m_bubble, [this](const QString& reason) {
        if (m_opened)
            qCCritical(log::Webcam).noquote() << QStringLiteral("The camera stopped: %1").arg(reason);
        else
            qCCritical(log::Webcam).noquote() << QStringLiteral("No usable camera");
    });
    // Set before the camera starts, so that an opened signal sent from within start() already
    // finds it true.
    m_running = true;
    m_camera->start();
}

void WebcamOverlay::stop()
{
    // Cleared first, so a camera that opens late no longer brings the bubble up.
    m_running = false;
    if (m_camera)
        m_camera->stop();
    if (m_bubble)
        m_bubble->hide();
}

std::optional<std::uint32_t> WebcamOverlay::windowID() const
{
    if (!m_bubble)
        return std::nullopt;
    // winId() creates the native window if there is none yet, so the number is available before
    // the bubble is first shown.
    return std::uint32_t(m_bubble->winId());
}

} // namespace stillwick
