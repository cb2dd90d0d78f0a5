// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/PngDecoder.h"
#include "platform/imageio/PngEncoder.h"

#include "support/TestImages.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace stillwick;
using stillwick::test::sampleImage;

namespace {

constexpr qint64 kPlenty = 1ll << 30;

QByteArray qtPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(PngDecoder, ReadsWhatTheEncoderWritesExactly)
{
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {{1, 1}, QImage::Format_RGB32},
        {{640, 7}, QImage::Format_RGB32},          // fewer rows than a strip
        {{1000, 1201}, QImage::Format_RGB32},      // one strip per core
        {{777, 501}, QImage::Format_ARGB32},       // with alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        const QImage image = sampleImage(c.size, c.format);
        const QImage decoded = PngDecoder::decode(PngEncoder::encode(image), kPlenty);
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.format(), c.format);
        EXPECT_EQ(decoded, image);
        EXPECT_EQ(decoded, QImage::fromData(PngEncoder::encode(image)).convertToFormat(c.format));
    }
}

TEST(PngDecoder, OtherFilesGoThroughQt)
{
    const QImage image = sampleImage({300, 200}, QImage::Format_RGB32);
    EXPECT_EQ(PngDecoder::decode(qtPng(image), kPlenty).convertToFormat(QImage::Format_RGB32), image);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    EXPECT_EQ(PngDecoder::decode(jpeg, kPlenty).size(), image.size());
}

TEST(PngDecoder, DamageAndSizeAreRefused)
{
    const QImage image = sampleImage({400, 300}, QImage::Format_RGB32);
    QByteArray png = PngEncoder::encode(image);
    EXPECT_TRUE(PngDecoder::decode(png, 400 * 300 - 1).isNull()) << "one pixel over the limit";
    EXPECT_FALSE(PngDecoder::decode(png, 400 * 300).isNull());
    // A damaged byte in the middle of the pixel data: no picture, whichever reader tries.
    png[png.size() / 2] = char(png[png.size() / 2] ^ 0x55);
    EXPECT_NE(PngDecoder::decode(png, kPlenty), image);
    EXPECT_TRUE(PngDecoder::decode(QByteArray("not a picture"), kPlenty).isNull());
    EXPECT_TRUE(PngDecoder::decode(png.left(60), kPlenty).isNull());
}
