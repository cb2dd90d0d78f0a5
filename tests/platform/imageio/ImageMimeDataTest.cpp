// SPDX-License-Identifier: GPL-3.0-or-later
// An image on the clipboard: PNG bytes made in the background, and the
// pixels let go once they are, with nothing lost for any reader.
#include "platform/imageio/ImageMimeData.h"
#include "platform/imageio/PngEncoder.h"

#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace stillwick;

TEST(ImageMimeData, LetsGoOfThePixelsOnceThePngIsReadyAndStillGivesTheImage)
{
    QImage image = test::sampleImage(QSize(1280, 720));
    image.setPixelColor(5, 7, Qt::yellow);
    image.setDevicePixelRatio(2);
    ImageMimeData data(image);
    EXPECT_TRUE(data.hasImage());
    EXPECT_TRUE(data.formats().startsWith(QStringLiteral("image/png")));

    ASSERT_TRUE(test::waitUntil([&] { return !data.holdsPixels(); })) << "the pixels were kept beside the PNG";
    EXPECT_TRUE(data.hasImage());
    EXPECT_TRUE(data.formats().contains(QStringLiteral("application/x-qt-image")));
    const QByteArray png = data.data(QStringLiteral("image/png"));
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));

    // Read back in this process: the same pixels, format and scale.
    const QImage again = qvariant_cast<QImage>(data.imageData());
    EXPECT_EQ(again.format(), image.format());
    EXPECT_EQ(again.devicePixelRatio(), 2);
    EXPECT_EQ(again, image);
}

TEST(ImageMimeData, AGivenPngIsHandedOutAsItIsAndThePixelsAreNotKept)
{
    QImage image = test::sampleImage(QSize(320, 200));
    image.setDevicePixelRatio(2);
    const QByteArray png = PngEncoder::encode(image);
    ImageMimeData data(image, png);
    EXPECT_FALSE(data.holdsPixels());
    EXPECT_EQ(data.data(QStringLiteral("image/png")), png);
    const QImage again = qvariant_cast<QImage>(data.imageData());
    EXPECT_EQ(again.devicePixelRatio(), 2);
    EXPECT_EQ(again, image);
}
