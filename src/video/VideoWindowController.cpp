// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/VideoWindowController.h"

#include "capture/CaptureStore.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "ui/CloseKeys.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "ui/WorkingModel.h"
#include "recording/RecordingStatus.h"
#include "video/VideoPlayerView.h"
#include "video/VideoWindowBar.h"
#include "video/VideoWindowModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace stillwick {

namespace {

// The top-level window of one movie; tells its owner when it closes.
class VideoWindow : public QWidget {
public:
    // Called after the base class has handled the close event. It may be empty, as it is until
    // show() fills it in.
    std::function<void()> closing;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The base handler runs first, so the close is already accepted when the owner hears of
        // it. The owner must not delete the window from inside this call, because the event is
        // still being delivered to it.
        QWidget::closeEvent(event);
        if (closing)
            closing();
    }
};

// A fixed instant in UTC, used as the start of a made-up time span in keptLengthText(). Both ends
// are built from it, so it has to return the same value on each call.
QDateTime reference()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

// Defined here, where VideoWindowModel is a complete type, as destroying the unique_ptr to it
// requires. Members go in reverse order of declaration, so the window and its bar are gone before
// the model they read.
VideoWindowController::OpenVideo::~OpenVideo() = default;

VideoWindowController::VideoWindowController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

VideoWindowController::~VideoWindowController() = default;

// Only videos still in the list are found. A closed one that a running action keeps alive is not,
// so showing its file again makes a second window.
std::shared_ptr<VideoWindowController::OpenVideo> VideoWindowController::openVideoFor(const QUrl& fileURL) const
{
    for (const auto& video : m_open) {
        if (video->capture.fileURL == fileURL)
            return video;
    }
    return nullptr;
}

void VideoWindowController::show(const Capture& capture)
{
    // The same URL never gets two listed windows; the capture passed in is then ignored and the
    // shown one keeps its own record.
    if (const std::shared_ptr<OpenVideo> shown = openVideoFor(capture.fileURL)) {
        shown->window->show();
        shown->window->raise();
        shown->window->activateWindow();
        return;
    }

    auto video = std::make_shared<OpenVideo>();
    video->capture = capture;
    video->model = std::make_unique<VideoWindowModel>();
    auto* window = new VideoWindow();
    video->window.reset(window);
    // Drops only the last suffix: "clip.v2.mp4" gives the title "clip.v2".
    const QString title = QFileInfo(capture.fileURL.toLocalFile()).completeBaseName();
    window->setWindowTitle(title);
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(defaultWidth, defaultHeight);
    // Ctrl+W closes it, as it closes the app's other windows.
    addCloseKeys(window, [window] { window->close(); });

    QPointer<VideoWindowController> controller(this);
    // The window's callbacks hold the record weakly. The record owns the window, so a strong
    // pointer stored in them would form a cycle and neither would ever be freed.
    std::weak_ptr<OpenVideo> weak = video;
    // A plain pointer used only to tell which record closed; removeClosed() compares it and does
    // not follow it.
    const OpenVideo* identity = video.get();
    video->onClose = [controller, identity] {
        if (controller)
            controller->removeClosed(identity);
    };
    window->closing = [weak] {
        if (const std::shared_ptr<OpenVideo> closed = weak.lock()) {
            // Playback is stopped here because the record can outlive the closed window's place in
            // the list while an action holds it, and the player would live on with it.
            closed->playerView->pause();
            if (closed->onClose)
                closed->onClose();
        }
    };

    video->playerView = new VideoPlayerView(window);
    VideoWindowBar::Callbacks callbacks;
    // Wraps a body so that it runs only while both the controller and the record exist; otherwise
    // the click does nothing. The locked pointer keeps the record alive for the whole call.
    auto withBoth = [controller, weak](auto body) {
        return [controller, weak, body](auto&&... arguments) {
            const std::shared_ptr<OpenVideo> strong = weak.lock();
            if (controller && strong)
                body(*controller, strong, arguments...);
        };
    };
    callbacks.onTrim = withBoth([](VideoWindowController& c, const std::shared_ptr<OpenVideo>& v) { c.beginTrim(v); });
    callbacks.onSaveGIF = withBoth([](VideoWindowController& c, const std::shared_ptr<OpenVideo>& v) {
        c.startAction(v, &VideoWindowController::saveGIF);
    });
    callbacks.onMakeGuide = withBoth([](VideoWindowController& c, const std::shared_ptr<OpenVideo>& v) {
        c.startAction(v, &VideoWindowController::makeGuide);
    });
    // The options are moved into the coroutine's own parameter, which has to hold them by value
    // because the task goes on after this callback has returned.
    callbacks.onExport = [controller, weak](VideoExportOptions options) {
        const std::shared_ptr<OpenVideo> strong = weak.lock();
        if (controller && strong)
            detach(controller->exportVideo(strong, std::move(options)), QStringLiteral("Export"), log::VideoWindow());
    };
    callbacks.onUploadToYouTube = [controller, weak](YouTubeVideo details) {
        const std::shared_ptr<OpenVideo> strong = weak.lock();
        if (controller && strong)
            detach(controller->uploadToYouTube(strong, std::move(details)), QStringLiteral("Upload"),
                   log::VideoWindow());
    };
    callbacks.onShowInFinder = [controller, weak] {
        if (const std::shared_ptr<OpenVideo> strong = weak.lock(); controller && strong)
            controller->showInFinder(strong);
    };
    // The pointer is copied, so the question can be answered without the controller. The object
    // behind it has to outlive the bar.
    YouTubeUploads* youTube = m_services.youTube;
    callbacks.isYouTubeConnected = [youTube] { return youTube && youTube->isConnected(); };
    // The bar keeps a reference to the model, so the model must exist before this line.
    video->bar = new VideoWindowBar(*video->model, std::move(callbacks), window);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the player has a stretch factor, so it takes the extra height when the window grows and
    // the bar keeps its own.
    layout->addWidget(video->playerView, 1);
    layout->addWidget(video->bar);

    video->model->setTitle(title);
    // The record is listed before the signal goes out, so a listener that reads open() finds it.
    // The movie is not loaded yet at that moment.
    m_open.push_back(video);
    Q_EMIT openChanged();

    // Centred on the screen the user works on.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // No screen is found when the pointer lies on none of them.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        // Half the default size is taken off the centre. For a free area of 1920 by 1040 at the
        // origin the centre is (959, 519), so the window goes to (509, 219).
        window->move(room.center() - QPoint(defaultWidth / 2, defaultHeight / 2));
    }
    // A movie the player rejects still gets its window, with the reason in the bar. The size is
    // completed only on success, as it is read from the player.
    if (video->playerView->setMovie(capture.fileURL)) {
        completeContext(*video);
    } else {
        video->model->setIsPlayable(false);
        video->model->setMessage(QStringLiteral("This video can't be played."));
    }
    window->show();
    window->raise();
    window->activateWindow();
    video->playerView->setFocus();
    detach(loadDuration(video), QStringLiteral("Reading the movie's length"), log::VideoWindow());
}

void VideoWindowController::completeContext(OpenVideo& video) const
{
    // A movie opened as a file, not as a capture, comes without a size of
    // its own; the records made from it take the movie's.
    CaptureContext& context = video.capture.context;
    // A record with both dimensions keeps them and its scale; if either is missing, all three
    // values are set anew.
    if (context.pixelWidth > 0 && context.pixelHeight > 0)
        return;
    const QSize pixels = video.playerView->playback().presentationSize();
    // With no usable size the context stays as it came.
    if (pixels.isEmpty())
        return;
    context.pixelWidth = pixels.width();
    context.pixelHeight = pixels.height();
    // Pixels per point as the recorded area says them; without telemetry
    // nothing says the movie was ever scaled.
    const std::optional<RecordingTelemetry> telemetry = readTelemetry(video.capture.fileURL);
    // A movie 2880 pixels wide of an area 1440 points wide gets the scale 2. The width test also
    // keeps a zero-width area from being divided by.
    context.scaleFactor =
        telemetry && telemetry->areaSize.width() > 0 ? pixels.width() / telemetry->areaSize.width() : 1.0;
}

// Takes the record out of the list but keeps it alive in a local until the queued call below has
// run. A second call for the same record finds nothing and emits nothing.
void VideoWindowController::removeClosed(const OpenVideo* closed)
{
    std::vector<std::shared_ptr<OpenVideo>> removed;
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (it->get() == closed) {
            removed.push_back(std::move(*it));
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
    if (removed.empty())
        return;
    Q_EMIT openChanged();
    // This runs inside the window's own close event: the window goes once
    // that is over (or later, when an action still holds it).
    QMetaObject::invokeMethod(
        this, [held = std::move(removed)] { Q_UNUSED(held); }, Qt::QueuedConnection);
}

// Starts one of the actions that take only the video. The task receives its own shared pointer,
// which is what keeps the record alive after the window closes.
void VideoWindowController::startAction(const std::shared_ptr<OpenVideo>& video,
                                        QCoro::Task<void> (VideoWindowController::*action)(std::shared_ptr<OpenVideo>))
{
    detach((this->*action)(video), QStringLiteral("A video action"), log::VideoWindow());
}

QString VideoWindowController::durationText(double seconds)
{
    // The player under it shows the same text.
    return std::isfinite(seconds) ? VideoPlayerView::lengthText(seconds) : QString();
}

QString VideoWindowController::keptLengthText(double seconds)
{
    // Negative and non-finite lengths count as 0. A length of 65.9 becomes 65, so the end lies
    // 65000 ms after the start.
    const double whole = std::isfinite(seconds) ? std::floor(std::max(0.0, seconds)) : 0;
    return RecordingStatus::elapsedText(reference(), reference().addMSecs(qint64(whole) * 1000));
}

QCoro::Task<void> VideoWindowController::loadDuration(std::shared_ptr<OpenVideo> video)
{
    // The path is copied out first, so the background thread touches nothing of the record.
    const QString path = video->capture.fileURL.toLocalFile();
    auto reading = runInBackground([path]() -> double {
        try {
            return media::MovieReader(path).duration();
        } catch (const media::MediaError&) {
            // A movie that can't be read is turned into NaN instead of an error: the length then
            // simply stays unset.
            return std::numeric_limits<double>::quiet_NaN();
        }
    });
    const double seconds = co_await reading;
    if (!std::isfinite(seconds))
        co_return;
    // Valid even if the window was closed during the read, since the coroutine's parameter still
    // holds the record and its model.
    video->model->setDurationText(durationText(seconds));
}

void VideoWindowController::beginTrim(const std::shared_ptr<OpenVideo>& video)
{
    if (!video->playerView->canBeginTrimming()) {
        if (m_services.beep)
            m_services.beep();
        return;
    }
    // The state is set before the player starts trimming. Were the callback to come at once,
    // finishTrim() would otherwise have its reset overwritten.
    video->model->setIsTrimming(true);
    video->model->setMessage(QStringLiteral("Drag the yellow handles, then click Trim."));
    QPointer<VideoWindowController> controller(this);
    std::weak_ptr<OpenVideo> weak = video;
    video->playerView->beginTrimming(
        [controller, weak](bool trimmed, std::optional<double> start, std::optional<double> end) {
            const std::shared_ptr<OpenVideo> strong = weak.lock();
            if (controller && strong)
                controller->finishTrim(strong, trimmed, start, end);
        });
}

void VideoWindowController::finishTrim(const std::shared_ptr<OpenVideo>& video, bool trimmed,
                                       std::optional<double> start, std::optional<double> end)
{
    // Runs for a cancelled trim too, so the hint and the trimming state go either way. Only a
    // confirmed trim with a movie still loaded goes on to the file.
    video->model->setIsTrimming(false);
    video->model->setMessage(std::nullopt);
    if (!trimmed || !video->playerView->hasMovie())
        return;
    detach(trimRecording(video, start, end), QStringLiteral("Trimming"), log::VideoWindow());
}

void VideoWindowController::showInFinder(const std::shared_ptr<OpenVideo>& video)
{
    if (m_services.reveal)
        m_services.reveal(video->capture.fileURL.toLocalFile());
}

ImageAssetRef VideoWindowController::loadImage(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return nullptr;
    const QImage image = ImageDecoder::read(*path);
    if (image.isNull())
        return nullptr;
    return ImageAsset::make(image);
}

void VideoWindowController::begin(VideoWindowModel& model, const QString& message, const QString& title,
                                  const std::optional<QString>& detail, const RunningWork::Job* job)
{
    // The busy state and message are set even without a toast controller, so the bar works alone.
    model.setIsBusy(true);
    model.setMessage(message);
    if (!m_services.toasts)
        return;
    std::function<void()> cancel;
    if (job)
        cancel = [token = job->token()] { token.cancel(); };
    // The closure holds its own copy of the token, so it doesn't depend on the job pointer staying
    // valid. Without a job the panel gets an empty cancel function.
    m_services.toasts->showWorking(title, detail, std::move(cancel));
}

QCoro::Task<void> VideoWindowController::cancelRunningWork()
{
    // Cancelling comes first; idle() is then awaited, so the caller resumes only after the work
    // has wound down.
    m_work.cancelAll();
    QCoro::Task<void> ended = m_work.idle();
    co_await ended;
}

void VideoWindowController::hideWorking()
{
    if (m_services.toasts)
        m_services.toasts->hideWorking();
}

void VideoWindowController::reportGuideProgress(double fraction)
{
    // A report updates a panel already on show and never opens one.
    if (!m_services.toasts || !m_services.toasts->workingPanel())
        return;
    m_services.toasts->working().setTitle(QStringLiteral("Writing the guide"));
    // The fraction is cut, not rounded: 0.456 shows as 45%.
    m_services.toasts->working().setDetail(QStringLiteral("Step %1%").arg(int(fraction * 100)));
}

void VideoWindowController::reportUploadProgress(double fraction)
{
    QPointer<VideoWindowController> controller(this);
    // The panel is changed in a queued call on this object's thread, not inside the caller.
    // Everything is checked again there, because the controller or the panel may have gone in
    // between.
    QMetaObject::invokeMethod(
        this,
        [controller, fraction] {
            if (!controller || !controller->m_services.toasts || !controller->m_services.toasts->workingPanel())
                return;
            controller->m_services.toasts->working().setTitle(QStringLiteral("Uploading to YouTube"));
            controller->m_services.toasts->working().setDetail(QStringLiteral("%1%").arg(int(fraction * 100)));
        },
        Qt::QueuedConnection);
}

std::optional<RecordingTelemetry> VideoWindowController::readTelemetry(const QUrl& movie) const
{
    return RecordingTelemetry::read(movie, m_services.recordingsBase);
}

void VideoWindowController::addRecord(const Capture& source, const QUrl& file)
{
    // Files the store counts as unsaved are kept out of the history.
    if (CaptureStore::isUnsaved(file) || !m_services.addToHistory)
        return;
    Capture record;
    record.id = QUuid::createUuid();
    record.kind = Capture::Kind::recording;
    record.fileURL = file;
    record.createdAt = QDateTime::currentDateTime();
    // The new record takes the source's context, including any size that completeContext() filled
    // in, but gets its own id and creation time.
    record.context = source.context;
    record.isFavourite = false;
    m_services.addToHistory(record);
}

} // namespace stillwick
