// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of every kind of capture file, made at test time: PNG and JPEG
// by Qt, HEIC by our encoder, MP4 and GIF by the ffmpeg program. Each is a
// red left half and a blue right half, so a thumbnail that comes out turned,
// mirrored or squeezed shows.
#include "history/ThumbnailLoader.h"

#include "platform/imageio/HeicCodec.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Checks that capture files become upright thumbnails fitted to one box, and that the loader's
// cache keeps up with the files on disk. The parameterised fixture writes a file of the wanted
// kind into its own folder, and the test decodes it directly and compares its size and one pixel
// from each half. The last two tests go through a loader object instead: request a path, wait
// until it is done, then read the cached thumbnail. The movie and GIF cases need an ffmpeg program
// on the search path, with libx264 for the movies.
const QSize kBox(536, 256);

QImage halves(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor(220, 30, 30));
    // Takes the rest of the width, not another half, so an odd width leaves no unpainted column: 5
    // is split into 2 and 3. The image starts out uninitialised, so each pixel has to be painted.
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), QColor(30, 30, 220));
    return image;
}

// Runs ffmpeg to its end and returns whether it succeeded; the output file is the last argument
// the caller passes.
bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    // Folds the error output into the normal one, so that readAll() below has ffmpeg's complaint
    // to show.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With -y ffmpeg overwrites an existing file and does not stop to ask.
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    // Also false when the program could not be started, so a machine without ffmpeg ends up here
    // too.
    if (!process.waitForFinished(60000)) {
        process.kill();
        return false;
    }
    if (process.exitCode() != 0)
        ADD_FAILURE() << process.readAll().toStdString();
    // The exit code means something only after a normal exit, so a crash is ruled out as well.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The two halves of a movie of `size`, for `frames` frames: red and blue,
// then (in later frames) all green.
QStringList movieSource(QSize size)
{
    // For 1280 × 720 this is "640x720"; hstack then puts two such halves side by side.
    const QString half = QStringLiteral("%1x%2").arg(size.width() / 2).arg(size.height());
    // The colours are those of halves() in hex: DC1E1E is 220, 30, 30. The filter text has to stay
    // the last item, because the GIF case appends to it.
    return {QStringLiteral("-filter_complex"),
            QStringLiteral("color=c=0xDC1E1E:s=%1:d=1[a];color=c=0x1E1EDC:s=%1:d=1[b];[a][b]hstack,"
                           "drawbox=c=green:t=fill:enable='gte(n,1)'")
                .arg(half)};
}

// The tolerance is for the three channel differences added up. It leaves room for lossy codecs,
// while the red and the blue used here are 380 apart.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

struct KindCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QString fileName;
    QSize expected;
};

class Kinds : public testing::TestWithParam<KindCase> {
protected:
    QTemporaryDir m_folder;

    // Picks the way to write the file by its extension and returns its path. ASSERT cannot be used
    // in a function that returns a value, so failures are only recorded here and the caller checks
    // that the file has content.
    QString make(const QString& fileName)
    {
        const QString path = m_folder.filePath(fileName);
        const QImage source = halves(QSize(1280, 800));
        const QString extension = QFileInfo(fileName).suffix();
        if (extension == QLatin1String("png") || extension == QLatin1String("jpg")) {
            EXPECT_TRUE(source.save(path, extension == QLatin1String("png") ? "PNG" : "JPG", 92));
        } else if (extension == QLatin1String("heic")) {
            const std::optional<QByteArray> data = HeicCodec::encode(source, 80);
            EXPECT_TRUE(data.has_value());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // If encoding failed this writes nothing, and the caller's size check stops on the
            // empty file.
            file.write(data.value_or(QByteArray()));
        } else if (extension == QLatin1String("mp4")) {
            // Five frames, of which only the first is red and blue, so a thumbnail taken from a
            // later one comes out green.
            EXPECT_TRUE(ffmpeg(movieSource(QSize(1280, 720))
                               + QStringList{QStringLiteral("-frames:v"), QStringLiteral("5"), QStringLiteral("-c:v"),
                                             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                             QStringLiteral("yuv420p"), path}));
        } else if (fileName.endsWith(QLatin1String("turned.mov"))) {
            // The turn goes in as the track's display matrix, which this
            // ffmpeg writes only when copying a track.
            const QString upright = m_folder.filePath(QStringLiteral("upright.mov"));
            EXPECT_TRUE(ffmpeg(movieSource(QSize(640, 360))
                               + QStringList{QStringLiteral("-frames:v"), QStringLiteral("3"), QStringLiteral("-c:v"),
                                             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                             QStringLiteral("yuv420p"), upright}));
            EXPECT_TRUE(ffmpeg({QStringLiteral("-i"), upright, QStringLiteral("-c"), QStringLiteral("copy"),
                                QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), path}));
        } else if (extension == QLatin1String("gif")) {
            // With a palette of its own colours: the encoder's default is grey.
            QStringList source = movieSource(QSize(640, 400));
            // Carries on the filter chain from its last output: one copy of the frames makes the
            // palette and the other is drawn with it.
            source.last() += QStringLiteral(",split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse");
            EXPECT_TRUE(ffmpeg(source + QStringList{QStringLiteral("-frames:v"), QStringLiteral("3"), path}));
        }
        return path;
    }
};

} // namespace

TEST_P(Kinds, DecodeToTheBoxFromFilesMadeNow)
{
    ASSERT_TRUE(m_folder.isValid());
    const QString path = make(GetParam().fileName);
    ASSERT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();

    const QImage thumbnail = ThumbnailLoader::decode(path, kBox);
    ASSERT_FALSE(thumbnail.isNull()) << GetParam().fileName.toStdString();
    // Saved before the checks, so the picture is there to look at when one of them fails.
    test::saveArtifact(thumbnail, QStringLiteral("history-thumbnail-") + QString::fromLatin1(GetParam().name));
    EXPECT_EQ(thumbnail.size(), GetParam().expected);
    const int w = thumbnail.width();
    const int h = thumbnail.height();
    // The turned halves lie one above the other, so the samples are taken at a quarter and three
    // quarters of the height.
    if (GetParam().fileName.endsWith(QLatin1String("turned.mov"))) {
        // The track's matrix (ffprobe: rotation=90) is a quarter turn
        // anticlockwise, as ffmpeg itself shows it: blue on top, red below.
        EXPECT_TRUE(near(thumbnail.pixelColor(w / 2, h / 4), QColor(30, 30, 220))) << "top";
        EXPECT_TRUE(near(thumbnail.pixelColor(w / 2, 3 * h / 4), QColor(220, 30, 30))) << "bottom";
        return;
    }
    // The first frame, red on the left and blue on the right (later frames
    // of the movies are green).
    EXPECT_TRUE(near(thumbnail.pixelColor(w / 4, h / 2), QColor(220, 30, 30))) << "left";
    // A quarter of the width from the edge is the middle of a half, well away from the seam where
    // scaling mixes the colours.
    EXPECT_TRUE(near(thumbnail.pixelColor(3 * w / 4, h / 2), QColor(30, 30, 220))) << "right";
}

// In a box of 536 × 256 the height is the limit in each case. 1280 × 800 gives 409.6, so 410 wide,
// and 1280 × 720 gives 455.1, so 455. The turned 640 × 360 movie counts as 360 × 640 and gives
// 144.
INSTANTIATE_TEST_SUITE_P(History, Kinds,
                         testing::Values(KindCase{"png", QStringLiteral("Stillwick a.png"), QSize(410, 256)},
                                         KindCase{"jpeg", QStringLiteral("Stillwick a.jpg"), QSize(410, 256)},
                                         KindCase{"heic", QStringLiteral("Stillwick a.heic"), QSize(410, 256)},
                                         KindCase{"mp4", QStringLiteral("Stillwick a.mp4"), QSize(455, 256)},
                                         KindCase{"gif", QStringLiteral("Stillwick a.gif"), QSize(410, 256)},
                                         KindCase{"turned", QStringLiteral("Stillwick turned.mov"), QSize(144, 256)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbnailLoader, AFileChangedInPlaceIsDecodedAgain)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Stillwick shot.png"));
    ASSERT_TRUE(halves(QSize(400, 250)).save(path));
    ThumbnailLoader loader(kBox);
    // Has to be connected before the first request, or the signal could be missed.
    QSignalSpy loaded(&loader, &ThumbnailLoader::loaded);

    loader.request(path);
    ASSERT_TRUE(test::waitUntil([&] { return loaded.count() == 1; }, 10s));
    EXPECT_TRUE(near(loader.thumbnail(path).pixelColor(10, 10), QColor(220, 30, 30)));
    loader.request(path);
    // Leaves time for a needless second decode to happen before the count is read.
    test::processEventsFor(100ms);
    EXPECT_EQ(loader.decodeCount(), 1) << "an unchanged file comes from the cache";

    // Redacted in place: same name, same size of picture, new pixels.
    QImage covered(400, 250, QImage::Format_RGB32);
    covered.fill(Qt::black);
    ASSERT_TRUE(covered.save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Two saves close together can carry the same time stamp, and the picture's size has not
    // changed either. Moving the time five seconds ahead makes sure that the change can be seen.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    loader.request(path);
    // Holds right after the request, before the new decode is in: the outdated entry is given up
    // first.
    EXPECT_TRUE(loader.thumbnail(path).isNull()) << "the old picture is not shown for the new file";
    ASSERT_TRUE(test::waitUntil([&] { return loaded.count() == 2; }, 10s));
    // An exact comparison works here because PNG is lossless.
    EXPECT_EQ(loader.thumbnail(path).pixelColor(10, 10), QColor(Qt::black));
}

TEST(ThumbnailLoader, KeepsNoMoreThanItsLimitAndRetriesFailures)
{
    QTemporaryDir folder;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << folder.filePath(QStringLiteral("Stillwick %1.png").arg(i));
        ASSERT_TRUE(halves(QSize(200, 100)).save(paths.last()));
    }
    // Has the name of a picture but not the content, so decoding it fails.
    paths << folder.filePath(QStringLiteral("Stillwick broken.png"));
    QFile broken(paths.last());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    // Room for two thumbnails of 200 × 100.
    ThumbnailLoader loader(kBox, &ThumbnailLoader::decode, 2 * 200 * 100 * 4, nullptr);
    // The limit above is in bytes, 4 per pixel: two thumbnails of 80,000 make 160,000, and a third
    // no longer fits.
    QSignalSpy loaded(&loader, &ThumbnailLoader::loaded);
    // One at a time, so that the order of age is certain and the first file is the one to go.
    for (const QString& path : paths) {
        loader.request(path);
        ASSERT_TRUE(test::waitUntil([&] { return !loader.isBusy(); }, 10s));
    }
    // The signal comes for the broken file too, so a listener learns that the request has ended
    // even without a picture.
    ASSERT_EQ(loaded.count(), 4);
    EXPECT_TRUE(loader.thumbnail(paths[0]).isNull()) << "the oldest went";
    EXPECT_FALSE(loader.thumbnail(paths[1]).isNull());
    EXPECT_FALSE(loader.thumbnail(paths[2]).isNull());
    EXPECT_TRUE(loader.thumbnail(paths[3]).isNull());
    // The unreadable file is asked for again when its card comes back.
    loader.request(paths[3]);
    ASSERT_TRUE(test::waitUntil([&] { return loaded.count() == 5; }, 10s));
    // Four first decodes and one retry: a failure is not remembered as a result.
    EXPECT_EQ(loader.decodeCount(), 5);
}
