// SPDX-License-Identifier: GPL-3.0-or-later
// The camera through Qt Multimedia (V4L2 devices underneath).
#include "platform/media/CameraSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>

namespace stillwick::media {

namespace {

// Qt Multimedia is loaded on first use (cmake/LazyLibraries.cmake): its
// signals are connected by name, since a connection to a member function
// needs the class's meta-object, which is the library's data.
class MultimediaCameraSource final : public CameraSource {
    Q_OBJECT
public:
    MultimediaCameraSource(const QCameraDevice& device, QSize pictureSize)
        : m_pictureSize(pictureSize), m_camera(new QCamera(device, this)), m_sink(new QVideoSink(this))
    {
        m_session.setCamera(m_camera);
        m_session.setVideoSink(m_sink);
        // Pictures may arrive on the camera's own thread: each is made
        // small there, and only the latest waits for the main thread.
        connect(m_sink, SIGNAL(videoFrameChanged(QVideoFrame)), this, SLOT(receive(QVideoFrame)), Qt::DirectConnection);
        connect(m_camera, SIGNAL(errorOccurred(QCamera::Error, QString)), this, SLOT(cameraFailed()));
    }

    ~MultimediaCameraSource() override { m_camera->stop(); }

    bool isUsable() const { return m_camera->error() == QCamera::NoError; }

    void start() override { m_camera->start(); }
    void stop() override { m_camera->stop(); }

private Q_SLOTS:
    void cameraFailed()
    {
        if (m_camera->error() != QCamera::NoError)
            Q_EMIT failed(m_camera->errorString());
    }

    void receive(const QVideoFrame& frame)
    {
        if (m_waiting.exchange(true))
            return; // the main thread has not taken the previous one yet
        QImage picture = frame.toImage();
        if (!picture.isNull() && m_pictureSize.isValid())
            picture = picture.scaled(m_pictureSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QPointer<MultimediaCameraSource> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, picture] {
                if (!self)
                    return;
                self->m_waiting = false;
                if (!picture.isNull())
                    Q_EMIT self->pictureReady(picture);
            },
            Qt::QueuedConnection);
    }

private:
    QSize m_pictureSize;
    QMediaCaptureSession m_session;
    QCamera* m_camera;
    QVideoSink* m_sink;
    std::atomic<bool> m_waiting{false};
};

} // namespace

bool CameraSource::hasDefaultDevice()
{
    return !QMediaDevices::defaultVideoInput().isNull();
}

std::unique_ptr<CameraSource> CameraSource::openDefault(QSize pictureSize)
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull())
        return nullptr;
    auto source = std::make_unique<MultimediaCameraSource>(device, pictureSize);
    if (!source->isUsable())
        return nullptr;
    return source;
}

} // namespace stillwick::media

#include "CameraSource.moc"
