// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "recording/RecordingSession.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace stillwick {

class UserDefaults;

namespace media {
class CameraSource;
}

// The bubble's window: the camera's latest picture, mirrored as in a
// mirror, filling a circle or a rounded square with a white rim. It floats
// over other windows without taking the keyboard, and the user can drag it
// elsewhere.
class WebcamBubble : public QWidget {
    Q_OBJECT
public:
    WebcamBubble(WebcamShape shape, const QRect& frame, bool composited, QWidget* parent = nullptr);

    WebcamShape shape() const { return m_shape; }
    double cornerRadius() const;
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    WebcamShape m_shape;
    bool m_composited;
    QImage m_picture;
    std::optional<QPoint> m_dragOffset;
};

// The camera bubble in a corner of the recorded area while a recording runs,
// recorded with the screen. Main thread.
class WebcamOverlay final : public RecordingCompanion {
public:
    // Opens a camera whose pictures are at least this many pixels; nothing
    // when there is none to use.
    using CameraFactory = std::function<std::unique_ptr<media::CameraSource>(QSize pictureSize)>;
    static CameraFactory systemCamera();

    static constexpr double margin = 20;
    // The smallest side a bubble shrinks to in a small area.
    static constexpr double minimumSide = 40;
    static double side(WebcamSize size);

    // The bubble's rectangle in a corner of `area`, `margin` in from its
    // edges; in Qt's global coordinates (y grows downwards).
    static QRectF frame(WebcamCorner corner, const QRectF& area, double side, double margin);

    // Whether a camera may be used: only when the system has one. Says "No
    // usable camera" in the log when it has none. The main thread does not
    // wait for the answer.
    static QCoro::Task<bool> requestAccess();

    // The bubble for `area` (Qt's global coordinates) at the corner, size
    // and shape the settings ask for.
    static std::unique_ptr<WebcamOverlay> make(const QRectF& area, const UserDefaults& defaults,
                                               CameraFactory camera = systemCamera());

    WebcamOverlay(WebcamShape shape, const QRectF& frame, CameraFactory camera, bool composited);
    ~WebcamOverlay() override;

    // Has the camera opened and started, and shows the bubble once it is
    // open; without a camera it logs "No usable camera" and shows nothing.
    // Returns at once.
    void start() override;
    // Has the camera stopped and hides the bubble. Returns at once.
    void stop() override;
    std::optional<std::uint32_t> windowID() const override;

    WebcamBubble* bubble() const { return m_bubble; }
    bool hasCamera() const { return m_camera != nullptr; }

private:
    CameraFactory m_cameraFactory;
    QPointer<WebcamBubble> m_bubble;
    std::unique_ptr<media::CameraSource> m_camera;
    // Between start and stop.
    bool m_running = false;
    // The camera said it opened.
    bool m_opened = false;
};

} // namespace stillwick
