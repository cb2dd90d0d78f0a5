// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ImageTransform.h"

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Four coloured quadrants and a marker pixel, so every rotation and flip
// tells itself apart.
QImage quadrants(int width, int height)
{
    // Every colour used here is opaque, so premultiplying changes nothing and pixel() gives back
    // the very values set.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer halves: in a 300 × 200 image the right half starts at x = 150 and the bottom
            // half at y = 100.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            image.setPixel(x, y, right ? (bottom ? 0xff0000ffu : 0xff00ff00u) : (bottom ? 0xffffff00u : 0xffff0000u));
        }
    }
    // Too small an image has no pixel (10, 20) and goes without the marker; the 40 × 20 picture
    // further down is one, its last row being 19.
    if (width > 10 && height > 20)
        image.setPixel(10, 20, 0xff123456u);
    return image;
}

} // namespace

TEST(ImageTransform, PointMapsOfA300By200Image)
{
    const QSize old(300, 200);
    struct Case {
        ImageTransform transform;
        QSize size;
        QPointF point;
    };
    // Expected results for the point (10, 20). A right turn gives (200 - 20, 10), a left turn (20,
    // 300 - 10), a flip mirrors one coordinate. Resizing to 150 × 400 halves x and doubles y. A
    // size of 0 × 0 counts as 1 × 1, so the factors are 1/300 and 1/200 and not zero.
    const Case cases[] = {
        {ImageTransform::rotateRight(), {200, 300}, {180, 10}},
        {ImageTransform::rotateLeft(), {200, 300}, {20, 290}},
        {ImageTransform::flipHorizontal(), {300, 200}, {290, 20}},
        {ImageTransform::flipVertical(), {300, 200}, {10, 180}},
        {ImageTransform::resize(150, 400), {150, 400}, {5, 40}},
        {ImageTransform::resize(0, 0), {1, 1}, {10.0 / 300, 20.0 / 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.transform.newSize(old), c.size);
        const QPointF mapped = c.transform.map({10, 20}, old);
        // The resize cases go through fractions such as 10/300 that a double cannot hold exactly,
        // hence a tolerance.
        EXPECT_NEAR(mapped.x(), c.point.x(), 1e-12);
        EXPECT_NEAR(mapped.y(), c.point.y(), 1e-12);
    }
}

TEST(ImageTransform, PicturesMoveAsTheirPointsDo)
{
    const QImage image = quadrants(300, 200);
    for (const ImageTransform& transform : {ImageTransform::rotateRight(), ImageTransform::rotateLeft(),
                                            ImageTransform::flipHorizontal(), ImageTransform::flipVertical()}) {
        const std::optional<QImage> result = transformImage(image, transform);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), transform.newSize(image.size()));
        // The marker pixel's centre (10.5, 20.5) lands on a pixel centre.
        const QPointF marker = transform.map({10.5, 20.5}, image.size());
        // A right turn maps the centre to (179.5, 10.5), which truncates to pixel (179, 10).
        // Mapping the corner (10, 20) instead would give x = 180, one pixel too far.
        EXPECT_EQ(result->pixel(int(marker.x()), int(marker.y())), 0xff123456u);
    }
    // Back and forth restores every pixel.
    const QImage there = *transformImage(image, ImageTransform::rotateRight());
    // QImage's comparison also wants equal formats, so the image turned twice is converted first.
    // The double flip below is compared directly and must therefore keep its format.
    EXPECT_EQ(transformImage(there, ImageTransform::rotateLeft())->convertToFormat(image.format()), image);
    const QImage flipped = *transformImage(image, ImageTransform::flipHorizontal());
    EXPECT_EQ(*transformImage(flipped, ImageTransform::flipHorizontal()), image);

    // Zero and negative sides are both raised to one pixel, while a null image, as tested last,
    // gives no result.
    const std::optional<QImage> tiny = transformImage(image, ImageTransform::resize(0, -5));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), QSize(1, 1));
    EXPECT_FALSE(transformImage(QImage(), ImageTransform::rotateLeft()));
}

TEST(ImageTransform, AnnotationsFollowTheImage)
{
    const int w = 300;
    const int h = 200;
    // Resizing to half width and full height scales strokes by 0.75.
    const auto resized = transformAnnotation(Annotation(Annotation::Arrow{{10, 20}, {100, 100}}),
                                             ImageTransform::resize(150, 200), w, h);
    ASSERT_TRUE(resized);
    // 0.75 is the mean of the factors 0.5 and 1, so a default stroke of 4 becomes 3.
    EXPECT_DOUBLE_EQ(resized->lineWidth, 3);
    EXPECT_EQ(resized->as<Annotation::Arrow>()->from, QPointF(5, 20));

    // Rectangles are carried standardized.
    const auto rectangle =
        transformAnnotation(Annotation(Annotation::Rectangle{{50, 50, -40, -20}}), ImageTransform::rotateRight(), w, h);
    // Standardized, the rectangle is (10, 30) with 40 × 20. Turned right, its x is 200 - (30 + 20)
    // = 150, its y the old x, and its sides change places.
    EXPECT_EQ(rectangle->as<Annotation::Rectangle>()->rect, QRectF(150, 10, 20, 40));

    // A text keeps its horizontal text; only the origin moves.
    Annotation text = Annotation(Annotation::Text{{10, 20}, QStringLiteral("hi")});
    const auto turned = transformAnnotation(text, ImageTransform::rotateRight(), w, h);
    EXPECT_EQ(turned->as<Annotation::Text>()->origin, QPointF(180, 10));
    EXPECT_EQ(turned->as<Annotation::Text>()->string, QStringLiteral("hi"));
    EXPECT_EQ(turned->id, text.id);

    // A small magnifier shrunk to a quarter keeps circles of 16 pixels.
    const auto magnifier = transformAnnotation(Annotation(Annotation::Magnifier{{0, 0, 10, 10}, {100, 100, 40, 40}}),
                                               ImageTransform::resize(75, 50), w, h);
    // The source's centre (5, 5) goes to 1.25 and its side of 10 to 2.5, which is raised to 16
    // about that centre. The target's centre (120, 120) goes to 30, and its side of 40 to 10,
    // raised likewise.
    EXPECT_EQ(magnifier->as<Annotation::Magnifier>()->source, QRectF(1.25 - 8, 1.25 - 8, 16, 16));
    EXPECT_EQ(magnifier->as<Annotation::Magnifier>()->target, QRectF(30 - 8, 30 - 8, 16, 16));

    // The spotlight keeps its shape.
    const auto spot = transformAnnotation(Annotation(Annotation::Spotlight{{0, 0, 10, 10}, true}),
                                          ImageTransform::flipVertical(), w, h);
    EXPECT_TRUE(spot->as<Annotation::Spotlight>()->oval);
    // The old bottom edge becomes the top: 200 - (0 + 10) = 190.
    EXPECT_EQ(spot->as<Annotation::Spotlight>()->rect, QRectF(0, 190, 10, 10));
}

TEST(ImageTransform, PicturesOfImageAnnotations)
{
    const ImageAssetRef asset = ImageAsset::make(quadrants(40, 20));
    const Annotation picture = Annotation(Annotation::Image{asset, {10, 10, 40, 20}});
    const auto rotated = transformAnnotation(picture, ImageTransform::rotateLeft(), 300, 200);
    ASSERT_TRUE(rotated);
    const auto* image = rotated->as<Annotation::Image>();
    EXPECT_NE(image->asset, asset) << "a turned picture is a new asset";
    EXPECT_EQ(image->asset->image().size(), QSize(20, 40));
    // A left turn keeps the old y as x and puts the old right edge at the top: 300 - (10 + 40) =
    // 250.
    EXPECT_EQ(image->rect, QRectF(10, 250, 20, 40));

    const auto resized = transformAnnotation(picture, ImageTransform::resize(600, 400), 300, 200);
    EXPECT_EQ(resized->as<Annotation::Image>()->asset, asset) << "a resize keeps the asset";

    // A picture that cannot be turned gives no annotation at all.
    const Annotation broken = Annotation(Annotation::Image{ImageAsset::make(QImage()), {0, 0, 5, 5}});
    // Turning needs the pixels and fails on a null picture. Resizing only changes the rectangle,
    // so the same annotation passes there.
    EXPECT_FALSE(transformAnnotation(broken, ImageTransform::rotateRight(), 300, 200));
    EXPECT_TRUE(transformAnnotation(broken, ImageTransform::resize(10, 10), 300, 200));
}

TEST(ImageTransform, StitchSizes)
{
    const QImage base = quadrants(400, 300);
    const QImage added = quadrants(100, 50);
    struct Case {
        QImage base;
        QImage added;
        StitchPlacement placement;
        int gap;
        QSize size;
        QPoint addedCorner;
    };
    // Placed right, the added image takes the base's height; placed below, its width. A gap of 10
    // moves the corner and adds to the size. In the last case 10 × 400 scaled to a height of 100
    // would be 2.5 wide and is rounded to 3.
    const Case cases[] = {
        {base, added, StitchPlacement::right, 0, {1000, 300}, {400, 0}}, // scaled by 6 to 600 × 300
        {base, added, StitchPlacement::below, 0, {400, 500}, {0, 300}}, // scaled by 4 to 400 × 200
        {base, added, StitchPlacement::below, 10, {400, 510}, {0, 310}},
        {quadrants(800, 100), quadrants(10, 400), StitchPlacement::right, 0, {803, 100}, {800, 0}},
    };
    for (const Case& c : cases) {
        const std::optional<QImage> stitched = stitchImage(c.base, c.added, c.placement, c.gap);
        ASSERT_TRUE(stitched);
        EXPECT_EQ(stitched->size(), c.size);
        EXPECT_EQ(stitched->pixel(1, 1), 0xffff0000u) << "the base at the top-left";
        EXPECT_EQ(stitched->pixel(c.addedCorner + QPoint(0, 1)), 0xffff0000u) << "the added image's top-left";
    }
    // The gap stays transparent.
    const QImage gapped = *stitchImage(base, added, StitchPlacement::right, 20);
    // The base ends at x = 400 and the gap covers 400 to 419, so x = 410 lies in its middle.
    EXPECT_EQ(qAlpha(gapped.pixel(410, 100)), 0);
}
