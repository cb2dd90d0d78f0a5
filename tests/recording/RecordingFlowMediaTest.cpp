// SPDX-License-Identifier: GPL-3.0-or-later
// Finishing a recording with real movies: the file in the capture folder
// with the movie's own size in its record, the telemetry and the raw movie
// beside it, the GIF in place of the movie, and what each failure leaves.
#include "recording/RecordingFlow.h"

#include "capture/CaptureStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/FakeRecordingServices.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Gives each test a real movie, a capture folder of its own and fake services that keep what the
// flow hands them, so a test runs finish once and then looks at the folders and the services'
// lists.
class RecordingFlowMediaTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_TRUE(m_saved.isValid());
        // The standard defaults are shared by the tests, and some of them choose the GIF format or
        // turn saving to the folder off. Removing the keys brings back the default behaviour for
        // the next one.
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(SettingsKey::saveDirectory, m_saved.path());
        defaults.remove(SettingsKey::saveToFolder);
        defaults.remove(SettingsKey::recordingFormat);
        defaults.remove(SettingsKey::copyToClipboard);
        // The telemetry base is the same for all tests, unlike the two temporary folders, so what
        // an earlier run left there has to go first.
        QDir(RecordingTelemetry::recordingsBase().toLocalFile()).removeRecursively();
        // The session's movie: 1280 × 720, a second long.
        m_movie = QUrl::fromLocalFile(m_temporary.filePath(QStringLiteral("Stillwick-TEST.mp4")));
        test::writeTestMovie(m_movie.toLocalFile(), QSize(1280, 720), 1.0, 30);
        m_telemetry.areaSize = QSizeF(1280, 720);
        m_telemetry.pointerSamples = {{0, 0.2, 0.2}, {0.5, 0.8, 0.6}};
    }

    // Runs the coroutine to its end from an ordinary function. An Error is kept as text instead of
    // being thrown on, so done is set either way and the wait ends; the outcome is then compared
    // with expectFailure.
    void finish(RecordingFlow& flow, std::optional<RecordingTelemetry> telemetry, bool expectFailure = false)
    {
        bool done = false;
        std::optional<QString> failure;
        // The lambda needs a name that lives as long as the coroutine: its captures sit in the
        // lambda object, not in the coroutine's frame, and would dangle after the first suspension
        // if it were a temporary.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                WindowTarget window;
                window.appName = QStringLiteral("Browser");
                window.bundleID = QStringLiteral("org.example.Browser");
                window.title = QStringLiteral("Docs");
                co_await flow.finishRecording(m_movie, telemetry, 7, window, std::nullopt);
            } catch (const Error& error) {
                failure = error.description();
            }
            done = true;
        };
        auto task = run();
        // The wait keeps events running so the flow can go on. The minute is only an upper limit
        // for slow encoding.
        ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(60)));
        EXPECT_EQ(failure.has_value(), expectFailure) << failure.value_or(QString()).toStdString();
    }

    // Hidden files count too, so a leftover under a dot name would show up in the checks.
    QStringList saved() const { return QDir(m_saved.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_temporary;
    QTemporaryDir m_saved;
    QUrl m_movie;
    RecordingTelemetry m_telemetry;
    test::FakeRecordingServices m_services;
};

TEST_F(RecordingFlowMediaTest, TheRecordHasTheMoviesSizeAndItsTelemetrySitsInItsFolder)
{
    // No format is set, so the recording stays a movie.
    RecordingFlow flow(m_services, UserDefaults::standard());
    finish(flow, m_telemetry);
    // Both sizes are asserted because front() on an empty list is undefined.
    ASSERT_EQ(saved().size(), 1);
    ASSERT_EQ(m_services.history.size(), 1u);
    const Capture& record = m_services.history.front();
    EXPECT_EQ(record.kind, Capture::Kind::recording);
    EXPECT_EQ(record.fileURL.toLocalFile(), m_saved.filePath(saved().front()));
    // The movie's size, not the 640-wide thumbnail's.
    EXPECT_EQ(record.context.pixelWidth, 1280);
    EXPECT_EQ(record.context.pixelHeight, 720);
    EXPECT_EQ(record.context.sourceAppName, QStringLiteral("Browser"));
    EXPECT_EQ(record.context.windowTitle, QStringLiteral("Docs"));
    EXPECT_EQ(record.context.scaleFactor, 2.0);
    ASSERT_EQ(m_services.quickAccess.size(), 1u);
    // The thumbnail is half the movie's size in each direction, 1280 × 720 to 640 × 360, so a
    // record filled from it by mistake would fail above.
    EXPECT_EQ(m_services.quickAccess.front().frame, QSize(640, 360));
    EXPECT_EQ(m_services.lastCaptures.size(), 1u);
    EXPECT_EQ(m_services.hiddenWorking, 1);

    const QUrl base = RecordingTelemetry::recordingsBase();
    // Looked up by the file's final place in the capture folder, not by the temporary movie the
    // session wrote.
    EXPECT_EQ(RecordingTelemetry::read(record.fileURL, base), m_telemetry);
    // Without a pointer to draw in, no raw movie beside it.
    EXPECT_FALSE(
        QFile::exists(RecordingTelemetry::folder(record.fileURL, base).toLocalFile() + QStringLiteral("original.mp4")));
    EXPECT_FALSE(QFile::exists(m_movie.toLocalFile()));
    // The file itself on the clipboard.
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clipboard);
    // The clipboard holds the saved file's address, which stays valid after the temporary movie is
    // gone.
    EXPECT_EQ(clipboard->urls(), QList<QUrl>{record.fileURL});
}

TEST_F(RecordingFlowMediaTest, ASmoothedPointerThenAGifKeepTheRawMovieBesideTheGifsTelemetry)
{
    UserDefaults::standard().setString(SettingsKey::recordingFormat, QStringLiteral("gif"));
    QImage arrow(40, 40, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::white);
    // 40 pixels for 10 points, so the image is four times as dense as the size it is drawn at.
    m_services.artwork = TelemetryRecorder::Artwork{ImageAsset::make(arrow), QPointF(0, 0), QSizeF(10, 10)};
    // Marks the pointer as missing from the movie's own frames; together with the artwork it
    // brings in the drawing step.
    m_telemetry.pointerRecordedSeparately = true;
    RecordingFlow flow(m_services, UserDefaults::standard());
    finish(flow, m_telemetry);

    // The order matters: the pointer is drawn first, so that the GIF can be made from frames that
    // already have it.
    EXPECT_EQ(m_services.working,
              (QStringList{QStringLiteral("Finishing your recording: Drawing the smoothed pointer into the video."),
                           QStringLiteral("Finishing your recording: Making the GIF.")}));
    ASSERT_EQ(saved().size(), 1);
    EXPECT_TRUE(saved().front().endsWith(QStringLiteral(".gif")));
    const QUrl gif = QUrl::fromLocalFile(m_saved.filePath(saved().front()));
    // 1280 × 720 is reduced to 960 wide, and the height follows in proportion to 540. The record
    // must carry this size and no longer the movie's.
    EXPECT_EQ(QImageReader(gif.toLocalFile()).size(), QSize(960, 540));
    ASSERT_EQ(m_services.history.size(), 1u);
    EXPECT_EQ(QSize(m_services.history.front().context.pixelWidth, m_services.history.front().context.pixelHeight),
              QSize(960, 540));
    // The folder belongs to the GIF's address, as that is the file the user keeps. Its path ends
    // in a separator, so file names are added directly.
    const QString folder = RecordingTelemetry::folder(gif, RecordingTelemetry::recordingsBase()).toLocalFile();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("telemetry.json")));
    const std::optional<test::MovieProbe> original = test::MovieProbe::of(folder + QStringLiteral("original.mp4"));
    ASSERT_TRUE(original && original->first(QStringLiteral("video")));
    // Still the full size: the raw movie is kept as recorded, not reduced like the GIF.
    EXPECT_EQ(original->first(QStringLiteral("video"))->size, QSize(1280, 720));
    // Nothing is left in the temporary folder: neither the movie nor the
    // smoothed one.
    EXPECT_TRUE(QDir(m_temporary.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(RecordingFlowMediaTest, AFailedGifLeavesTheMovieAndMakesNoRecord)
{
    UserDefaults::standard().setString(SettingsKey::recordingFormat, QStringLiteral("gif"));
    // The co_return is never reached, but it makes the lambda a coroutine. Without it the throw
    // would leave the plain call at once, instead of arriving where the flow awaits the task.
    m_services.exportGIFWith = [](QUrl, QUrl) -> QCoro::Task<void> {
        throw MessageError(QStringLiteral("The disk is full."));
        co_return;
    };
    RecordingFlow flow(m_services, UserDefaults::standard());
    // Here the error must come out of finishRecording, unlike a smoothing failure, which the flow
    // absorbs.
    finish(flow, m_telemetry, true);
    EXPECT_TRUE(saved().isEmpty());
    // The movie is the only copy of the recording at this point, so it has to survive the failed
    // export.
    EXPECT_TRUE(QFile::exists(m_movie.toLocalFile()));
    EXPECT_TRUE(m_services.history.empty());
    EXPECT_TRUE(m_services.lastCaptures.empty());
    // The working message goes away after a failure too, and only once.
    EXPECT_EQ(m_services.hiddenWorking, 1);
}

TEST_F(RecordingFlowMediaTest, ASmoothingFailureKeepsTheMovieWithoutIt)
{
    QImage arrow(8, 8, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::white);
    m_services.artwork = TelemetryRecorder::Artwork{ImageAsset::make(arrow), QPointF(), QSizeF(8, 8)};
    m_services.composeWith = [](QUrl, RecordingTelemetry, QUrl) -> QCoro::Task<void> {
        throw MessageError(QStringLiteral("This video can't be exported."));
        co_return;
    };
    m_telemetry.pointerRecordedSeparately = true;
    RecordingFlow flow(m_services, UserDefaults::standard());
    // No failure is expected: losing the smoothed pointer must not cost the user the recording,
    // which is saved and recorded as usual.
    finish(flow, m_telemetry);
    ASSERT_EQ(saved().size(), 1);
    EXPECT_EQ(m_services.history.size(), 1u);
    const QString folder =
        RecordingTelemetry::folder(m_services.history.front().fileURL, RecordingTelemetry::recordingsBase())
            .toLocalFile();
    // The saved file already is the raw movie, so a second copy beside it would add nothing.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("original.mp4")));
}

TEST_F(RecordingFlowMediaTest, ARecordingInTheUnsavedFolderGetsAThumbnailButNoHistoryEntry)
{
    UserDefaults::standard().setBool(SettingsKey::saveToFolder, false);
    RecordingFlow flow(m_services, UserDefaults::standard());
    // Without telemetry the flow must still finish, so this covers the empty optional as well.
    finish(flow, std::nullopt);
    EXPECT_TRUE(m_services.history.empty());
    ASSERT_EQ(m_services.quickAccess.size(), 1u);
    EXPECT_TRUE(CaptureStore::isUnsaved(m_services.quickAccess.front().capture.fileURL));
    // This file lies outside both temporary folders, which clean up after themselves, so the test
    // removes it by hand.
    QFile::remove(m_services.quickAccess.front().capture.fileURL.toLocalFile());
}

} // namespace
