// SPDX-License-Identifier: GPL-3.0-or-later
// The camera through Qt Multimedia (V4L2 devices underneath). Listing the
// devices, and opening, starting and stopping a camera, block for as long
// as the system takes: all of it runs on one thread of its own, which keeps
// an event loop for the camera's own signals.
#include "platform/media/CameraSource.h"

#include "foundation/Async.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>

namespace stillwick::media {

namespace {

// An object living on the camera thread, for work handed to it.
QObject& cameraQueue()
{
    static QObject* queue = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("local.stillwick.Stillwick.webcam"));
        auto* made = new QObject;
        made->moveToThread(thread);
        thread->start();
        // The cameras still there are let go before the application goes.
        qAddPostRoutine([] {
            QThread* camera = cameraQueue().thread();
            camera->quit();
            camera->wait();
        });
        return made;
    }();
    return *queue;
}

// The Qt Multimedia side of one camera: made on the main thread, then
// found, opened, started, stopped and deleted on the camera thread. Qt
// Multimedia is loaded on first use (cmake/LazyLibraries.cmake): its signals
// are connected by name, since a connection to a member function needs the
// class's meta-object, which is the library's data.
class CameraWorker final : public QObject {
    Q_OBJECT
public:
    CameraWorker(QSize pictureSize, std::shared_ptr<std::atomic<bool>> waiting)
        : m_pictureSize(pictureSize), m_waiting(std::move(waiting))
    {
    }

    ~CameraWorker() override
    {
        if (m_camera)
            m_camera->stop();
    }

    void start()
    {
        if (!m_camera && !open())
            return;
        m_camera->start();
    }

    void stop()
    {
        if (m_camera)
            m_camera->stop();
    }

Q_SIGNALS:
    void opened();
    void pictureReady(const QImage& picture);
    void failed(const QString& reason);

private Q_SLOTS:
    void cameraFailed()
    {
        if (m_camera && m_camera->error() != QCamera::NoError)
            Q_EMIT failed(m_camera->errorString());
    }

    void receive(const QVideoFrame& frame)
    {
        // Pictures may arrive on the camera's own thread: each is made small
        // there, and only the latest waits for the main thread.
        if (m_waiting->exchange(true))
            return; // the main thread has not taken the previous one yet
        QImage picture = frame.toImage();
        if (picture.isNull()) {
            *m_waiting = false;
            return;
        }
        if (m_pictureSize.isValid())
            picture = picture.scaled(m_pictureSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        Q_EMIT pictureReady(picture);
    }

private:
    bool open()
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            Q_EMIT failed(QStringLiteral("There is no camera."));
            return false;
        }
        auto* camera = new QCamera(device, this);
        if (camera->error() != QCamera::NoError) {
            Q_EMIT failed(camera->errorString());
            delete camera;
            return false;
        }
        m_camera = camera;
        m_sink = new QVideoSink(this);
        m_session = std::make_unique<QMediaCaptureSession>();
        m_session->setCamera(m_camera);
        m_session->setVideoSink(m_sink);
        connect(m_sink, SIGNAL(videoFrameChanged(QVideoFrame)), this, SLOT(receive(QVideoFrame)), Qt::DirectConnection);
        connect(m_camera, SIGNAL(errorOccurred(QCamera::Error, QString)), this, SLOT(cameraFailed()));
        Q_EMIT opened();
        return true;
    }

    QSize m_pictureSize;
    std::shared_ptr<std::atomic<bool>> m_waiting;
    QCamera* m_camera = nullptr;
    QVideoSink* m_sink = nullptr;
    // Goes before the camera and the sink, which it uses.
    std::unique_ptr<QMediaCaptureSession> m_session;
};

// What the main thread holds of a camera: it hands every step to the
// worker on the camera thread and hears its answers.
class MultimediaCameraSource final : public CameraSource {
    Q_OBJECT
public:
    explicit MultimediaCameraSource(QSize pictureSize)
        : m_waiting(std::make_shared<std::atomic<bool>>(false)), m_worker(new CameraWorker(pictureSize, m_waiting))
    {
        m_worker->moveToThread(cameraQueue().thread());
        connect(m_worker, &CameraWorker::opened, this, &CameraSource::opened);
        connect(m_worker, &CameraWorker::failed, this, &CameraSource::failed);
        connect(m_worker, &CameraWorker::pictureReady, this, [this](const QImage& picture) {
            *m_waiting = false;
            Q_EMIT pictureReady(picture);
        });
    }

    ~MultimediaCameraSource() override
    {
        // The camera stops and goes on its own thread; nobody waits for it.
        disconnect(m_worker, nullptr, this, nullptr);
        m_worker->deleteLater();
    }

    void start() override { QMetaObject::invokeMethod(m_worker, &CameraWorker::start); }
    void stop() override { QMetaObject::invokeMethod(m_worker, &CameraWorker::stop); }

private:
    std::shared_ptr<std::atomic<bool>> m_waiting;
    CameraWorker* m_worker;
};

} // namespace

QThread& CameraSource::cameraThread()
{
    return *cameraQueue().thread();
}

QCoro::Task<bool> CameraSource::hasDefaultDevice()
{
    Completion<bool> answer;
    auto looking = [answer] { answer.resolve(!QMediaDevices::defaultVideoInput().isNull()); };
    QMetaObject::invokeMethod(&cameraQueue(), looking);
    co_return co_await answer;
}

std::unique_ptr<CameraSource> CameraSource::openDefault(QSize pictureSize)
{
    return std::make_unique<MultimediaCameraSource>(pictureSize);
}

} // namespace stillwick::media

#include "CameraSource.moc"
