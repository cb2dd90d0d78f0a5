// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Blur.h"
#include "platform/media/MovieThumbnail.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

#include <link.h>

using namespace stillwick;

namespace {

// Whether a library whose file name starts with `prefix` is loaded in this
// process.
bool isLoaded(const std::string& prefix)
{
    struct Search {
        const std::string* prefix;
        bool found = false;
    } search{&prefix};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            const std::string name = path.substr(path.rfind('/') + 1);
            if (name.rfind(*search->prefix, 0) == 0)
                search->found = true;
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

// Each test case runs in a process of its own, as the app does: what is
// loaded when it starts is what the program's start loaded.
TEST(LazyLibraries, HeavyLibrariesWaitForTheirFirstUse)
{
    for (const char* library : {"libavformat.so", "libavcodec.so", "libswscale.so", "libpulse.so", "libyuv.so",
                                "libQt6Multimedia.so", "libtesseract.so", "liblept.so", "libZXing.so",
                                "libopencv_core.so", "libphonenumber.so", "libheif.so", "libjpeg.so"})
        EXPECT_FALSE(isLoaded(library)) << library << " was loaded before anything used it";

    // A movie's thumbnail loads FFmpeg, and the call reaches it with its
    // arguments: a file that is no movie gives no picture.
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("not-a-movie.mp4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_TRUE(media::MovieThumbnail::firstFrame(file.fileName(), QSize(64, 64)).isNull());
    EXPECT_TRUE(isLoaded("libavformat.so"));
    EXPECT_FALSE(isLoaded("libtesseract.so"));

    // A blur loads OpenCV; its floating-point argument arrives unharmed on
    // the first call, which goes through the loader.
    QImage image(40, 1, QImage::Format_Grayscale8);
    image.fill(0);
    for (int x = 20; x < 40; ++x)
        image.scanLine(0)[x] = 255;
    Blur::gaussian(image, 3.0);
    EXPECT_TRUE(isLoaded("libopencv_imgproc.so"));
    EXPECT_GT(image.scanLine(0)[19], 60);
    EXPECT_LT(image.scanLine(0)[19], 195);
    EXPECT_LT(image.scanLine(0)[10], 5);
}
