// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>

namespace stillwick::media {

// Pictures of a camera as they come. Made on the main thread, which hears
// of every picture; a picture that comes while the previous one has not
// been taken yet is dropped.
class CameraSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraSource() override = default;

    // Whether the system has a camera to use at all.
    static bool hasDefaultDevice();
    // The system's default camera, its pictures scaled to fit at least
    // `pictureSize` pixels (less work per picture); nothing when there is no
    // camera or it cannot be opened.
    static std::unique_ptr<CameraSource> openDefault(QSize pictureSize);

    virtual void start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void pictureReady(const QImage& picture);
    // The camera stopped by itself (unplugged, taken by another program).
    void failed(const QString& reason);
};

} // namespace stillwick::media
