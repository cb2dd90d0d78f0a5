// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ImageBufferPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace stillwick::screen {

// Small and display-sized images: every byte of each can be written, a
// display-sized one starts on a huge-page boundary, and the memory of an
// image let go serves the next one of its size until the pool is trimmed.
TEST(ImageBufferPool, BuffersAreWholeAndDisplaySizedOnesStartOnAHugePageAndAreReused)
{
    ImageBufferPool& pool = ImageBufferPool::shared();
    for (const QSize size : {QSize(3, 5), QSize(640, 480), QSize(3840, 2160)}) {
        QImage image = pool.image(size, QImage::Format_RGB32);
        ASSERT_EQ(image.size(), size);
        ASSERT_EQ(image.bytesPerLine(), size.width() * 4);
        image.fill(0xff336699u);
        EXPECT_EQ(image.pixel(size.width() - 1, size.height() - 1), 0xff336699u);
        if (image.sizeInBytes() >= (qsizetype(2) << 20)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.constBits()) % (std::uintptr_t(2) << 20), 0u);
        }
        const uchar* bits = image.constBits();
        image = QImage();
        EXPECT_EQ(pool.image(size, QImage::Format_ARGB32_Premultiplied).constBits(), bits) << size.width();
    }
    pool.trim(std::chrono::seconds(0));
    QImage after = pool.image(QSize(3840, 2160), QImage::Format_RGB32);
    after.fill(Qt::white);
    EXPECT_EQ(after.pixel(0, 0), 0xffffffffu);
}

} // namespace stillwick::screen
