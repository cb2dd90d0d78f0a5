// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a stretch out of H.264 and HEVC movies with sound: the new movie
// lasts what was kept to a frame, keeps its codec family and its sound, and
// starts with the picture at the cut.
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieTrimmer.h"

#include "support/MediaProbe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Runs one parameterised test over an H.264 and an HEVC fixture, each naming the encoder for a
// generated source and the codec and tag strings its trimmed copy must show. The test trims that
// source, probes the output's streams, then decodes a picture from both movies and compares them.
// A separate test covers the calls that must throw MediaError.
struct Fixture {
    const char* name;
    bool hevc;
    const char* codec;
    const char* tag;
};

class MovieTrimmerMedia : public testing::TestWithParam<Fixture> {};

TEST_P(MovieTrimmerMedia, KeepsTheStretchItsCodecAndItsSound)
{
    const Fixture fixture = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("Demo.mp4"));
    const QString output = folder.filePath(QStringLiteral("Trimmed.mp4"));
    test::writeTestMovie(source, QSize(320, 240), 4.0, 30, true, fixture.hevc);
    EXPECT_EQ(media::MovieTrimmer::isHEVC(source), fixture.hevc);

    std::vector<double> reported;
    media::MovieTrimmer::trim(source, output, 1.0, 2.5, [&](double fraction) { reported.push_back(fraction); });

    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(output);
    ASSERT_TRUE(probe);
    const test::MovieProbe::Stream* video = probe->first(QStringLiteral("video"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, QLatin1String(fixture.codec));
    EXPECT_EQ(video->tag, QLatin1String(fixture.tag));
    EXPECT_EQ(video->size, QSize(320, 240));
    // 2.5 - 1.0 leaves 1.5 s, or 45 pictures at 30 fps. One picture more or less is 0.033 s and
    // passes, two are 0.067 s and fail.
    EXPECT_NEAR(video->duration, 1.5, 1.0 / 30 + 1e-3);
    const test::MovieProbe::Stream* sound = probe->first(QStringLiteral("audio"));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->codec, QStringLiteral("aac"));
    // AAC packs sound in blocks of 1024 samples, about 21 ms at 48 kHz, so its ends need not fall
    // exactly on the cut.
    EXPECT_NEAR(sound->duration, 1.5, 0.05);
    // Stops here if nothing was reported, because back() on an empty vector is undefined.
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 1.0);

    // The first picture kept is the source's picture at 1.0 s: the moving
    // bar stands where it stood then.
    media::MovieReader sourceReader(source);
    const std::optional<media::MovieReader::Frame> atCut = sourceReader.frameAt(1.0, 0.001);
    media::MovieReader trimmedReader(output);
    const std::optional<media::MovieReader::Frame> first = trimmedReader.nextFrame();
    ASSERT_TRUE(atCut && first);
    EXPECT_NEAR(first->time, 0.0, 1e-6);
    // Scans the middle row from the left for the first column with red above 180; -1 means no bar
    // was found.
    auto barColumn = [](const QImage& image) {
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(image.pixel(x, image.height() / 2)) > 180)
                return x;
        }
        return -1;
    };
    // Without this check, two pictures with no bar would both give -1 and pass the comparison
    // below.
    EXPECT_GE(barColumn(first->image), 0);
    // Lossy coding blurs the bar's edge, so the column where red crosses 180 may move a little.
    EXPECT_NEAR(barColumn(first->image), barColumn(atCut->image), 2);
}

// The last argument names each case after its fixture, so a failure reads h264 or hevc instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Codecs, MovieTrimmerMedia,
                         testing::Values(Fixture{"h264", false, "h264", "avc1"}, Fixture{"hevc", true, "hevc", "hvc1"}),
                         [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

TEST(MovieTrimmerFailures, AnUnreadableSourceOrAnEmptyStretchIsReported)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("out.mp4"));
    EXPECT_THROW(media::MovieTrimmer::trim(folder.filePath(QStringLiteral("missing.mp4")), output, 0, 1),
                 media::MediaError);
    const QString source = folder.filePath(QStringLiteral("Demo.mp4"));
    test::writeTestMovie(source, QSize(64, 48), 1.0, 30);
    // Start equals end, so there is nothing to keep.
    EXPECT_THROW(media::MovieTrimmer::trim(source, output, 0.5, 0.5), media::MediaError);
    // The stretch has a length, but it begins after the one-second source has ended.
    EXPECT_THROW(media::MovieTrimmer::trim(source, output, 5.0, 6.0), media::MediaError);
}

} // namespace
