// SPDX-License-Identifier: GPL-3.0-or-later
// The video window on the session's X server, driven as a user drives it:
// opening, raising and closing (also with Ctrl+W), playing, trimming through
// the handles (H.264 and HEVC), a trim that fails before and after the old
// file went to the Trash, Save as GIF and Export twice, Make Guide with its
// save dialog, and Show in Folder reaching the file manager; two saves under
// one name at once, and a GIF, an export and a trim stopped by the working
// panel's Cancel or by the app quitting. Renderings of the window idle,
// trimming, busy and with its popovers go to the artifacts.
#include "capture/Capture.h"
#include "foundation/Folders.h"
#include "foundation/UnfinishedFiles.h"
#include "platform/media/MovieWriter.h"
#include "platform/workspace/ShowInFolder.h"
#include "platform/workspace/Trash.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "video/TrimTimeline.h"
#include "video/VideoPlayerView.h"
#include "video/VideoWindowBar.h"
#include "video/VideoWindowController.h"
#include "video/VideoWindowModel.h"

#include "support/Await.h"
#include "support/FakeFileManager.h"
#include "support/MediaProbe.h"
#include "support/QtPrinting.h"
#include "support/TestSupport.h"
#include "support/UnwritableFolder.h"
#include "support/X11Input.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

using test::FakeFileManager;
using test::kFileManager;

// A 3 s movie of a window with a "Save" button in its middle, clicked at
// 1.0 s, and a plain area in its top-left quarter.
void writeButtonMovie(const QString& path)
{
    // The time base and the frame rate are both 30, so a tick is one frame and frame i starts at i
    // / 30 s. The 90 frames of one tick each make 3 s, and the tinted frames 30 to 35 cover 1.0 s
    // up to 1.2 s.
    media::MovieWriter::Settings settings;
    settings.size = QSize(640, 360);
    settings.timeBaseDenominator = 30;
    settings.framesPerSecond = 30;
    media::MovieWriter writer(path, settings);
    QImage picture(settings.size, QImage::Format_RGB32);
    for (int i = 0; i < 90; ++i) {
        picture.fill(QColor(0xF4, 0xF4, 0xF6));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(i >= 30 && i < 36 ? QColor(0xC8, 0xD8, 0xF8) : QColor(0xFF, 0xFF, 0xFF));
        painter.setPen(Qt::NoPen);
        // The button spans x 270 to 370 and y 160 to 200, so its centre is (320, 180), the middle
        // of the 640 × 360 picture. A click recorded at (0.5, 0.5) lands on it, while one at
        // (0.25, 0.25) lands at (160, 90), well outside. Moving the button means moving the clicks
        // in the guide test as well.
        painter.drawRoundedRect(QRectF(270, 160, 100, 40), 6, 6);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(20);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(270, 160, 100, 40), Qt::AlignCenter, QStringLiteral("Save"));
        // Painting has to be over before the picture is handed to the writer, because the painter
        // would otherwise still be active on the image while it is read.
        painter.end();
        writer.writeVideo(picture, i, 1);
    }
    writer.finish();
}

class VideoWindowX11 : public testing::Test {
protected:
    // Each test starts from an empty movie folder, empty telemetry and an empty Trash, whatever an
    // earlier run left behind. The bus name is claimed before the controller is built, so Show in
    // Folder finds its receiver from the first click.
    void SetUp() override
    {
        m_folder = Folders::pictures() + QStringLiteral("/VideoWindowTest");
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_base = QUrl::fromLocalFile(Folders::applicationSupport() + QStringLiteral("/VideoWindowTest/Recordings/"));
        QDir(m_base.toLocalFile()).removeRecursively();
        // Tests look for exactly files/Demo.mp4 in the Trash. A Demo.mp4 left there by an earlier
        // test would make a check pass wrongly or force the next one to take another name, so the
        // whole Trash folder is removed.
        QDir(trash()).removeRecursively();

        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        // The object is registered before the service name, so a caller that sees the name on the
        // bus also finds the object behind it. Registering the name also fails if another process
        // already owns it, which stops the test here.
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager));
        ASSERT_TRUE(bus.registerService(kFileManager));

        VideoWindowController::Services services;
        // The callbacks write into members of the fixture through `this`, so the controller must
        // be gone before those members are. TearDown sees to that.
        services.addToHistory = [this](const Capture& capture) { m_history.push_back(capture); };
        services.reindex = [this](const QUrl& url) { m_reindexed.push_back(url); };
        services.toasts = &ToastController::shared();
        services.reveal = workspace::showInFolder;
        // Does the real move to the Trash with a hook on either side, which lets a test change the
        // folder at the exact moment a trim swaps its files. The second hook runs just after a
        // successful move; a failed move returns its empty result and its error unchanged.
        services.moveToTrash = [this](const QString& path, QString* error) -> std::optional<QString> {
            if (m_beforeTrash)
                m_beforeTrash();
            const std::optional<QString> inTrash = workspace::moveToTrashReturningPath(path, error);
            if (inTrash && m_afterTrash)
                m_afterTrash();
            return inTrash;
        };
        services.beep = [this] { ++m_beeps; };
        services.recordingsBase = m_base;
        m_controller = std::make_unique<VideoWindowController>(services);
    }

    void TearDown() override
    {
        // Goes first: the controller holds callbacks into this fixture and talks to the file
        // manager on the bus. Members are destroyed in reverse order of declaration, so left to
        // the destructor it would outlive m_history, m_reindexed and the two hooks.
        m_controller.reset();
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(kFileManager);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        // A test that stops at a failed ASSERT may leave the folder refusing changes, and then its
        // files could not be deleted. Making it writable again does no harm where it already is.
        test::makeWritable(m_folder);
        QDir(m_folder).removeRecursively();
    }

    static QString trash() { return Folders::applicationSupport() + QStringLiteral("/Trash"); }

    // Every call gives a new id, so two records of one movie share nothing but the file's address
    // and the fixed context. The context says 640 × 360 whatever the movie's real size is, which
    // the test of sizes and scales relies on.
    Capture recording(const QString& path) const
    {
        Capture capture;
        capture.id = QUuid::createUuid();
        capture.kind = Capture::Kind::recording;
        capture.fileURL = QUrl::fromLocalFile(path);
        capture.createdAt = QDateTime::currentDateTime();
        capture.context.pixelWidth = 640;
        capture.context.pixelHeight = 360;
        capture.context.windowTitle = QStringLiteral("Fixture");
        return capture;
    }

    // Gives the window's parts once the movie's length is known, or null if the controller has no
    // window for the path. The result of the wait is not passed on: after 10 s without a length
    // the caller still gets the video, and its own checks have to notice.
    std::shared_ptr<VideoWindowController::OpenVideo> openMovie(const QString& path)
    {
        m_controller->show(recording(path));
        std::shared_ptr<VideoWindowController::OpenVideo> video = m_controller->openVideoFor(QUrl::fromLocalFile(path));
        if (video)
            test::waitUntil([&] { return !video->model->durationText().isEmpty(); }, 10s);
        return video;
    }

    // Drags the timeline's start handle to `start` and its end handle to
    // `end`, as the mouse does; gives the times the handles settled on.
    static std::pair<double, double> dragHandles(TrimTimeline& timeline, double start, double end)
    {
        const int y = timeline.height() / 2;
        // The handles lie outside the kept range, the start handle to the left of its time and the
        // end handle to the right. Half a handle's width is therefore taken off or added, so that
        // the mouse presses the middle of a handle and the edge, not the middle, arrives at the
        // wanted time.
        const int half = TrimTimeline::handleWidth / 2;
        // The mouse goes to its goal by way of the halfway point, so the timeline sees a movement
        // under the pressed button and not just a jump. Positions are rounded to whole pixels,
        // which is why callers get back the times the handles settled on and should compare with
        // those.
        auto drag = [&](double from, double to) {
            QTest::mousePress(&timeline, Qt::LeftButton, {}, QPoint(int(std::lround(from)), y));
            QTest::mouseMove(&timeline, QPoint(int(std::lround((from + to) / 2)), y));
            QTest::mouseMove(&timeline, QPoint(int(std::lround(to)), y));
            QTest::mouseRelease(&timeline, Qt::LeftButton, {}, QPoint(int(std::lround(to)), y));
        };
        // The handles are expected at the two ends of the movie, where they stand when trimming
        // begins. The end handle is dragged last, and the trim test depends on it when it looks
        // for the end's picture in the player.
        drag(timeline.xForTime(0) - half, timeline.xForTime(start) - half);
        drag(timeline.xForTime(timeline.duration()) + half, timeline.xForTime(end) + half);
        return {timeline.start(), timeline.end()};
    }

    static QImage windowPicture(const VideoWindowController::OpenVideo& video)
    {
        return video.window->grab().toImage();
    }

    QString m_folder;
    QUrl m_base;
    FakeFileManager m_fileManager;
    // Declared before the lists and hooks its callbacks use, so it must be reset in TearDown and
    // not left to the destructor.
    std::unique_ptr<VideoWindowController> m_controller;
    std::vector<Capture> m_history;
    std::vector<QUrl> m_reindexed;
    // Empty unless a test sets them. They run within the controller's own call to move a file,
    // between writing the kept part and putting it in place.
    std::function<void()> m_beforeTrash;
    std::function<void()> m_afterTrash;
    int m_beeps = 0;
};

// Follows one window from opening to closing, with a second movie open beside it. Windows are told
// apart by the movie's address: the record shown the second time has a new id and still leads to
// the same window.
TEST_F(VideoWindowX11, OpensOneWindowPerMovieRaisesItAndPlays)
{
    const QString movie = m_folder + QStringLiteral("/Demo.mp4");
    test::writeTestMovie(movie, QSize(640, 360), 3.0, 30, true);
    const auto video = openMovie(movie);
    ASSERT_TRUE(video);
    // Counted before the window is used, so that a second window for the same movie would be
    // noticed here and not as an odd result further down.
    ASSERT_EQ(m_controller->open().size(), 1u);
    QWidget& window = *video->window;
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    EXPECT_EQ(window.size(), QSize(900, 600));
    EXPECT_EQ(window.minimumSize(), QSize(560, 360));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Demo"));
    EXPECT_EQ(video->model->title(), QStringLiteral("Demo"));
    EXPECT_EQ(video->model->durationText(), QStringLiteral("0:03"));
    EXPECT_EQ(video->bar->durationLabel()->text(), QStringLiteral("0:03"));
    EXPECT_TRUE(video->bar->youTubeButton()->isHidden());
    ASSERT_TRUE(test::waitUntil([&] { return !video->playerView->playback().currentFrame().isNull(); }))
        << "no first picture";
    test::saveArtifact(windowPicture(*video), QStringLiteral("video-window-idle"));

    // It plays: the clock and the pictures move on.
    video->playerView->playButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return video->playerView->playback().currentFrameTime() > 0.5; }));
    // Half a second into a 3 s movie there are about 2.5 s left, so playback cannot have stopped
    // by reaching the end when this is checked.
    EXPECT_TRUE(video->playerView->playback().isPlaying());

    // Opening it again raises the same window; another movie gets its own.
    m_controller->show(recording(movie));
    EXPECT_EQ(m_controller->open().size(), 1u);
    EXPECT_EQ(m_controller->openVideoFor(QUrl::fromLocalFile(movie)), video);
    const QString other = m_folder + QStringLiteral("/Other.mp4");
    test::writeTestMovie(other, QSize(320, 240), 1.0, 30);
    m_controller->show(recording(other));
    EXPECT_EQ(m_controller->open().size(), 2u);

    // Closing pauses and forgets the window; opening again makes a new one.
    window.close();
    // The controller has let go of the window by now. `video` still shares ownership, which keeps
    // the player alive to be asked, and it also keeps its address taken, so the later comparison
    // with `again` cannot match by reuse of memory.
    EXPECT_FALSE(video->playerView->playback().isPlaying());
    EXPECT_FALSE(m_controller->openVideoFor(QUrl::fromLocalFile(movie)));
    EXPECT_EQ(m_controller->open().size(), 1u);
    m_controller->show(recording(movie));
    const auto again = m_controller->openVideoFor(QUrl::fromLocalFile(movie));
    ASSERT_TRUE(again);
    EXPECT_NE(again, video);
}

// Ctrl+W closes the window, as it closes the app's other windows, and the
// window is forgotten as any closed one is.
TEST_F(VideoWindowX11, CtrlWClosesTheWindow)
{
    const QString movie = m_folder + QStringLiteral("/Demo.mp4");
    test::writeTestMovie(movie, QSize(320, 240), 1.0, 30);
    const auto video = openMovie(movie);
    ASSERT_TRUE(video);
    QWidget& window = *video->window;
    // The key goes through the X server to whichever window has the keyboard, not to a widget
    // chosen by the test. Sent before the window is active, it would end up elsewhere.
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }, 10s)) << "the window never took the keyboard";
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return !window.isVisible(); }, 10s)) << "the window stayed open";
    EXPECT_FALSE(m_controller->openVideoFor(QUrl::fromLocalFile(movie)));
}

// One run of the trim test. The name ends up in the test's name and in the artifacts' names, so it
// must be made of letters, digits and underscores, as GoogleTest demands, and differ between runs.
struct Codec {
    const char* name;
    bool hevc;
};

// A class of its own, so that just the trim test is repeated for each codec and the fixture's
// other tests run once.
class VideoWindowTrimX11 : public VideoWindowX11, public testing::WithParamInterface<Codec> {};

// Goes the whole way through the window: trim mode, both handles, the Trim button, and then
// everything a finished trim must have changed. That is the movie under its old path, the old file
// in the Trash, the telemetry with its own copy of the movie, the reindexing and the length shown.
TEST_P(VideoWindowTrimX11, TrimThroughTheHandlesKeepsThePathAndTrashesTheOld)
{
    const Codec codec = GetParam();
    const QString movie = m_folder + QStringLiteral("/Demo.mp4");
    test::writeTestMovie(movie, QSize(640, 360), 3.0, 30, true, codec.hevc);
    const QUrl url = QUrl::fromLocalFile(movie);
    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(320, 180);
    // Chosen to lie on both sides of the range 1.0 s to 2.5 s. Of the clicks just the one at 1.5 s
    // stays, moving to about 0.5 s; of the pointer samples just the one at 2.0 s stays, moving to
    // about 1.0 s.
    telemetry.clicks = {{0.5, 0.1, 0.1}, {1.5, 0.2, 0.2}, {2.9, 0.3, 0.3}};
    telemetry.pointerSamples = {{0.2, 0.1, 0.1}, {2.0, 0.5, 0.5}};
    telemetry.write(url, m_base);
    const QString folder = RecordingTelemetry::folder(url, m_base).toLocalFile();
    // A second copy of the movie beside the telemetry, which the trim has to cut to the same
    // range. The name is joined on without a separator, so the telemetry folder's path has to end
    // in a slash.
    ASSERT_TRUE(QFile::copy(movie, folder + QStringLiteral("original.mp4")));

    const auto video = openMovie(movie);
    ASSERT_TRUE(video);
    video->bar->trimButton()->click();
    ASSERT_TRUE(video->model->isTrimming());
    EXPECT_EQ(video->model->message(), QStringLiteral("Drag the yellow handles, then click Trim."));
    EXPECT_FALSE(video->bar->gifButton()->isEnabled());
    TrimTimeline& timeline = *video->playerView->timeline();
    // Dragging needs the final layout, since a later resize would move the handles away from the
    // computed positions. The width also bounds the rounding: 3 s over 300 pixels is about 0.01 s
    // a pixel, within the 0.02 s allowed below.
    ASSERT_TRUE(test::waitUntil([&] { return timeline.isVisible() && timeline.width() > 300; }));
    const auto [start, end] = dragHandles(timeline, 1.0, 2.5);
    EXPECT_NEAR(start, 1.0, 0.02);
    EXPECT_NEAR(end, 2.5, 0.02);
    // The player followed the handle last dragged.
    EXPECT_TRUE(test::waitUntil([&] {
        // At 30 frames a second a frame lasts 0.033 s, so 0.05 s accepts the frame at the handle
        // or its neighbour, and no picture from the other handle.
        return std::abs(video->playerView->playback().currentFrameTime() - end) < 0.05;
    })) << video->playerView->playback().currentFrameTime();
    test::processEventsFor(500ms); // the timeline's pictures
    test::saveArtifact(windowPicture(*video), QStringLiteral("video-window-trimming-%1").arg(codec.name));

    video->playerView->trimButton()->click();
    // Trim mode ends within the click itself, while the work goes on in the background and is
    // waited for below.
    EXPECT_FALSE(video->model->isTrimming());
    QImage busy;
    // Takes the picture at the first look that finds the model busy and is done at the first later
    // look that finds it idle. Waiting for idle alone could succeed before the work had begun;
    // here a trim never seen busy fails after 60 s.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (video->model->isBusy() && busy.isNull())
                busy = windowPicture(*video);
            return !busy.isNull() && !video->model->isBusy();
        },
        60s));
    test::saveArtifact(busy, QStringLiteral("video-window-busy-%1").arg(codec.name));
    EXPECT_EQ(video->model->message(), QStringLiteral("Trimmed to 0:01. The original is in the Trash."));

    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(movie);
    ASSERT_TRUE(probe && probe->first(QStringLiteral("video")));
    // A cut falls on whole frames, so the length may differ from the handles' range by one frame,
    // 1/30 s, plus a millisecond for the container's rounding.
    EXPECT_NEAR(probe->first(QStringLiteral("video"))->duration, end - start, 1.0 / 30 + 1e-3);
    EXPECT_EQ(probe->first(QStringLiteral("video"))->codec,
              codec.hevc ? QStringLiteral("hevc") : QStringLiteral("h264"));
    EXPECT_EQ(probe->count(QStringLiteral("audio")), 1);
    // The Trash keeps the file and a note about it in two folders, and both are needed for a file
    // manager to put it back. The length of about 3 s then shows that the uncut movie is the one
    // that went there.
    EXPECT_TRUE(QFile::exists(trash() + QStringLiteral("/files/Demo.mp4")));
    EXPECT_TRUE(QFile::exists(trash() + QStringLiteral("/info/Demo.mp4.trashinfo")));
    const std::optional<test::MovieProbe> old = test::MovieProbe::of(trash() + QStringLiteral("/files/Demo.mp4"));
    ASSERT_TRUE(old);
    EXPECT_NEAR(old->duration, 3.0, 0.1);

    const std::optional<RecordingTelemetry> cut = RecordingTelemetry::read(url, m_base);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->clicks.size(), 1u);
    // Times are compared with where the handle really settled. With a start of 1.004 s the click
    // at 1.5 s has to read 0.496 s, far from 0.5 s at this tolerance.
    EXPECT_NEAR(cut->clicks[0].time, 1.5 - start, 1e-9);
    ASSERT_EQ(cut->pointerSamples.size(), 1u);
    EXPECT_NEAR(cut->pointerSamples[0].time, 2.0 - start, 1e-9);
    const std::optional<test::MovieProbe> original = test::MovieProbe::of(folder + QStringLiteral("original.mp4"));
    ASSERT_TRUE(original);
    EXPECT_NEAR(original->duration, end - start, 0.05);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*trimmed*")}, QDir::Files).isEmpty());
    // Hidden files are listed too, because the kept part is written under a hidden name beside the
    // movie, as the failing trim below shows, and a leftover would go unseen otherwise.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Demo.mp4")});
    EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty()) << "a finished trim left notes";
    EXPECT_EQ(m_reindexed, std::vector<QUrl>{url});
    // The shown length must come from the file as written and not from the handles, so it is
    // compared with the probed length.
    EXPECT_EQ(video->model->durationText(), VideoWindowController::durationText(probe->duration));
    EXPECT_TRUE(video->playerView->hasMovie());
}

// Names the runs by codec, so a failure reads .../h264 or .../hevc and not .../0 or .../1, and one
// codec can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoWindowTrimX11, testing::Values(Codec{"h264", false}, Codec{"hevc", true}),
                         [](const testing::TestParamInfo<Codec>& info) { return std::string(info.param.name); });

// Breaks the same trim at two points, before and after the old file leaves its folder. Either way
// the movie must be the same byte for byte, the telemetry uncut and the player loaded again, with
// nothing reindexed.
TEST_F(VideoWindowX11, AFailedTrimLeavesTheOriginalInPlace)
{
    const QString movie = m_folder + QStringLiteral("/Demo.mp4");
    test::writeTestMovie(movie, QSize(320, 240), 3.0, 30, true);
    const QUrl url = QUrl::fromLocalFile(movie);
    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(320, 240);
    telemetry.clicks = {{0.5, 0.1, 0.1}, {2.0, 0.2, 0.2}};
    telemetry.write(url, m_base);
    const QByteArray before = [&] {
        QFile file(movie);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const auto video = openMovie(movie);
    ASSERT_TRUE(video);

    // Calls the controller directly with the range, without handles or buttons. It waits for a
    // message as well as for idle, since the model may not be busy yet when the call returns. An
    // old message would satisfy this at once, so it has to be cleared between two trims.
    auto trimAndWait = [&] {
        m_controller->finishTrim(video, true, 1.0, 2.5);
        return test::waitUntil([&] { return !video->model->isBusy() && video->model->message(); }, 60s);
    };
    // An unreadable or missing file counts as changed, so a movie that vanished cannot pass as an
    // equal, empty one.
    auto unchanged = [&] {
        QFile file(movie);
        return file.open(QIODevice::ReadOnly) && file.readAll() == before;
    };

    // The folder refuses changes once the kept part is written: the old
    // file cannot go to the Trash and stays where it was.
    m_beforeTrash = [this] { ASSERT_TRUE(test::makeUnwritable(m_folder)); };
    ASSERT_TRUE(trimAndWait());
    // Has to happen before the second trim, which must get as far as writing its kept part into
    // this folder again.
    test::makeWritable(m_folder);
    EXPECT_TRUE(video->model->message()->startsWith(QStringLiteral("Trimming failed: ")))
        << video->model->message()->toStdString();
    EXPECT_TRUE(unchanged());
    EXPECT_TRUE(video->playerView->hasMovie());
    EXPECT_EQ(RecordingTelemetry::read(url, m_base), telemetry) << "the telemetry was cut without a trim";

    // The old file went to the Trash but the new one cannot take its name:
    // the old one comes back from the Trash.
    video->model->setMessage(std::nullopt);
    m_beforeTrash = {};
    // Deletes the finished part, hidden as .Demo.mp4 with a further ending, right after the old
    // file has gone to the Trash. Nothing is then left to take the name Demo.mp4, so the last step
    // of the swap fails.
    m_afterTrash = [this] {
        for (const QString& partial :
             QDir(m_folder).entryList({QStringLiteral(".Demo.mp4.*")}, QDir::Files | QDir::Hidden))
            QFile::remove(m_folder + QLatin1Char('/') + partial);
    };
    ASSERT_TRUE(trimAndWait());
    EXPECT_TRUE(video->model->message()->startsWith(QStringLiteral("Trimming failed: ")))
        << video->model->message()->toStdString();
    EXPECT_TRUE(unchanged());
    // Both the file and its note must be gone, which shows that the old movie was moved back and
    // that the Trash does not list a file it no longer has.
    EXPECT_FALSE(QFile::exists(trash() + QStringLiteral("/files/Demo.mp4")));
    EXPECT_FALSE(QFile::exists(trash() + QStringLiteral("/info/Demo.mp4.trashinfo")));
    EXPECT_EQ(RecordingTelemetry::read(url, m_base), telemetry);
    EXPECT_TRUE(m_reindexed.empty());
    EXPECT_TRUE(video->playerView->hasMovie());
    EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty()) << "a failed trim left notes";
}

// Runs the window's actions one after another on a single movie, each saving beside it. The
// history is not cleared in between, so its count grows from two after the GIFs to four after the
// exports.
TEST_F(VideoWindowX11, GifExportGuideAndShowInFolder)
{
    const QString movie = m_folder + QStringLiteral("/Demo.mp4");
    writeButtonMovie(movie);
    const QUrl url = QUrl::fromLocalFile(movie);
    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(320, 180);
    // One click on the drawn button at the moment it is tinted and one on the plain area, which
    // gives the guide two steps, one of them with a word to name.
    telemetry.clicks = {{1.0, 0.5, 0.5}, {2.0, 0.25, 0.25}};
    telemetry.write(url, m_base);
    const auto video = openMovie(movie);
    ASSERT_TRUE(video);
    // Passes at once if the model is idle, so it is of use just after a call that marks the model
    // busy before returning. The checks of the message that follow would catch an action that had
    // not started.
    auto waitIdle = [&] { return test::waitUntil([&] { return !video->model->isBusy(); }, 120s); };

    // Save as GIF twice.
    video->bar->gifButton()->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(video->model->message(), QStringLiteral("Saved Demo.gif"));
    video->bar->gifButton()->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(video->model->message(), QStringLiteral("Saved Demo 2.gif"));
    EXPECT_TRUE(QFile::exists(m_folder + QStringLiteral("/Demo.gif")));
    EXPECT_TRUE(QFile::exists(m_folder + QStringLiteral("/Demo 2.gif")));
    ASSERT_EQ(m_history.size(), 2u);
    // The records of the new files are recordings like their source and carry its window title
    // over, although the files themselves are GIFs.
    for (const Capture& record : m_history) {
        EXPECT_EQ(record.kind, Capture::Kind::recording);
        EXPECT_EQ(record.context.windowTitle, QStringLiteral("Fixture"));
    }

    // Export twice, framed on the backdrop.
    video->bar->openExportPopover();
    ASSERT_TRUE(test::waitUntil([&] { return video->bar->exportPopover()->isVisible(); }));
    video->bar->confirmExport();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(video->model->message(), QStringLiteral("Exported Demo (edited).mp4"));
    video->bar->confirmExport();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(video->model->message(), QStringLiteral("Exported Demo (edited) 2.mp4"));
    // The margins add 2 × 48 × 2 = 192 pixels in each direction, giving 832 × 552. The width for
    // 16:9 is 552 × 16 / 9 = 981.33, which comes out as 982.
    for (const QString& name : {QStringLiteral("Demo (edited).mp4"), QStringLiteral("Demo (edited) 2.mp4")}) {
        const std::optional<test::MovieProbe> probe = test::MovieProbe::of(m_folder + QLatin1Char('/') + name);
        ASSERT_TRUE(probe && probe->first(QStringLiteral("video"))) << name.toStdString();
        // 640 × 360 at 2 pixels a point with 48 points each side, widened
        // to 16:9: 832 × 552 → 982 × 552.
        EXPECT_EQ(probe->first(QStringLiteral("video"))->size, QSize(982, 552)) << name.toStdString();
        // Read under the exported file's own address. The source's telemetry has two clicks, so
        // finding none here shows that it was not simply copied.
        const std::optional<RecordingTelemetry> written =
            RecordingTelemetry::read(QUrl::fromLocalFile(m_folder + QLatin1Char('/') + name), m_base);
        ASSERT_TRUE(written);
        EXPECT_TRUE(written->clicks.empty());
        EXPECT_FALSE(written->pointerRecordedSeparately);
    }
    EXPECT_EQ(m_history.size(), 4u);

    // Make Guide: the save dialog offers "Demo guide.md" beside the movie.
    video->bar->guideButton()->click();
    // The controller hands out no pointer to its dialog, so it is looked for among the
    // application's top-level widgets. Hidden ones are passed over, since a dialog that is not on
    // screen is not the one a user would answer.
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                    dialog = found;
            return dialog != nullptr;
        },
        5s));
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(m_folder).absolutePath());
    EXPECT_TRUE(dialog->windowModality() == Qt::WindowModal);
    const QString guide = m_folder + QStringLiteral("/Demo guide.md");
    dialog->selectFile(guide);
    // accept() is protected in QFileDialog and public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs and takes the selected name.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(test::waitUntil([&] { return video->model->message() == QStringLiteral("Wrote Demo guide.md"); }, 120s))
        << video->model->message().value_or(QString()).toStdString();
    // The message may be set while the model is still busy, so the end of the work is waited for
    // separately before the file is read.
    ASSERT_TRUE(waitIdle());
    QFile markdown(guide);
    ASSERT_TRUE(markdown.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(markdown.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("# Demo\n\n2 steps, from a Stillwick recording.\n")))
        << text.toStdString();
    // The telemetry written above holds nothing but an area, times and positions. The word Save
    // can therefore come just from the button drawn in the movie.
    EXPECT_TRUE(text.contains(QStringLiteral("## 1. Click Save\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("![Step 1](<Demo guide steps/step-01.png>)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("_At 0:01_")));
    EXPECT_TRUE(text.contains(QStringLiteral("_At 0:02_")));
    for (const QString& step : {QStringLiteral("step-01.png"), QStringLiteral("step-02.png")}) {
        const QImage picture(m_folder + QStringLiteral("/Demo guide steps/") + step);
        EXPECT_EQ(picture.size(), QSize(640, 360)) << step.toStdString();
    }

    // Show in Folder reaches the file manager with the movie's address.
    m_fileManager.shown.clear();
    video->bar->showInFolderButton()->click();
    // The request travels over the session bus to the object registered in SetUp, so it arrives
    // some time after the click and needs the event loop to run.
    ASSERT_TRUE(test::waitUntil([&] { return !m_fileManager.shown.isEmpty(); }));
    EXPECT_EQ(m_fileManager.shown.last(), url.toString(QUrl::FullyEncoded));
}

// A broken file still gets a window, so the user sees why nothing works. Actions that need the
// movie are disabled, while Show in Folder stays available because it needs no more than the path.
TEST_F(VideoWindowX11, AMovieThatCannotBePlayedSaysSoAndOffersNothingThatNeedsIt)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("This is not a movie.\n")},
        {"noise", QByteArray(64 * 1024, '\x5A')},
    };
    for (const Case& c : cases) {
        const QString movie = m_folder + QStringLiteral("/Broken %1.mp4").arg(QLatin1String(c.name));
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // Shown directly and not through openMovie, which would wait for a length that a broken
        // file need not ever get.
        m_controller->show(recording(movie));
        const auto video = m_controller->openVideoFor(QUrl::fromLocalFile(movie));
        ASSERT_TRUE(video) << c.name;
        ASSERT_TRUE(test::waitUntil([&] { return video->window->isVisible(); })) << c.name;
        EXPECT_EQ(video->model->message(), QStringLiteral("This video can't be played.")) << c.name;
        EXPECT_FALSE(video->bar->statusLabel()->isHidden()) << c.name;
        for (QToolButton* button : {video->bar->trimButton(), video->bar->exportButton(), video->bar->gifButton(),
                                    video->bar->youTubeButton(), video->bar->guideButton()})
            EXPECT_FALSE(button->isEnabled()) << c.name << ": " << button->text().toStdString();
        EXPECT_TRUE(video->bar->showInFolderButton()->isEnabled()) << c.name;
        EXPECT_FALSE(video->playerView->playButton()->isEnabled()) << c.name;
        // Nor does the key start trimming.
        QTest::keyClick(video->window.get(), Qt::Key_T, Qt::ControlModifier);
        EXPECT_FALSE(video->model->isTrimming()) << c.name;
        // `c` refers to the array's element itself, so the addresses can be compared. One picture
        // is enough, as the three cases look for the same message.
        if (&c == &cases[1])
            test::saveArtifact(windowPicture(*video), QStringLiteral("video-window-unplayable"));
        video->window->close();
    }
    EXPECT_EQ(m_beeps, 0);
    EXPECT_TRUE(m_history.empty());
}

// Saves a GIF from each kind of record and checks the size and scale given to the new one. The
// movie is 320 × 240 each time, so a 640 or a 360 can come just from the capture's own context.
TEST_F(VideoWindowX11, RecordsMadeFromAMovieOpenedAsAFileTakeItsSizeAndScale)
{
    struct Case {
        const char* name;
        // A record of its own capture, else one made for a file opened by
        // its path.
        bool captured;
        // The recorded area in points, when the recording's telemetry is
        // there.
        std::optional<QSizeF> area;
        qint64 width;
        qint64 height;
        double scale;
    };
    // With an area of 160 × 120 points, 320 pixels give a scale of 320 / 160 = 2. Without
    // telemetry the scale is 1, although the context handed in says 2. A capture's own record
    // keeps its 640 × 360 and 1.5, although file and telemetry would give 320 × 240 and 2.
    const Case cases[] = {
        {"opened as a file, with its telemetry", false, QSizeF(160, 120), 320, 240, 2.0},
        {"opened as a file, without telemetry", false, std::nullopt, 320, 240, 1.0},
        {"its own capture's record", true, QSizeF(160, 120), 640, 360, 1.5},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Telemetry is found by the movie's address, so each case needs a name of its own; under a
        // shared one, the second case would read what the first had written.
        const QString movie = m_folder + QStringLiteral("/Clip %1.mp4").arg(++n);
        test::writeTestMovie(movie, QSize(320, 240), 1.0, 30);
        const QUrl url = QUrl::fromLocalFile(movie);
        if (c.area) {
            RecordingTelemetry telemetry;
            telemetry.areaSize = *c.area;
            telemetry.write(url, m_base);
        }
        Capture capture = recording(movie);
        if (c.captured) {
            capture.context.scaleFactor = 1.5;
        } else {
            // As a file handed to the app comes.
            capture.context = CaptureContext();
            capture.context.scaleFactor = 2.0;
        }
        m_controller->show(capture);
        const auto video = m_controller->openVideoFor(url);
        ASSERT_TRUE(video) << c.name;
        m_history.clear();
        video->bar->gifButton()->click();
        // The record is waited for as well as idle, since the checks below read the first entry of
        // the history and an empty list has none.
        ASSERT_TRUE(test::waitUntil([&] { return !video->model->isBusy() && !m_history.empty(); }, 60s))
            << c.name << ": " << video->model->message().value_or(QString()).toStdString();
        const CaptureContext& made = m_history.front().context;
        EXPECT_EQ(made.pixelWidth, c.width) << c.name;
        EXPECT_EQ(made.pixelHeight, c.height) << c.name;
        EXPECT_DOUBLE_EQ(made.scaleFactor, c.scale) << c.name;
        EXPECT_EQ(made.windowTitle, capture.context.windowTitle) << c.name;
        video->window->close();
    }
}

// The length appears in the bar and twice in the player, and all must round alike. 5.6 s reads
// 0:06 and 2.4 s reads 0:02, so cutting off the fraction fails the first case and rounding up
// fails the second.
TEST_F(VideoWindowX11, ThePlayerAndTheBarShowOneLength)
{
    struct Case {
        double seconds;
        const char* length;
    };
    const Case cases[] = {{5.6, "0:06"}, {2.4, "0:02"}};
    for (const Case& c : cases) {
        const QString movie = m_folder + QStringLiteral("/Length %1.mp4").arg(c.seconds);
        test::writeTestMovie(movie, QSize(160, 120), c.seconds, 30);
        const auto video = openMovie(movie);
        ASSERT_TRUE(video) << c.seconds;
        const QString length = QString::fromUtf8(c.length);
        EXPECT_EQ(video->bar->durationLabel()->text(), length) << c.seconds;
        EXPECT_EQ(video->playerView->timeLabel()->text(), QStringLiteral("0:00 / ") + length) << c.seconds;
        // Played to its end, the clock reads the length too.
        media::MoviePlayback& playback = video->playerView->playback();
        // Starts 0.2 s before the end to spare playing the whole movie. The clock then has to read
        // 0:06 / 0:06 for 5.6 s, so the position must be rounded in the same way as the length.
        playback.seek(playback.duration() - 0.2);
        playback.play();
        EXPECT_TRUE(test::waitUntil(
            [&] { return video->playerView->timeLabel()->text() == length + QStringLiteral(" / ") + length; }, 30s))
            << c.seconds << ": " << video->playerView->timeLabel()->text().toStdString();
        video->window->close();
    }
}

TEST_F(VideoWindowX11, BothPopoversOpenOverTheBar)
{
    const QString movie = m_folder + QStringLiteral("/Demo.mp4");
    test::writeTestMovie(movie, QSize(640, 360), 2.0, 30);
    const auto video = openMovie(movie);
    ASSERT_TRUE(video);
    ASSERT_TRUE(test::waitUntil([&] { return !video->playerView->playback().currentFrame().isNull(); }));
    QImage window = windowPicture(*video);
    video->bar->openExportPopover();
    BarPopover* exporting = video->bar->exportPopover();
    ASSERT_TRUE(test::waitUntil([&] { return exporting->isVisible(); }));
    // A popover is a window of its own and is missing from a picture of the main window. Its
    // picture and place are taken while it is open, and it is hidden before the next one opens.
    const QImage exportPicture = exporting->grab().toImage();
    const QPoint exportAt = video->window->mapFromGlobal(exporting->pos());
    exporting->hide();
    video->bar->openYouTubePopover();
    BarPopover* uploading = video->bar->youTubePopover();
    ASSERT_TRUE(test::waitUntil([&] { return uploading->isVisible(); }));
    const QImage uploadPicture = uploading->grab().toImage();
    uploading->hide();

    // Both on one picture: the window, the export card where it opened
    // under its button, the upload card beside it.
    QImage composed(window.width() + uploadPicture.width() + 40,
                    std::max(window.height(), exportAt.y() + exportPicture.height()) + 20, QImage::Format_RGB32);
    composed.fill(QColor(0x60, 0x60, 0x66));
    QPainter painter(&composed);
    painter.drawImage(0, 0, window);
    // Keeps the card inside the window's width in the picture even if it opened partly outside.
    // The card must not be wider than the window, as std::clamp needs its lower bound to be no
    // greater than its upper one.
    painter.drawImage(std::clamp(exportAt.x(), 0, window.width() - exportPicture.width()),
                      std::min(exportAt.y(), composed.height() - exportPicture.height()), exportPicture);
    painter.drawImage(window.width() + 20, window.height() - uploadPicture.height() - 60, uploadPicture);
    painter.end();
    test::saveArtifact(composed, QStringLiteral("video-window-popovers"));
    EXPECT_EQ(video->bar->youTubeChoices().title, QStringLiteral("Demo"));
}

} // namespace

namespace {

// Checks refusals that come at once and failures that come from the work itself. In each case the
// reason must show in the bar, and the folder, the history and the working panel must be as
// before.
TEST_F(VideoWindowX11, FailedActionsSayWhyInTheBarAndLeaveNothingBehind)
{
    const QString movie = m_folder + QStringLiteral("/Demo.mp4");
    test::writeTestMovie(movie, QSize(320, 240), 1.0, 30);
    const auto video = openMovie(movie);
    ASSERT_TRUE(video);
    auto waitIdle = [&] { return test::waitUntil([&] { return !video->model->isBusy(); }, 60s); };

    // No telemetry: no guide, and no save dialog either.
    video->bar->guideButton()->click();
    EXPECT_EQ(video->model->message(),
              QStringLiteral("This recording has no click information, so there are no steps."));
    EXPECT_FALSE(video->model->isBusy());

    // A folder that takes no new files: both actions fail in their words and
    // nothing appears under the names they would have written.
    ASSERT_TRUE(test::makeUnwritable(m_folder));
    video->bar->gifButton()->click();
    ASSERT_TRUE(waitIdle());
    // Just the beginning is compared, since the rest gives the reason in the words of whatever
    // failed.
    EXPECT_TRUE(video->model->message()->startsWith(QStringLiteral("Couldn't make a GIF: ")))
        << video->model->message()->toStdString();
    video->bar->confirmExport();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(video->model->message()->startsWith(QStringLiteral("Export failed: ")))
        << video->model->message()->toStdString();
    test::makeWritable(m_folder);
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Demo.mp4")});
    EXPECT_TRUE(m_history.empty());
    // The toast controller is shared by the whole process, so a panel left up would still be there
    // in the tests that follow.
    EXPECT_FALSE(ToastController::shared().workingPanel());
}

// Two windows save under the same name at once (Same.mp4 and Same.mov): the
// name is taken as each file is put in place, so both files stay and each
// window names its own.
TEST_F(VideoWindowX11, SavesUnderOneNameAtOnceKeepBothFiles)
{
    // Both names lose their ending when an output name is made from them, so both windows ask for
    // Same.gif and then for Same (edited).mp4.
    const QStringList movies = {QStringLiteral("Same.mp4"), QStringLiteral("Same.mov")};
    std::vector<std::shared_ptr<VideoWindowController::OpenVideo>> videos;
    for (const QString& name : movies) {
        test::writeTestMovie(m_folder + QLatin1Char('/') + name, QSize(320, 240), 2.0, 30);
        videos.push_back(openMovie(m_folder + QLatin1Char('/') + name));
        ASSERT_TRUE(videos.back());
    }
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and are given the
        // window to act on.
        void (*start)(VideoWindowController::OpenVideo& video);
        QString said;
        QStringList files;
    };
    const Case cases[] = {
        {"Save as GIF",
         [](VideoWindowController::OpenVideo& video) { video.bar->gifButton()->click(); },
         QStringLiteral("Saved "),
         {QStringLiteral("Same.gif"), QStringLiteral("Same 2.gif")}},
        {"Export",
         [](VideoWindowController::OpenVideo& video) { video.bar->confirmExport(); },
         QStringLiteral("Exported "),
         {QStringLiteral("Same (edited).mp4"), QStringLiteral("Same (edited) 2.mp4")}},
    };
    for (const Case& c : cases) {
        m_history.clear();
        // Both are started before either is waited for, otherwise the second would find the first
        // one's file already there and there would be no contest.
        for (const auto& video : videos)
            c.start(*video);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return std::none_of(videos.begin(), videos.end(), [](const auto& v) { return v->model->isBusy(); });
            },
            120s))
            << c.name;
        QStringList said;
        for (const auto& video : videos)
            said.push_back(video->model->message().value_or(QString()));
        QStringList expected = {c.said + c.files[0], c.said + c.files[1]};
        // Which window gets the plain name and which the 2 depends on the one that finishes first,
        // so the messages are compared in sorted order.
        said.sort();
        expected.sort();
        EXPECT_EQ(said, expected) << c.name;
        for (const QString& file : c.files)
            EXPECT_TRUE(QFile::exists(m_folder + QLatin1Char('/') + file)) << c.name << ": " << file.toStdString();
        ASSERT_EQ(m_history.size(), 2u) << c.name;
        EXPECT_NE(m_history[0].fileURL, m_history[1].fileURL) << c.name;
    }
}

// A GIF, an export and a trim, each stopped by the working panel's Cancel,
// then all three at once as the app stops them when it quits: each says so
// in its bar, and the folder holds the recording as it was and nothing else.
TEST_F(VideoWindowX11, StoppedActionsLeaveTheRecordingAsItWasAndNothingElse)
{
    const QString movie = m_folder + QStringLiteral("/Demo.mp4");
    test::writeTestMovie(movie, QSize(640, 360), 4.0, 30, true);
    auto bytes = [](const QString& file) {
        QFile opened(file);
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
    };
    const QByteArray before = bytes(movie);
    const auto video = openMovie(movie);
    ASSERT_TRUE(video);

    struct Action {
        const char* name;
        std::function<void()> start;
        QString failed;
    };
    VideoWindowController& controller = *m_controller;
    // The order matters: the second half of the test starts the GIF in window 0, the export in
    // window 1 and the trim in window 2, and looks up the expected message here by the window's
    // index.
    const Action actions[] = {
        {"Save as GIF", [&] { video->bar->gifButton()->click(); }, QStringLiteral("Couldn't make a GIF: ")},
        {"Export", [&] { video->bar->confirmExport(); }, QStringLiteral("Export failed: ")},
        {"Trim", [&] { controller.finishTrim(video, true, 1.0, 3.0); }, QStringLiteral("Trimming failed: ")},
    };
    // The folder's listing includes hidden files, so a half-written output counts. The empty place
    // in the Trash shows that a cancelled trim has not left the movie there.
    auto leftAsItWas = [&] {
        EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Demo.mp4")});
        EXPECT_EQ(bytes(movie), before);
        EXPECT_TRUE(m_history.empty());
        EXPECT_FALSE(QFileInfo::exists(trash() + QStringLiteral("/files/Demo.mp4")));
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        action.start();
        // The panel may come up some time after the action starts, and its Cancel is the way to
        // stop the work here, so it has to exist before it can be searched.
        ASSERT_TRUE(test::waitUntil([] { return ToastController::shared().workingPanel() != nullptr; }, 10s));
        QPushButton* cancel = nullptr;
        for (auto* button : ToastController::shared().workingPanel()->findChildren<QPushButton*>()) {
            // isVisibleTo() asks whether the button would show once its window does, so a button
            // hidden on purpose is passed over even while the panel is still appearing.
            if (button->text() == QStringLiteral("Cancel") && button->isVisibleTo(button->window()))
                cancel = button;
        }
        ASSERT_TRUE(cancel) << "the working panel offers no Cancel";
        cancel->click();
        ASSERT_TRUE(test::waitUntil([&] { return !video->model->isBusy(); }, 60s));
        // The whole message is compared, so a cancelled action cannot pass by failing for some
        // other reason.
        EXPECT_EQ(video->model->message(), action.failed + QStringLiteral("The operation was cancelled."));
        EXPECT_FALSE(ToastController::shared().workingPanel());
        leftAsItWas();
    }

    // The app quitting stops every one under way, in windows of their own,
    // and waits until they are over.
    const QStringList others = {QStringLiteral("Other.mp4"), QStringLiteral("Third.mp4")};
    std::vector<std::shared_ptr<VideoWindowController::OpenVideo>> windows = {video};
    for (const QString& name : others) {
        // Copies of the movie that the first half left unchanged, so `before` holds for them too
        // and is compared with Third.mp4 at the end.
        ASSERT_TRUE(QFile::copy(movie, m_folder + QLatin1Char('/') + name));
        windows.push_back(openMovie(m_folder + QLatin1Char('/') + name));
        ASSERT_TRUE(windows.back());
    }
    windows[0]->bar->gifButton()->click();
    windows[1]->bar->confirmExport();
    controller.finishTrim(windows[2], true, 1.0, 3.0);
    // finishTrim may return before the trim is marked busy. Cancelling earlier could miss it, and
    // it would then run on to its end.
    ASSERT_TRUE(test::waitUntil([&] { return windows[2]->model->isBusy(); }, 10s));
    // Returns when the stopped work is over, so the windows are checked right away without another
    // wait. Window 0 last showed the trim's message from the first half, so the GIF's message
    // found there has to be new.
    test::await(controller.cancelRunningWork());
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_FALSE(windows[i]->model->isBusy()) << i;
        EXPECT_EQ(windows[i]->model->message(), actions[i].failed + QStringLiteral("The operation was cancelled."));
    }
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("Demo.mp4"), QStringLiteral("Other.mp4"), QStringLiteral("Third.mp4")}));
    EXPECT_EQ(bytes(m_folder + QStringLiteral("/Third.mp4")), before);
    EXPECT_TRUE(m_history.empty());
}

} // namespace
