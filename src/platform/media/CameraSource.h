// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <memory>

class QThread;

namespace stillwick::media {

// Pictures of a camera as they come. Made on the main thread, which hears
// of every picture; a picture that comes while the previous one has not
// been taken yet is dropped.
class CameraSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraSource() override = default;

    // Whether the system has a camera to use at all. Asked on the camera
    // thread: the first look loads the camera libraries and lists the
    // devices, which can take more than a second.
    static QCoro::Task<bool> hasDefaultDevice();
    // The system's default camera, its pictures scaled to fit at least
    // `pictureSize` pixels (less work per picture). It is found, opened,
    // started, stopped and let go on the camera thread, in the order asked,
    // so that none of it holds up the main thread; `opened` or `failed`
    // tells how finding it went.
    static std::unique_ptr<CameraSource> openDefault(QSize pictureSize);
    // The one thread the system's cameras work on, for the application's
    // life.
    static QThread& cameraThread();

    // Both return at once.
    virtual void start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // The camera was found and opened; its pictures follow.
    void opened();
    void pictureReady(const QImage& picture);
    // The camera could not be opened, or stopped by itself (unplugged,
    // taken by another program).
    void failed(const QString& reason);
};

} // namespace stillwick::media
