// SPDX-License-Identifier: GPL-3.0-or-later
// The kept memory of the grey copies a reading makes: whole, handed on to
// the next image of about its size, few and not too large, and grey copies
// made in it are the very pixels Qt's own conversion gives.
#include "platform/vision/PlaneBuffers.h"

#include <QColor>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stillwick::vision {

namespace {

// Colours that change from pixel to pixel, so that any misplaced row or
// column shows.
QImage varied(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) % 256, (y * 13 + x * 3) % 256, (x * y) % 256, (x + y * 5) % 256));
    return image.convertToFormat(format);
}

} // namespace

TEST(PlaneBuffers, ImagesAreWholeAndTheMemoryOfOneLetGoServesTheNextOfAboutItsSize)
{
    PlaneBuffers& buffers = PlaneBuffers::shared();
    for (const QSize size : {QSize(3, 5), QSize(1001, 77), QSize(3840, 2160)}) {
        QImage image = buffers.image(size);
        ASSERT_EQ(image.size(), size);
        ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(image.bytesPerLine(), (size.width() + 3) / 4 * 4);
        image.fill(0x5a);
        EXPECT_EQ(image.constScanLine(size.height() - 1)[size.width() - 1], 0x5a);
        const uchar* bits = image.constBits();
        image = QImage();
        // A little smaller fits in the same memory; far smaller does not
        // take it.
        const QImage again = buffers.image(QSize(size.width(), size.height() - size.height() / 10));
        EXPECT_EQ(again.constBits(), bits) << size.width();
        if (size.height() >= 100) {
            const QImage small = buffers.image(size / 2);
            EXPECT_NE(small.constBits(), bits);
        }
    }
    EXPECT_TRUE(buffers.image(QSize(0, 10)).isNull());
}

TEST(PlaneBuffers, KeepsFewBlocksAndNoneLargerThanADisplaysPlane)
{
    PlaneBuffers& buffers = PlaneBuffers::shared();
    {
        std::vector<QImage> many;
        for (std::size_t i = 0; i < PlaneBuffers::kKept + 3; ++i)
            many.push_back(buffers.image(QSize(640, 480)));
    }
    EXPECT_EQ(buffers.keptCount(), PlaneBuffers::kKept);

    const int side = 4200; // 17.6 MB
    ASSERT_GT(std::size_t(side) * std::size_t(side), PlaneBuffers::kLargestKept);
    QImage huge = buffers.image(QSize(side, side));
    huge.fill(0);
    const uchar* bits = huge.constBits();
    const std::size_t kept = buffers.keptCount();
    huge = QImage();
    EXPECT_EQ(buffers.keptCount(), kept);
    EXPECT_NE(buffers.image(QSize(side, side)).constBits(), bits);
}

// Every pixel as convertToFormat() gives it, for images taller than one band
// of the conversion and of widths whose lines are padded, in the formats
// screenshots and pasted images come in; formats with a colour table are
// converted whole.
TEST(PlaneBuffers, GreyCopiesAreThePixelsOfQtsConversion)
{
    const QImage::Format formats[] = {
        QImage::Format_RGB32,    QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGB888,   QImage::Format_RGB16,  QImage::Format_Grayscale8,
        QImage::Format_Indexed8, QImage::Format_Mono,   QImage::Format_RGBA64,
    };
    for (const QImage::Format format : formats) {
        for (const QSize size : {QSize(37, 130), QSize(64, 64), QSize(2, 1)}) {
            const QImage source = varied(size, format);
            const QImage grey = PlaneBuffers::shared().grey(source);
            const QImage expected = source.convertToFormat(QImage::Format_Grayscale8);
            ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
            ASSERT_EQ(grey.size(), size);
            for (int y = 0; y < size.height(); ++y) {
                ASSERT_EQ(std::memcmp(grey.constScanLine(y), expected.constScanLine(y), std::size_t(size.width())), 0)
                    << "format " << int(format) << ", " << size.width() << "x" << size.height() << ", row " << y;
            }
        }
    }
}

} // namespace stillwick::vision
