// SPDX-License-Identifier: GPL-3.0-or-later
// Movies written in pieces: cut anywhere, as a killed process or a full
// disk leaves them, they play up to the last complete piece; made ordinary,
// they keep every picture and their sound.
#include "platform/media/FragmentedMovie.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/MediaProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace stillwick::media {

namespace {

constexpr int kFrames = 60;

// Two seconds at 30 fps in pieces, a bar moving across; completed only
// with `finish` (without, as a process that was killed leaves it), with a
// tone when asked.
void writeInPieces(const QString& path, bool finish, bool tone = false)
{
    MovieWriter::Settings settings;
    settings.size = QSize(160, 120);
    settings.fragmented = true;
    settings.audio = tone;
    MovieWriter writer(path, settings);
    QImage picture(settings.size, QImage::Format_RGB32);
    std::vector<float> samples(size_t(MovieWriter::audioSampleRate / 30) * 2);
    std::int64_t sample = 0;
    for (int i = 0; i < kFrames; ++i) {
        picture.fill(QColor(20, 30, 40));
        QPainter(&picture).fillRect(QRect(i * 2, 0, 16, 120), QColor(240, 200, 40));
        writer.writeVideo(picture, i, 1);
        if (tone) {
            for (size_t s = 0; s < samples.size() / 2; ++s, ++sample)
                samples[s * 2] = samples[s * 2 + 1] = float(0.4 * std::sin(2 * M_PI * 440 * sample / 48000.0));
            writer.writeAudio(samples.data(), int(samples.size() / 2));
        }
    }
    if (finish)
        writer.finish();
}

int framesIn(const QString& path)
{
    int frames = 0;
    test::forEachFrame(path, [&](const QImage& frame, double) { frames += frame.isNull() ? 0 : 1; });
    return frames;
}

bool copyPrefix(const QString& from, const QString& to, qint64 length)
{
    QFile input(from);
    QFile output(to);
    QFile::remove(to);
    return input.open(QIODevice::ReadOnly) && output.open(QIODevice::WriteOnly)
        && output.write(input.read(length)) == length;
}

} // namespace

TEST(FragmentedMovie, ACutMoviePlaysUpToItsLastCompletePiece)
{
    QTemporaryDir folder;
    const QString written = folder.filePath(QStringLiteral("killed.mp4"));
    writeInPieces(written, false);
    const qint64 size = QFileInfo(written).size();
    int allPieces = 0;
    ASSERT_EQ(FragmentedMovie::completeLength(written, &allPieces), size) << "every piece is on disk";
    // The encoder's last few pictures were never handed out.
    EXPECT_GE(allPieces, kFrames - 15);

    int previous = 0;
    for (const double share : {0.3, 0.6, 0.9, 1.0}) {
        SCOPED_TRACE(share);
        const QString cut = folder.filePath(QStringLiteral("cut.mp4"));
        // Into the middle of a piece, wherever the share falls.
        ASSERT_TRUE(copyPrefix(written, cut, qint64(double(size) * share) - (share < 1 ? 7 : 0)));
        int pieces = 0;
        const std::optional<std::int64_t> complete = FragmentedMovie::completeLength(cut, &pieces);
        ASSERT_TRUE(complete);
        EXPECT_LE(*complete, QFileInfo(cut).size());
        EXPECT_GT(pieces, previous);
        previous = pieces;

        FragmentedMovie::makeOrdinary(cut);
        int left = -1;
        EXPECT_EQ(FragmentedMovie::completeLength(cut, &left), QFileInfo(cut).size());
        EXPECT_EQ(left, 0) << "no pieces after the rewrite";
        // One picture for each complete piece, none damaged.
        EXPECT_EQ(framesIn(cut), pieces);
        const std::optional<test::MovieProbe> probe = test::MovieProbe::of(cut);
        ASSERT_TRUE(probe);
        // Pictures come out of order where they predict from later ones, so
        // the time covered may reach a little past the count.
        EXPECT_GE(probe->duration, pieces / 30.0 - 0.05);
        EXPECT_LE(probe->duration, (pieces + 8) / 30.0);
    }

    // Cut inside its header, nothing of it plays.
    const QString header = folder.filePath(QStringLiteral("header.mp4"));
    ASSERT_TRUE(copyPrefix(written, header, 300));
    EXPECT_FALSE(FragmentedMovie::completeLength(header));
    EXPECT_FALSE(FragmentedMovie::trimToCompletePieces(header));
    EXPECT_THROW(FragmentedMovie::makeOrdinary(header), MediaError);
}

TEST(FragmentedMovie, AFinishedMovieBecomesOrdinaryWithEveryPictureAndItsSound)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath(QStringLiteral("finished.mp4"));
    writeInPieces(movie, true, true);
    ASSERT_TRUE(QFile::setPermissions(movie, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    FragmentedMovie::makeOrdinary(movie);

    int pieces = -1;
    EXPECT_EQ(FragmentedMovie::completeLength(movie, &pieces), QFileInfo(movie).size());
    EXPECT_EQ(pieces, 0);
    EXPECT_EQ(framesIn(movie), kFrames);
    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(movie);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration, 2.0, 0.1);
    ASSERT_TRUE(probe->first(QStringLiteral("audio")));
    EXPECT_NEAR(probe->first(QStringLiteral("audio"))->duration, 2.0, 0.1);
    const QFile::Permissions ownerGroupOther(0x7077);
    EXPECT_EQ(QFileInfo(movie).permissions() & ownerGroupOther,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Nothing else beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // An ordinary movie is left as it is.
    const QString ordinary = folder.filePath(QStringLiteral("ordinary.mp4"));
    test::writeTestMovie(ordinary, QSize(160, 120), 0.5, 30);
    QFile before(ordinary);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    FragmentedMovie::makeOrdinary(ordinary);
    QFile after(ordinary);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

} // namespace stillwick::media
