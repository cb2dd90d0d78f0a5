// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/PixelBuffer.h"

#include <QColorSpace>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Copies the four bytes of pixel (x, y) out of the buffer. Rows are taken as tightly packed, so in
// a buffer 5 pixels wide (0, 1) starts at byte (1 × 5 + 0) × 4 = 20. Nothing checks the range;
// callers pass coordinates inside the buffer.
std::vector<std::uint8_t> pixelAt(const PixelBuffer& buffer, std::int64_t x, std::int64_t y)
{
    const auto index = size_t((y * buffer.width + x) * 4);
    return {buffer.bytes.begin() + qsizetype(index), buffer.bytes.begin() + qsizetype(index) + 4};
}

} // namespace

TEST(PixelBuffer, ImagesWithoutPixelsGiveNoBuffer)
{
    EXPECT_FALSE(PixelBuffer::fromImage(QImage()).has_value());
    // QImage is null as soon as one side is zero, so neither a width nor a height alone makes a
    // buffer.
    EXPECT_FALSE(PixelBuffer::fromImage(QImage(0, 10, QImage::Format_ARGB32)).has_value());
    EXPECT_FALSE(PixelBuffer::fromImage(QImage(10, 0, QImage::Format_ARGB32)).has_value());
}

TEST(PixelBuffer, HoldsPremultipliedRgbaRowsFromTheTop)
{
    struct Case {
        QImage::Format format;
        QRgb pixel;
        std::vector<std::uint8_t> expected;
    };
    // Colours are scaled by alpha: 200, 100, 50 at alpha 128 become 100, 50, 25, since 200 × 128 /
    // 255 is about 100.4. Alpha 0 clears the colour entirely, and formats without alpha come out
    // as 255.
    const std::vector<Case> cases{
        {QImage::Format_RGB32, qRgb(255, 0, 0), {255, 0, 0, 255}},
        {QImage::Format_ARGB32, qRgba(255, 0, 0, 255), {255, 0, 0, 255}},
        {QImage::Format_ARGB32, qRgba(200, 100, 50, 0), {0, 0, 0, 0}},
        {QImage::Format_ARGB32, qRgba(200, 100, 50, 128), {100, 50, 25, 128}},
        {QImage::Format_RGB888, qRgb(1, 2, 3), {1, 2, 3, 255}},
    };
    for (const Case& testCase : cases) {
        QImage image(1, 1, testCase.format);
        image.setPixel(0, 0, testCase.pixel);
        const auto buffer = PixelBuffer::fromImage(image);
        ASSERT_TRUE(buffer.has_value());
        EXPECT_EQ(buffer->width, 1);
        EXPECT_EQ(buffer->height, 1);
        EXPECT_EQ(buffer->bytes, testCase.expected) << "format " << testCase.format;
    }

    // Corners land at index 0 and (width × height − 1) × 4, with no row padding.
    QImage image(5, 3, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill gives the ones not set below a defined
    // value.
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(10, 20, 30));
    image.setPixel(4, 2, qRgb(40, 50, 60));
    image.setPixel(0, 1, qRgb(70, 80, 90));
    const auto buffer = PixelBuffer::fromImage(image);
    ASSERT_TRUE(buffer.has_value());
    EXPECT_EQ(buffer->bytes.size(), 5u * 3u * 4u);
    EXPECT_EQ(pixelAt(*buffer, 0, 0), (std::vector<std::uint8_t>{10, 20, 30, 255}));
    // The range runs to the end of the bytes, so the last pixel, at byte 56 of 60, must also be
    // the final four bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer->bytes.begin() + (5 * 3 - 1) * 4, buffer->bytes.end()),
              (std::vector<std::uint8_t>{40, 50, 60, 255}));
    EXPECT_EQ(pixelAt(*buffer, 0, 1), (std::vector<std::uint8_t>{70, 80, 90, 255}));
}

TEST(PixelBuffer, ConvertsOtherColourSpacesToSrgb)
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(128, 128, 128));
    // setColorSpace tags the image without touching its pixels. The stored value stays 128, so a
    // change in the result comes from fromImage.
    image.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    const auto buffer = PixelBuffer::fromImage(image);
    ASSERT_TRUE(buffer.has_value());
    // Linear 0.5 is about 188 when sRGB-encoded.
    EXPECT_NEAR(buffer->bytes[0], 188, 2);
    // Alpha is no colour channel and must not go through the transfer curve.
    EXPECT_EQ(buffer->bytes[3], 255);
}

TEST(PixelBuffer, LargestOverlapPicksTheEarliestOfTheLargest)
{
    const QRectF rect(0, 0, 100, 100);
    struct Case {
        const char* name;
        QList<QRectF> rects;
        std::optional<std::int64_t> expected;
    };
    // Areas decide, not positions. The tie is 50 × 100 on both sides. In "larger later wins" 10 ×
    // 100 = 1000 loses to 40 × 40 = 1600, and in "inside counts" 5 × 100 = 500 loses to 30 × 30 =
    // 900. The negative size covers 40 to 100 on both axes. Touching without area counts as no
    // overlap.
    const std::vector<Case> cases{
        {"empty list", {}, std::nullopt},
        {"no overlap", {QRectF(200, 200, 10, 10)}, std::nullopt},
        {"shares an edge only", {QRectF(100, 0, 50, 100), QRectF(0, 100, 100, 5)}, std::nullopt},
        {"shares a corner only", {QRectF(100, 100, 10, 10)}, std::nullopt},
        {"tie goes to the first", {QRectF(-50, 0, 100, 100), QRectF(50, 0, 100, 100)}, 0},
        {"larger later wins", {QRectF(90, 0, 100, 100), QRectF(-10, -10, 50, 50)}, 1},
        {"inside counts with its own area", {QRectF(-95, 0, 100, 100), QRectF(20, 20, 30, 30)}, 1},
        {"edge toucher skipped before a real one", {QRectF(-20, 0, 20, 100), QRectF(95, 95, 20, 20)}, 1},
        {"negative size is normalised", {QRectF(100, 100, -60, -60)}, 0},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(indexOfLargestOverlap(testCase.rects, rect), testCase.expected) << testCase.name;
}
