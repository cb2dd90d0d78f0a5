// SPDX-License-Identifier: GPL-3.0-or-later
// An encoder warmed up before the first picture: none of the rehearsal
// reaches the file, and the movie starts with the first real picture, whole
// and at time 0, its timestamps kept with their gaps.
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace stillwick::media {

namespace {

MovieWriter::YuvPicture filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    MovieWriter::YuvPicture picture;
    MovieWriter::convert(image, picture);
    return picture;
}

} // namespace

TEST(MovieWriter, AWarmUpLeavesNoTraceInTheMovie)
{
    for (const VideoEncoding encoding : {VideoEncoding::h264, VideoEncoding::hevc}) {
        SCOPED_TRACE(int(encoding));
        QTemporaryDir folder;
        const QString movie = folder.filePath(QStringLiteral("warm.mp4"));
        const QSize size(320, 240);
        const std::vector<std::int64_t> stamps{0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13};
        {
            MovieWriter::Settings settings;
            settings.size = size;
            settings.encoding = encoding;
            MovieWriter writer(movie, settings);
            MovieWriter::YuvPicture rehearsal = filled(size, QColor(255, 0, 0));
            writer.warmUp(rehearsal, 20);
            for (const std::int64_t pts : stamps) {
                MovieWriter::YuvPicture picture = filled(size, QColor(0, int(pts) * 15, 200));
                writer.writeVideo(picture, pts, 1);
            }
            writer.finish();
            EXPECT_EQ(writer.videoFramesWritten(), std::int64_t(stamps.size()));
        }
        MovieReader reader(movie);
        std::vector<double> times;
        int reddish = 0;
        while (const std::optional<MovieReader::Frame> frame = reader.nextFrame()) {
            const QColor middle = frame->image.pixelColor(160, 120);
            // The real pictures are blue to teal; nothing of the red rehearsal.
            if (middle.red() > 60)
                ++reddish;
            if (times.empty()) {
                EXPECT_NEAR(middle.blue(), 200, 12) << "the first picture is not whole";
            }
            times.push_back(frame->time);
        }
        ASSERT_EQ(times.size(), stamps.size());
        for (size_t i = 0; i < stamps.size(); ++i)
            EXPECT_NEAR(times[i], stamps[i] / 30.0, 0.001) << i;
        EXPECT_EQ(reddish, 0);
    }
}

} // namespace stillwick::media
