// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Blur.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace stillwick;

namespace {

// The blurred edge of a wide block follows the normal distribution's
// cumulative curve: 255 × Φ(−d / σ) at d pixels outside the edge.
double expectedAt(double distanceOutside, double sigma)
{
    return 255.0 * 0.5 * std::erfc(distanceOutside / (sigma * std::sqrt(2.0)));
}

} // namespace

TEST(Blur, EdgeOfABlockFollowsTheGaussianCurve)
{
    // Both the exact kernel (small deviations) and the box passes (large ones).
    for (const double sigma : {2.0, 5.0, 16.0, 40.0}) {
        SCOPED_TRACE(sigma);
        const int size = int(12 * sigma) + 40;
        QImage mask(size, 3, QImage::Format_Alpha8);
        mask.fill(0);
        // Right half opaque: the edge lies at x = size/2.
        for (int y = 0; y < 3; ++y)
            std::memset(mask.scanLine(y) + size / 2, 255, size_t(size - size / 2));
        Blur::gaussian(mask, sigma);
        const uchar* row = mask.constScanLine(1);
        for (const double k : {-2.0, -1.0, 0.0, 1.0, 2.0}) {
            const int x = size / 2 - 1 - int(std::lround(k * sigma));
            const double outside = size / 2 - (x + 0.5); // from the pixel's centre to the edge
            EXPECT_NEAR(row[x], expectedAt(outside, sigma), 5.0) << "at " << k << " sigma";
        }
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[size - 1], 255) << "the edge repeats past the image";
    }
}

TEST(Blur, PremultipliedColoursStayPremultiplied)
{
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 20; y < 40; ++y) {
        for (int x = 20; x < 40; ++x)
            image.setPixel(x, y, qRgba(200, 40, 0, 255));
    }
    const QImage original = image;
    Blur::gaussian(image, 8);
    EXPECT_EQ(original.pixel(0, 0), 0u) << "copies keep their pixels";
    for (int x = 0; x < 60; ++x) {
        const QRgb pixel = image.pixel(x, 30);
        EXPECT_LE(qRed(pixel), qAlpha(pixel));
        EXPECT_LE(qGreen(pixel), qAlpha(pixel));
    }
    EXPECT_GT(qAlpha(image.pixel(15, 30)), 0);
    EXPECT_LT(qAlpha(image.pixel(30, 30)), 255);

    QImage empty;
    Blur::gaussian(empty, 4);
    EXPECT_TRUE(empty.isNull());
}
