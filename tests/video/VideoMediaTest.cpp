// SPDX-License-Identifier: GPL-3.0-or-later
// GIF export and composing on real movies written by our own writer:
// frame counts, sizes, the loop and the delays of GIFs, and what the
// composer keeps of a movie; a header that claims endless length, exports
// that are cancelled, the names finished exports take and the modes they
// are created with.
#include "video/GIFExporter.h"
#include "video/VideoComposer.h"

#include "platform/imageio/GifEncoder.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieTrimmer.h"
#include "platform/media/MovieWriter.h"
#include "support/Await.h"
#include "support/FileMode.h"
#include "support/HostileFiles.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"
#include "support/UnwritableFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stillwick;

namespace {

// The defaults are what a test sees when the file can't be opened or decoded: no frames, no delay,
// no loop. A missing GIF thus fails the comparisons that follow instead of needing a check of its
// own.
struct GifFacts {
    int frames = 0;
    QSize size;
    int totalDelay = 0; // hundredths of a second
    bool loopsForever = false;
};

// Reads the file twice: once as raw bytes for the loop block, then picture by picture through
// QImageReader for the size, the count and the delays. It reports no errors itself, so callers
// compare the facts with what they expect.
GifFacts readGif(const QString& path)
{
    GifFacts facts;
    QFile file(path);
    // The loop is told by the application extension: the name, a sub-block of 3 bytes, its id 1,
    // and a 16-bit loop count of 0, which means forever. The length 16 has to be given, as a plain
    // C string would end at the first zero byte. It is 11 letters, 4 bytes and the literal's own
    // closing zero, which matches the block's terminator.
    if (file.open(QIODevice::ReadOnly))
        facts.loopsForever = file.readAll().contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 16));
    QImageReader reader(path);
    facts.size = reader.size();
    while (reader.canRead()) {
        const QImage image = reader.read();
        // A picture that can't be decoded ends the loop, so a broken tail is not counted as a
        // frame and can't keep the loop going.
        if (image.isNull())
            break;
        ++facts.frames;
        // Qt gives milliseconds while GIF stores hundredths of a second, so 70 ms adds 7. The sum
        // stays in whole hundredths, the unit the tests compare.
        facts.totalDelay += reader.nextImageDelay() / 10;
    }
    return facts;
}

// A movie of `seconds` at 30 pictures a second, each of noise: its exports
// are large, and written to disk as they go.
void writeNoisyMovie(const QString& path, QSize size, double seconds)
{
    media::MovieWriter::Settings settings;
    settings.size = size;
    // With 30 ticks a second, picture i starts at tick i and lasts one tick, which is why the loop
    // below can pass its index as the time.
    settings.timeBaseDenominator = 30;
    settings.framesPerSecond = 30;
    media::MovieWriter writer(path, settings);
    // A fixed seed gives the same noise in each run, so the sizes measured from the exports don't
    // change from one run to the next for want of the same input.
    QRandomGenerator random(7);
    QImage picture(size, QImage::Format_RGB32);
    // The fraction is cut off: 4.0 s gives 120 pictures. Each row is filled by itself with one
    // 32-bit value per pixel, so the width in pixels is also the number of values to write.
    for (int i = 0; i < int(seconds * 30); ++i) {
        for (int y = 0; y < size.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(picture.scanLine(y)), size.width());
        writer.writeVideo(picture, i, 1);
    }
    writer.finish();
}

// Each test gets a fresh folder that goes away with the fixture. Several tests list that folder
// and compare the number or names of its files, so an extra file put there by a test has to be
// counted in. A folder that couldn't be made fails in SetUp, and the test body is then not run.
class VideoMediaTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(VideoMediaTest, GifsHaveTheirFrameCountSizeLoopAndExactDelays)
{
    // The expected frames are the seconds times 15: 4.0 gives 60, 0.4 gives 6, 0.2 gives 3. The
    // shortest movie comes to 0.75 of a frame and must still give one. For the tall movie the
    // height is the tighter limit: 3840 / 5000 is 0.768, so 1000 becomes 768. Movies narrower than
    // 960 are not enlarged.
    struct Case {
        const char* name;
        QSize movie;
        double seconds;
        int frames;
        QSize gif;
    };
    const Case cases[] = {
        {"4 s at 30 fps", QSize(640, 360), 4.0, 60, QSize(640, 360)},
        {"a 4K movie is scaled to 960 wide", QSize(3840, 2160), 0.4, 6, QSize(960, 540)},
        {"a tall movie fits 960 × 3840", QSize(1000, 5000), 0.2, 3, QSize(768, 3840)},
        {"a narrow movie keeps its width", QSize(480, 270), 0.4, 6, QSize(480, 270)},
        {"0.05 s still gives one frame", QSize(320, 240), 0.05, 1, QSize(320, 240)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString movie = path(QStringLiteral("movie.mp4"));
        // One frame at 20 fps makes the shortest movie.
        test::writeTestMovie(movie, c.movie, c.seconds, c.seconds < 0.1 ? 20 : 30);
        // The cases share both file names, so from the second one on the export finds an older
        // Demo.gif. The test relies on the default naming replacing it: under another name the
        // facts would be those of the previous case, and the folder would hold three files.
        const QString gif = path(QStringLiteral("Demo.gif"));
        GIFExporter::exportNow(QUrl::fromLocalFile(movie), QUrl::fromLocalFile(gif), 960, 15);
        const GifFacts facts = readGif(gif);
        EXPECT_EQ(facts.frames, c.frames);
        EXPECT_EQ(facts.size, c.gif);
        EXPECT_TRUE(facts.loopsForever);
        // The total may be off by one hundredth, since delays are whole numbers: a single frame
        // should last 6.67 and is stored as 7. For 60 frames the expected total is 400, so an
        // error that grew with each frame would show.
        EXPECT_NEAR(facts.totalDelay, c.frames * 100 / 15.0, 1.0);
        // Only the GIF: no partial file stays beside it.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    // Demo.gif is by now the one of the last case, so the saved picture is the single frame of the
    // 0.05 s movie.
    test::saveArtifact(QImageReader(path(QStringLiteral("Demo.gif"))).read(), QStringLiteral("gif-first-frame"));
}

// At 15 frames a second a frame lasts 6.67 hundredths, which a GIF can't store. Frames ending at
// 6.67, 13.33 and 20 are ended at 7, 14 and 20, hence the delays 7, 7, 6. Sixty frames are twenty
// such groups of 20, or 400. A constant 7 would give 420 and play the GIF too slowly.
TEST(GifDelays, AlternateSoTheTotalStaysExact)
{
    std::vector<int> delays;
    int total = 0;
    for (int i = 0; i < 60; ++i) {
        delays.push_back(GifEncoder::delayCentiseconds(i, 15));
        total += delays.back();
    }
    EXPECT_EQ((std::vector<int>{delays[0], delays[1], delays[2], delays[3], delays[4], delays[5]}),
              (std::vector<int>{7, 7, 6, 7, 7, 6}));
    EXPECT_EQ(total, 400);
    EXPECT_EQ(GifEncoder::delayCentiseconds(0, 10), 10);
    // 0.05 s times 15 is 0.75, so no whole frame fits, yet the count is raised to one. This is the
    // arithmetic behind the shortest movie in the GIF test above; the 60 frames for 4 s are that
    // test's first case.
    const GIFExporter::Plan short_ = GIFExporter::plan(0.05, 15);
    EXPECT_EQ(short_.whole, 0);
    EXPECT_EQ(short_.count, 1);
    EXPECT_EQ(GIFExporter::plan(4.0, 15).count, 60);
}

// A change of a few levels that stays, as a light-grey text appearing on
// white or a faint highlight on a dark page, is in the GIF's later frames.
TEST_F(VideoMediaTest, GifsKeepLowContrastChanges)
{
    struct Case {
        const char* name;
        QColor background;
        QColor change;
        // The channel that changes, and by how much.
        int (*channel)(QRgb);
        // Signed, as the change minus the background in the chosen channel: 243 - 250 is -7, and
        // 52 - 44 is 8. The sign matters, because a change drawn in the wrong direction has to
        // fail as well.
        int difference;
    };
    const Case cases[] = {
        {"light grey on white", QColor(250, 250, 250), QColor(243, 243, 243), qRed, -7},
        {"a faint highlight on a dark page", QColor(40, 44, 52), QColor(48, 52, 60), qGreen, 8},
        {"a slight tint", QColor(200, 200, 200), QColor(200, 200, 193), qBlue, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString movie = path(QStringLiteral("low.mp4"));
        {
            // The writer lives in a block of its own, so it has finished the movie and is gone
            // before the exporter opens the same file.
            media::MovieWriter::Settings settings;
            settings.size = QSize(320, 240);
            media::MovieWriter writer(movie, settings);
            QImage picture(settings.size, QImage::Format_RGB32);
            for (int i = 0; i < 30; ++i) {
                picture.fill(c.background);
                // Half a second in, the change appears and stays.
                if (i >= 15)
                    QPainter(&picture).fillRect(QRect(100, 80, 120, 80), c.change);
                // The unnamed QPainter above is destroyed at the end of its own statement, so
                // painting on the picture has ended before the writer reads it.
                writer.writeVideo(picture, i, 1);
            }
            writer.finish();
        }
        const QString gif = path(QStringLiteral("low.gif"));
        GIFExporter::exportNow(QUrl::fromLocalFile(movie), QUrl::fromLocalFile(gif), 960, 15);
        QImageReader reader(gif);
        QImage last;
        while (reader.canRead()) {
            const QImage image = reader.read();
            if (image.isNull())
                break;
            // Each round overwrites the previous frame, leaving the last one, where the change has
            // been visible for half the movie. The conversion gives plain RGB pixels whatever
            // format the GIF reader returns.
            last = image.convertToFormat(QImage::Format_RGB32);
        }
        ASSERT_FALSE(last.isNull());
        // Averages one channel over an area, to even out the noise of video compression and of the
        // GIF's palette. QRect's bottom and right are the last row and column inside it, so the
        // loops include them: 80 by 40 visits 3200 pixels, the number divided by.
        auto mean = [&](const QRect& area) {
            double sum = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    sum += c.channel(last.pixel(x, y));
            }
            return sum / (area.width() * area.height());
        };
        // Both areas keep clear of the change's edges, where compression blurs. The inner one lies
        // 20 pixels inside the changed rectangle on all sides, and the outer one ends 30 pixels to
        // the left of it.
        const double inside = mean(QRect(120, 100, 80, 40));
        const double outside = mean(QRect(10, 10, 60, 40));
        // The tolerance is well below the change itself: for -7 the result must lie between -9.5
        // and -4.5, so a frame that lost the change, with a difference near 0, fails.
        EXPECT_NEAR(inside - outside, c.difference, 2.5) << "inside " << inside << ", outside " << outside;
    }
}

TEST_F(VideoMediaTest, AFailedGifExportLeavesNothingBehind)
{
    // A missing movie: its reading error, and no file.
    const QString gif = path(QStringLiteral("Missing.gif"));
    EXPECT_THROW(GIFExporter::exportNow(QUrl::fromLocalFile(path(QStringLiteral("none.mp4"))), QUrl::fromLocalFile(gif),
                                        960, 15),
                 media::MediaError);
    EXPECT_FALSE(QFile::exists(gif));

    // This movie can be read, so the second failure can come from the output folder and not from
    // the input.
    const QString movie = path(QStringLiteral("movie.mp4"));
    test::writeTestMovie(movie, QSize(64, 64), 0.5, 30);
    const QString locked = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(test::makeUnwritable(locked));
    // Caught by hand, as both the kind and the text of the failure are checked. Reaching the line
    // after the export means nothing was thrown, which is a failure too.
    try {
        GIFExporter::exportNow(QUrl::fromLocalFile(movie), QUrl::fromLocalFile(locked + QStringLiteral("/Demo.gif")),
                               960, 15);
        ADD_FAILURE() << "no error";
    } catch (const GIFExporter::Failure& failure) {
        EXPECT_EQ(failure.kind(), GIFExporter::Failure::Kind::cannotCreateFile);
        EXPECT_EQ(failure.description(),
                  QStringLiteral("The operation couldn't be completed. (Stillwick.GIFExporter.Failure error 0.)"));
    }
    // The folder gets its permissions back before the fixture removes the whole tree.
    test::makeWritable(locked);
}

TEST_F(VideoMediaTest, TheFirstFrameOfAGifOrAMovie)
{
    const QString movie = path(QStringLiteral("movie.mp4"));
    test::writeTestMovie(movie, QSize(1280, 720), 0.2, 30);
    // The number is a limit on the width: 1280 by 720 is halved to 640 by 360. For the GIF further
    // down the limit of 100 has no effect, and the frame comes at the 960 by 540 it was exported
    // with.
    const std::optional<QImage> frame = GIFExporter::firstFrameNow(QUrl::fromLocalFile(movie), 640);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSize(640, 360));

    // A GIF by its extension in any case, at its stored size.
    const QString gif = path(QStringLiteral("Shot.GIF"));
    GIFExporter::exportNow(QUrl::fromLocalFile(movie), QUrl::fromLocalFile(gif), 960, 15);
    const std::optional<QImage> first = GIFExporter::firstFrameNow(QUrl::fromLocalFile(gif), 100);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(960, 540));

    // A movie that is gone gives no picture instead of an exception, unlike an export from a
    // missing movie, which throws.
    EXPECT_FALSE(GIFExporter::firstFrameNow(QUrl::fromLocalFile(path(QStringLiteral("gone.mp4"))), 640));
    const std::optional<QImage> awaited = test::await(GIFExporter::firstFrame(QUrl::fromLocalFile(movie), 320));
    ASSERT_TRUE(awaited);
    EXPECT_EQ(awaited->width(), 320);
}

// The finish's options: the movie's own size, its sound, its length; an
// existing file at the output is replaced.
TEST_F(VideoMediaTest, ComposingKeepsSizeSoundAndLengthAndReplacesTheOutput)
{
    const QString movie = path(QStringLiteral("movie.mp4"));
    test::writeTestMovie(movie, QSize(640, 360), 2.0, 30, true);
    const QString output = path(QStringLiteral("smooth.mp4"));
    // The old content is on disk and closed before composing starts. The probe below could not
    // read "old" as a movie, so a pass shows that the file was replaced.
    QFile stale(output);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();

    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(320, 180);
    telemetry.pointerRecordedSeparately = true;
    // Samples are a time and a position as fractions of the area. The path ends after 1 s of a 2 s
    // movie, so in the last frame the pointer has had a full second to come to rest, and smoothing
    // no longer holds it back from (0.9, 0.8).
    telemetry.pointerSamples = {{0, 0.1, 0.1}, {1.0, 0.9, 0.8}};
    QImage arrow(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A plain white square in place of an arrow: wherever the pointer is drawn the pixel is light,
    // which is what the check on the last frame looks for.
    arrow.fill(Qt::white);
    VideoExportOptions options;
    options.smoothPointer = true;
    options.cornerRadius = 12;
    options.pointerImage = ImageAsset::make(arrow);
    options.pointerSize = QSizeF(6, 6);
    VideoComposer::composeNow(QUrl::fromLocalFile(movie), telemetry, options, QUrl::fromLocalFile(output));

    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(output);
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->first(QStringLiteral("video")));
    EXPECT_EQ(probe->first(QStringLiteral("video"))->size, QSize(640, 360));
    EXPECT_EQ(probe->count(QStringLiteral("audio")), 1);
    EXPECT_NEAR(probe->duration, 2.0, 0.1);
    EXPECT_NEAR(probe->first(QStringLiteral("video"))->framesPerSecond, 30, 0.5);
    // A sound track may exist and be silent, which the count of tracks would not tell. The mean
    // volume shows that the sound itself came through.
    const std::optional<double> loudness = test::meanVolume(output);
    ASSERT_TRUE(loudness);
    EXPECT_GT(*loudness, -20);

    // The pointer is drawn where the path is: at the end, near (0.9, 0.8).
    QImage last;
    test::forEachFrame(output, [&](const QImage& frame, double) { last = frame; });
    test::saveArtifact(last, QStringLiteral("composer-smoothed-pointer"));
    // The pixel is (580, 292): the path's end at (576, 288) plus 4 in both directions, so that it
    // falls on the pointer's body and not on its edge.
    EXPECT_GT(last.pixelColor(int(0.9 * 640) + 4, int(0.8 * 360) + 4).lightness(), 200);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(VideoMediaTest, AMovieWithoutPicturesCannotBeComposed)
{
    // The name ends like a movie's while the content is text, so the composer has to find out from
    // the content. The error must come before anything appears under the output's name.
    const QString notAMovie = path(QStringLiteral("notes.mp4"));
    QFile file(notAMovie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are not pictures");
    file.close();
    const QString output = path(QStringLiteral("out.mp4"));
    EXPECT_THROW(
        VideoComposer::composeNow(QUrl::fromLocalFile(notAMovie), std::nullopt, {}, QUrl::fromLocalFile(output)),
        media::MediaError);
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(VideoMediaTest, HevcMoviesAreTaggedForEveryPlayer)
{
    const QString movie = path(QStringLiteral("hevc.mp4"));
    media::MovieWriter::Settings settings;
    settings.size = QSize(320, 240);
    settings.encoding = media::VideoEncoding::hevc;
    {
        media::MovieWriter writer(movie, settings);
        QImage picture(settings.size, QImage::Format_RGB32);
        for (int i = 0; i < 10; ++i) {
            picture.fill(QColor(i * 20, 100, 200));
            writer.writeVideo(picture, i, 1);
        }
        writer.finish();
    }
    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(movie);
    ASSERT_TRUE(probe && probe->first(QStringLiteral("video")));
    EXPECT_EQ(probe->first(QStringLiteral("video"))->codec, QStringLiteral("hevc"));
    // MP4 files mark HEVC as either hvc1 or hev1, and some players open just the first, though the
    // pictures are coded alike. The codec check alone would pass for both.
    EXPECT_EQ(probe->first(QStringLiteral("video"))->tag, QStringLiteral("hvc1"));
}

// A header may claim any length: the GIF has the movie's pictures, at their
// times, and ends with them.
TEST_F(VideoMediaTest, AHeaderClaimingEndlessLengthGivesTheGifOnlyThePicturesThereAre)
{
    const QString movie = path(QStringLiteral("endless.mp4"));
    test::writeTestMovie(movie, QSize(320, 240), 2.0, 30);
    ASSERT_TRUE(test::claimEndlessMovie(movie));
    // Makes sure the changed header reaches the reader; otherwise the test would pass on an
    // ordinary movie. At 15 frames a second a length of 1e6 s would mean 15 million frames, so an
    // export that trusted it would not end in reasonable time.
    ASSERT_GT(media::MovieReader(movie).duration(), 1e6) << "the reader does not see the header's claim";

    const QString gif = path(QStringLiteral("endless.gif"));
    EXPECT_EQ(GIFExporter::exportNow(QUrl::fromLocalFile(movie), QUrl::fromLocalFile(gif), 960, 15),
              QUrl::fromLocalFile(gif));
    const GifFacts facts = readGif(gif);
    // The movie really holds 60 pictures over 2 s, which makes 30 frames at 15 a second and 200
    // hundredths in all.
    EXPECT_EQ(facts.frames, 30);
    EXPECT_NEAR(facts.totalDelay, 200, 1);
}

// Cancelled before it starts, or once it has written a part of its output,
// an export stops and leaves nothing: no file under its name, no partial
// file beside it. Stopped midway, it had written no more than a part of
// what the whole export writes.
TEST_F(VideoMediaTest, CancelledExportsStopAndLeaveNothing)
{
    const QString movie = path(QStringLiteral("movie.mp4"));
    // Noise hardly compresses, so the exports are long enough in time and bytes to be caught
    // midway.
    writeNoisyMovie(movie, QSize(640, 360), 4.0);
    struct Case {
        const char* name;
        std::function<void(const QString& output, const CancellationToken& cancel)> run;
        QString output;
    };
    const Case cases[] = {
        {"a GIF",
         [&](const QString& output, const CancellationToken& cancel) {
             GIFExporter::exportNow(QUrl::fromLocalFile(movie), QUrl::fromLocalFile(output), 320, 15,
                                    OutputNaming::firstFree, cancel);
         },
         QStringLiteral("movie.gif")},
        {"a composed movie",
         [&](const QString& output, const CancellationToken& cancel) {
             VideoComposer::composeNow(QUrl::fromLocalFile(movie), std::nullopt, {}, QUrl::fromLocalFile(output),
                                       OutputNaming::firstFree, cancel);
         },
         QStringLiteral("movie (edited).mp4")},
        {"a trim",
         [&](const QString& output, const CancellationToken& cancel) {
             media::MovieTrimmer::trim(movie, output, 0.5, 3.5, {}, cancel);
         },
         QStringLiteral("trimmed.mp4")},
    };
    // The removal matters for the trim alone. The other two exports use different names, so
    // whatever they leave is still listed and fails the comparison.
    const auto leftovers = [&] {
        // The trimmer's caller removes its output (the trim writes beside
        // the recording under a partial name).
        QFile::remove(path(QStringLiteral("trimmed.mp4")));
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    };
    const QStringList onlyTheMovie{QStringLiteral("movie.mp4")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = path(c.output);
        // Here the token is cancelled before the call, on the same thread, so the export must
        // notice it without any outside event.
        CancellationToken before;
        before.cancel();
        EXPECT_THROW(c.run(output, before), CancelledError);
        EXPECT_EQ(leftovers(), onlyTheMovie);

        // What the whole export writes.
        c.run(output, CancellationToken());
        const qint64 whole = QFileInfo(output).size();
        ASSERT_TRUE(QFile::remove(output));

        // Midway: cancelled once the file it writes (beside its output, or
        // the trim's own) holds an eighth of the whole. That file is held
        // open, so that what was written is there to measure once it goes.
        const QStringList present = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        CancellationToken midway;
        std::atomic<bool> ended = false;
        std::exception_ptr thrown;
        // The export runs on its own thread so that this one can watch the file and cancel.
        // Exceptions are caught there, because one leaving a thread's function ends the program.
        // The plain pointer "thrown" is read only after join(); "ended" is atomic since it is
        // polled meanwhile.
        std::thread exporting([&] {
            try {
                c.run(output, midway);
            } catch (...) {
                thrown = std::current_exception();
            }
            ended = true;
        });
        int held = -1;
        const bool partWritten = test::waitUntil(
            [&] {
                // The folder is listed anew at each poll, for current sizes. If the file goes away
                // between the listing and the open, the open fails and the next poll tries again.
                // An export that ended early also stops the wait, so a true result alone doesn't
                // mean a part was seen: "held" tells the two apart.
                for (const QFileInfo& file : QDir(m_dir.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
                    if (!present.contains(file.fileName()) && file.size() >= whole / 8) {
                        held = ::open(QFile::encodeName(file.filePath()).constData(), O_RDONLY | O_CLOEXEC);
                        return held >= 0;
                    }
                }
                return ended.load();
            },
            std::chrono::seconds(60));
        midway.cancel();
        // This wait has a limit and reports an export that ignores the cancel; the join after it
        // has none.
        EXPECT_TRUE(test::waitUntil([&] { return ended.load(); }, std::chrono::seconds(60))) << "it goes on";
        exporting.join();
        EXPECT_TRUE(partWritten && held >= 0) << "it ended before it wrote an eighth";
        // Rethrowing sorts the outcome by type: CancelledError is the one wanted, no exception
        // means the export ran to its end, and anything else is a different failure.
        try {
            if (thrown)
                std::rethrow_exception(thrown);
            ADD_FAILURE() << "it finished";
        } catch (const CancelledError&) {
        } catch (...) {
            ADD_FAILURE() << "it failed otherwise";
        }
        // A removed file keeps its data while a descriptor is open, so its final size can still be
        // read. The export was cancelled from an eighth on and may write a little more before it
        // notices: of 8 MB, it is cancelled past 1 MB and must stop before 4 MB.
        if (held >= 0) {
            struct stat written {};
            EXPECT_EQ(::fstat(held, &written), 0);
            ::close(held);
            EXPECT_LT(written.st_size, whole / 2) << "it wrote on after the cancel";
        }
        EXPECT_EQ(leftovers(), onlyTheMovie);
    }
}

// Named "first free", a finished export takes its name as it is put in
// place and replaces nothing; named "replace", it replaces what is there.
TEST_F(VideoMediaTest, AnExportTakesTheFirstFreeNameOrReplacesAsAsked)
{
    const QString movie = path(QStringLiteral("Demo.mp4"));
    test::writeTestMovie(movie, QSize(160, 120), 0.5, 30);
    auto writeOther = [&](const QString& name) {
        QFile other(path(name));
        EXPECT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
    };
    // A file that can't be opened reads as empty, which is different from the text written above.
    // The check after "replace" therefore says that the other file's content is gone, and the
    // returned address says where the export went.
    auto contents = [&](const QString& name) {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    struct Case {
        const char* name;
        std::function<QUrl(const QUrl& output, OutputNaming naming)> run;
        QString wanted;
        QString next;
    };
    const Case cases[] = {
        {"a GIF",
         [&](const QUrl& output, OutputNaming naming) {
             return GIFExporter::exportNow(QUrl::fromLocalFile(movie), output, 960, 15, naming);
         },
         QStringLiteral("Demo.gif"), QStringLiteral("Demo 2.gif")},
        {"a composed movie",
         [&](const QUrl& output, OutputNaming naming) {
             return VideoComposer::composeNow(QUrl::fromLocalFile(movie), std::nullopt, {}, output, naming);
         },
         QStringLiteral("Demo (edited).mp4"), QStringLiteral("Demo (edited) 2.mp4")},
    };
    // The order matters. The first run finds the wanted name taken and must step aside to the
    // numbered one, leaving the other file as it was. The second run then finds both names taken
    // and must still use the wanted one.
    for (const Case& c : cases) {
        writeOther(c.wanted);
        const QUrl wanted = QUrl::fromLocalFile(path(c.wanted));
        EXPECT_EQ(c.run(wanted, OutputNaming::firstFree), QUrl::fromLocalFile(path(c.next))) << c.name;
        EXPECT_EQ(contents(c.wanted), QByteArray("someone else's")) << c.name;
        // The cases make different kinds of file, so it is enough that the result opens as a movie
        // or as an image.
        EXPECT_TRUE(test::MovieProbe::of(path(c.next)) || QImageReader(path(c.next)).canRead()) << c.name;

        EXPECT_EQ(c.run(wanted, OutputNaming::replace), wanted) << c.name;
        EXPECT_NE(contents(c.wanted), QByteArray("someone else's")) << c.name;
    }
}

// Every export is created readable as the umask allows, as every other file
// of ours is: the GIF as much as the composed movie and the trim.
TEST_F(VideoMediaTest, ExportsAreCreatedWithTheModeTheUmaskAllows)
{
    const QString movie = path(QStringLiteral("movie.mp4"));
    test::writeTestMovie(movie, QSize(160, 120), 0.5, 30);
    struct Case {
        const char* name;
        std::function<void(const QString& output)> write;
    };
    const Case cases[] = {
        {"a GIF",
         [&](const QString& output) {
             GIFExporter::exportNow(QUrl::fromLocalFile(movie), QUrl::fromLocalFile(output), 960, 15);
         }},
        {"a composed movie",
         [&](const QString& output) {
             VideoComposer::composeNow(QUrl::fromLocalFile(movie), std::nullopt, {}, QUrl::fromLocalFile(output));
         }},
        {"a trim", [&](const QString& output) { media::MovieTrimmer::trim(movie, output, 0.1, 0.4); }},
    };
    // The umask can be read only by setting it, so the old one is fetched here and put back after
    // the loops. It belongs to the whole process, and later tests would otherwise create their
    // files with the last mask tried.
    const mode_t saved = ::umask(0);
    // Two masks, so that a fixed mode can't pass: 022 must give 0644 and 027 must give 0640. A
    // temporary file created as 0600 and renamed into place would fail both.
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        ::umask(mask);
        for (const Case& c : cases) {
            const QString output = path(QStringLiteral("out"));
            // Removed first, so that each export creates its file and can't inherit the mode of
            // the one before it.
            QFile::remove(output);
            c.write(output);
            EXPECT_EQ(test::fileMode(output), int(0666 & ~mask)) << c.name << ", umask " << std::oct << mask;
        }
    }
    ::umask(saved);
}

} // namespace
