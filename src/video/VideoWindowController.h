// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "foundation/ImageAsset.h"
#include "foundation/RunningWork.h"
#include "recording/RecordingTelemetry.h"
#include "recording/TelemetryRecorder.h"
#include "video/VideoExportOptions.h"
#include "video/YouTubeVideo.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace stillwick {

class ToastController;
class UserDefaults;
class VideoPlayerView;
class VideoWindowBar;
class VideoWindowModel;

// Owns every open video window, one per movie: opens a recording in a new
// window or brings forward the one already showing it, and runs the
// window's actions: trimming, Save as GIF, Export, Upload to YouTube, Make
// Guide and Show in Folder. An action started in a window runs to its end
// even when the window is closed meanwhile. Main thread.
class VideoWindowController : public QObject {
    Q_OBJECT
public:
    // What the windows need of the rest of the app; each empty function is
    // a part that is not there.
    struct Services {
        // Lists a file made from a recording.
        std::function<void(const Capture&)> addToHistory;
        // Queues a file's history entry for reading again.
        std::function<void(const QUrl&)> reindex;
        // The working panel and the toasts.
        ToastController* toasts = nullptr;
        // Shows a file selected in the file manager.
        std::function<void(const QString& path)> reveal;
        // Moves a file to the Trash and gives where it went there; nothing,
        // with the reason in `error`, on failure. Runs off the main thread.
        std::function<std::optional<QString>(const QString& path, QString* error)> moveToTrash;
        // The user's background picture for the "image" backdrop, read off
        // the main thread.
        std::function<QCoro::Task<ImageAssetRef>()> backgroundImage;
        // The settings read by the export.
        UserDefaults* defaults = nullptr;
        // The pointer drawn into exports of recordings whose pointer was
        // left out.
        std::function<std::optional<TelemetryRecorder::Artwork>()> pointerArtwork;
        // The user's YouTube account; none: no upload is offered.
        YouTubeUploads* youTube = nullptr;
        std::function<void(const QUrl&)> openURL;
        std::function<void()> beep;
        // Application Support/local.stillwick.Stillwick/Recordings.
        QUrl recordingsBase;
    };

    // One open window: the recording it shows, the window with its player
    // and bar, and its model. Actions hold it while they run.
    struct OpenVideo {
        // Its context completed from the movie when it came without a size.
        Capture capture;
        // Outlives the window, whose bar reads it.
        std::unique_ptr<VideoWindowModel> model;
        std::unique_ptr<QWidget> window;
        VideoPlayerView* playerView = nullptr;
        VideoWindowBar* bar = nullptr;
        std::function<void()> onClose;
        ~OpenVideo();
    };

    explicit VideoWindowController(Services services, QObject* parent = nullptr);
    ~VideoWindowController() override;

    // Opens the recording's window, or brings forward the one showing it.
    void show(const Capture& capture);
    const std::vector<std::shared_ptr<OpenVideo>>& open() const { return m_open; }
    // The window showing the file; none when there is none.
    std::shared_ptr<OpenVideo> openVideoFor(const QUrl& fileURL) const;

    // --- What the bar starts ---------------------------------------------
    void beginTrim(const std::shared_ptr<OpenVideo>& video);
    void finishTrim(const std::shared_ptr<OpenVideo>& video, bool trimmed, std::optional<double> start,
                    std::optional<double> end);
    QCoro::Task<void> trimRecording(std::shared_ptr<OpenVideo> video, std::optional<double> start,
                                    std::optional<double> end);
    QCoro::Task<void> saveGIF(std::shared_ptr<OpenVideo> video);
    QCoro::Task<void> exportVideo(std::shared_ptr<OpenVideo> video, VideoExportOptions options);
    QCoro::Task<void> uploadToYouTube(std::shared_ptr<OpenVideo> video, YouTubeVideo details);
    QCoro::Task<void> makeGuide(std::shared_ptr<OpenVideo> video);
    void showInFinder(const std::shared_ptr<OpenVideo>& video);
    // Fills the window's duration from the file (not from the player).
    QCoro::Task<void> loadDuration(std::shared_ptr<OpenVideo> video);

    void reportGuideProgress(double fraction);
    void reportUploadProgress(double fraction);

    // Stops the Save as GIF, Export and trims under way (the app quits) and
    // resumes once they have ended, leaving nothing of their work behind.
    QCoro::Task<void> cancelRunningWork();

    // --- Shared rules -------------------------------------------------------
    // The picture of an image file; nothing for no path or an unreadable one.
    // Blocking: off the main thread.
    static ImageAssetRef loadImage(const std::optional<QString>& path);
    // The length as the bar shows it, rounded to whole seconds; empty when
    // not known.
    static QString durationText(double seconds);
    // The kept length as the trim result says it: whole seconds, cut down.
    static QString keptLengthText(double seconds);

    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 600;
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 360;

Q_SIGNALS:
    // The list of open windows changed.
    void openChanged();

private:
    // Fills in the size and scale of a record that came without them.
    void completeContext(OpenVideo& video) const;
    void removeClosed(const OpenVideo* closed);
    void startAction(const std::shared_ptr<OpenVideo>& video,
                     QCoro::Task<void> (VideoWindowController::*action)(std::shared_ptr<OpenVideo>));
    // Marks the window busy and shows the working panel; with `job`, the
    // panel's Cancel stops it.
    void begin(VideoWindowModel& model, const QString& message, const QString& title,
               const std::optional<QString>& detail, const RunningWork::Job* job = nullptr);
    void hideWorking();
    // Ends a long action: its failure, or what succeeded() tells, goes to the
    // window's bar; the working panel goes and the window is free again.
    void end(OpenVideo& video, std::exception_ptr failure, const QString& failedPrefix,
             const std::function<void()>& succeeded);
    std::optional<RecordingTelemetry> readTelemetry(const QUrl& movie) const;
    void addRecord(const Capture& source, const QUrl& file);

    Services m_services;
    std::vector<std::shared_ptr<OpenVideo>> m_open;
    // The actions that can be stopped: GIF, export and trim.
    RunningWork m_work;
};

} // namespace stillwick
