// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureDecoration.h"
#include "capture/DecorationRenderer.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace stillwick;

namespace {

const QRgb kRed = qRgb(255, 0, 0);

QImage filled(int width, int height, QColor color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

// A small window-like picture: title bar, light body, a few lines of "text".
QImage windowFixture(int width, int height)
{
    QImage image = filled(width, height, QColor(250, 250, 250));
    QPainter painter(&image);
    painter.fillRect(0, 0, width, 44, QColor(225, 225, 228));
    const QColor lights[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(lights[i]);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(26 + 36 * i, 22), 11, 11);
    }
    for (int line = 0; line < 6; ++line)
        painter.fillRect(32, 80 + line * 34, (width - 64) * (6 - line % 3) / 6, 14, QColor(60, 70, 90));
    return image;
}

CaptureDecoration plain()
{
    return CaptureDecoration{};
}

int channelDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))
        + std::abs(qAlpha(a) - qAlpha(b));
}

QRgb opaque(QColor color)
{
    return color.rgba();
}

} // namespace

TEST(DecorationRenderer, NothingToDrawGivesTheVeryImage)
{
    const QImage image = windowFixture(120, 90);
    const std::optional<QImage> same = CaptureDecoration::render(image, plain(), 2);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->cacheKey(), image.cacheKey());

    // Auto-balance alone crops and draws no canvas; a uniform image stays itself.
    CaptureDecoration trim;
    trim.autoBalance = true;
    const QImage uniform = filled(50, 40, Qt::white);
    EXPECT_EQ(CaptureDecoration::render(uniform, trim, 2)->cacheKey(), uniform.cacheKey());
    QImage framed = filled(50, 40, Qt::white);
    QPainter(&framed).fillRect(10, 5, 20, 30, Qt::black);
    const std::optional<QImage> cropped = CaptureDecoration::render(framed, trim, 2);
    ASSERT_TRUE(cropped.has_value());
    EXPECT_EQ(cropped->size(), QSize(20, 30));
    EXPECT_EQ(cropped->pixel(0, 0), qRgb(0, 0, 0));
}

TEST(DecorationRenderer, BackdropPaddingIsScaledAndSurroundsTheImage)
{
    CaptureDecoration decoration;
    decoration.backdrop = Backdrop::ocean;
    decoration.padding = 48;
    const std::optional<QImage> result = CaptureDecoration::render(filled(100, 60, kRed), decoration, 2);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), QSize(292, 252));
    EXPECT_EQ(result->format(), QImage::Format_ARGB32_Premultiplied);
    // The image's first and last pixels sit 96 pixels in from every edge.
    EXPECT_EQ(result->pixel(96, 96), kRed);
    EXPECT_EQ(result->pixel(195, 155), kRed);
    for (const QPoint outside : {QPoint(95, 96), QPoint(96, 95), QPoint(196, 155), QPoint(195, 156)}) {
        EXPECT_NE(result->pixel(outside), kRed) << outside.x() << "," << outside.y();
        EXPECT_EQ(qAlpha(result->pixel(outside)), 255) << "the backdrop is opaque";
    }
    // The gradient runs from the top-left corner's colour to the bottom-right's.
    EXPECT_LE(channelDistance(result->pixel(0, 0), opaque(QColor::fromRgbF(0.06f, 0.20f, 0.45f))), 6);
    EXPECT_LE(channelDistance(result->pixel(291, 251), opaque(QColor::fromRgbF(0.10f, 0.55f, 0.75f))), 6);
}

TEST(DecorationRenderer, ShadowWithoutBackdropLiesBelowOnATransparentMargin)
{
    CaptureDecoration decoration;
    decoration.shadow = true;
    decoration.padding = 48; // not used without a backdrop
    const std::optional<QImage> result = CaptureDecoration::render(filled(100, 60, kRed), decoration, 2);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), QSize(276, 236));
    EXPECT_EQ(result->pixel(88, 88), kRed);
    EXPECT_EQ(result->pixel(187, 147), kRed);
    EXPECT_EQ(result->pixel(0, 0), 0u) << "corners stay transparent";
    EXPECT_EQ(result->pixel(275, 0), 0u);

    // A rectangle's Gaussian shadow is the product of two normal
    // distribution differences: the probes check the blur (σ = 32 pixels,
    // half the blur at scale 2), the 24-pixel offset downwards and the 0.32
    // opacity at once.
    const auto expected = [](double x, double y) {
        const double sigma = 32;
        const auto phi = [&](double t) { return 0.5 * std::erfc(-t / (sigma * std::sqrt(2.0))); };
        const QRectF shape(88, 88 + 24, 100, 60);
        const double cx = x + 0.5;
        const double cy = y + 0.5;
        return 255 * 0.32 * (phi(shape.right() - cx) - phi(shape.left() - cx))
            * (phi(shape.bottom() - cy) - phi(shape.top() - cy));
    };
    const QPoint probes[] = {{138, 167}, {138, 207}, {78, 142}, {197, 142}, {60, 60}, {138, 70}, {200, 190}};
    for (const QPoint probe : probes) {
        const QRgb pixel = result->pixel(probe);
        EXPECT_NEAR(qAlpha(pixel), expected(probe.x(), probe.y()), 3) << probe.x() << "," << probe.y();
        EXPECT_EQ(qRed(pixel) + qGreen(pixel) + qBlue(pixel), 0) << "the shadow is black";
    }
    EXPECT_GT(qAlpha(result->pixel(138, 167)), qAlpha(result->pixel(138, 68)) + 20) << "below is darker than above";
}

TEST(DecorationRenderer, ShadowWithoutRoundedCornersFollowsTheImageAlpha)
{
    // Only the right half of the image is opaque: so is only that half of the
    // shadow's source.
    QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(50, 0, 50, 60, kRed);
    CaptureDecoration decoration;
    decoration.shadow = true;
    const std::optional<QImage> result = CaptureDecoration::render(image, decoration, 2);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), QSize(276, 236));
    const int belowY = 88 + 60 + 20;
    EXPECT_GT(qAlpha(result->pixel(88 + 90, belowY)), qAlpha(result->pixel(88 + 10, belowY)) + 10);
    // Inside the transparent half the shadow shows through.
    EXPECT_GT(qAlpha(result->pixel(88 + 40, 88 + 50)), 10);
    EXPECT_EQ(result->pixel(88 + 60, 88 + 30), kRed);
}

TEST(DecorationRenderer, CanvasShapeCentresTheImageWithTheOddPixelLeftAndBelow)
{
    CaptureDecoration decoration;
    decoration.backdrop = Backdrop::paper;
    decoration.padding = 48;
    decoration.aspect = CanvasAspect::square;
    std::optional<QImage> result = CaptureDecoration::render(filled(100, 60, kRed), decoration, 2);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), QSize(292, 292));
    EXPECT_EQ(result->pixel(96, 116), kRed);
    EXPECT_NE(result->pixel(96, 115), kRed);
    EXPECT_EQ(result->pixel(195, 175), kRed);
    EXPECT_NE(result->pixel(195, 176), kRed);
    EXPECT_EQ(result->pixel(0, 0), opaque(QColor::fromRgbF(0.96f, 0.95f, 0.93f)));

    // 101 × 60 with 10 points at scale 1 → 121 × 80 → square 121 × 121:
    // 61 rows are left over, 31 go below the image and 30 above.
    decoration.padding = 10;
    result = CaptureDecoration::render(filled(101, 60, kRed), decoration, 1);
    ASSERT_EQ(result->size(), QSize(121, 121));
    EXPECT_EQ(result->pixel(10, 30), kRed);
    EXPECT_NE(result->pixel(10, 29), kRed);
    EXPECT_EQ(result->pixel(110, 89), kRed);
    EXPECT_NE(result->pixel(110, 90), kRed);

    // 101 × 61 → 121 × 81 → 16:9 widens to 144 × 81: 43 columns over, 22 of
    // them to the left.
    decoration.aspect = CanvasAspect::landscape16x9;
    result = CaptureDecoration::render(filled(101, 61, kRed), decoration, 1);
    ASSERT_EQ(result->size(), QSize(144, 81));
    EXPECT_EQ(result->pixel(22, 10), kRed);
    EXPECT_NE(result->pixel(21, 10), kRed);
}

TEST(DecorationRenderer, BorderHugsTheRoundedImageFromOutside)
{
    CaptureDecoration decoration;
    decoration.cornerRadius = 10;
    decoration.borderWidth = 2;
    decoration.borderColor = QStringLiteral("#0000FF");
    const std::optional<QImage> result = CaptureDecoration::render(filled(100, 60, kRed), decoration, 2);
    ASSERT_TRUE(result.has_value());
    // Margin = the border: 4 pixels on each side, the image at (4, 4).
    ASSERT_EQ(result->size(), QSize(108, 68));
    const QRgb blue = qRgb(0, 0, 255);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(result->pixel(x, 34), blue) << x;
    EXPECT_EQ(result->pixel(4, 34), kRed) << "the line's inner edge touches the image";
    EXPECT_EQ(result->pixel(54, 0), blue);
    EXPECT_EQ(result->pixel(54, 3), blue);
    EXPECT_EQ(result->pixel(54, 4), kRed);
    // The corners: the line's outer edge has radius 24 about (24, 24), the
    // image's outline radius 20.
    EXPECT_EQ(result->pixel(1, 1), 0u) << "outside the rounded line";
    EXPECT_EQ(result->pixel(8, 8), blue) << "on the line at its corner";
    EXPECT_EQ(result->pixel(12, 12), kRed) << "inside the rounded image";
}

TEST(DecorationRenderer, RoundedCornersAreTransparentAndTheShadowShapeStaysHidden)
{
    CaptureDecoration decoration;
    decoration.cornerRadius = 10;
    std::optional<QImage> result = CaptureDecoration::render(filled(100, 60, kRed), decoration, 2);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), QSize(100, 60)) << "no margin without border, shadow or backdrop";
    EXPECT_EQ(qAlpha(result->pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(result->pixel(2, 2)), 0);
    EXPECT_EQ(result->pixel(10, 10), kRed);
    // Antialiased: where the diagonal crosses the curve, pixels are partly covered.
    bool partial = false;
    for (int i = 0; i < 10; ++i) {
        const int alpha = qAlpha(result->pixel(i, i));
        partial = partial || (alpha > 0 && alpha < 255);
    }
    EXPECT_TRUE(partial);

    decoration.shadow = true;
    decoration.backdrop = Backdrop::paper;
    decoration.padding = 20;
    result = CaptureDecoration::render(filled(100, 60, kRed), decoration, 2);
    ASSERT_TRUE(result.has_value());
    // Just outside the image's rounded corner only the paper and a light
    // shadow show, never the opaque shape cast under the image.
    const QRgb corner = result->pixel(40 + 1, 40 + 1);
    EXPECT_GT(qRed(corner), 150);
    EXPECT_GT(qGreen(corner), 150);
}

TEST(DecorationRenderer, BorderColourThatDoesNotParseFallsBack)
{
    struct Case {
        const char* text;
        QRgb expected;
    };
    const Case cases[] = {
        {"#00ff00", qRgb(0, 255, 0)},    {" \t##00FF00 ", qRgb(0, 255, 0)}, {"00FF00", qRgb(0, 255, 0)},
        {"#00FF00\n", qRgb(29, 29, 31)}, {"#0F0", qRgb(29, 29, 31)},        {"#00GG00", qRgb(29, 29, 31)},
        {"", qRgb(29, 29, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CaptureDecoration decoration;
        decoration.borderWidth = 3;
        decoration.borderColor = QString::fromLatin1(c.text);
        const std::optional<QImage> result = CaptureDecoration::render(filled(20, 20, kRed), decoration, 1);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->size(), QSize(26, 26));
        EXPECT_EQ(result->pixel(0, 0), c.expected) << "square corners are filled";
        EXPECT_EQ(result->pixel(1, 13), c.expected);
        EXPECT_EQ(result->pixel(3, 13), kRed);
    }
}

TEST(DecorationRenderer, PictureBackdropCoversTheCanvasCutEvenly)
{
    // 400 × 100, red rising with the column: the canvas shows which columns
    // survive.
    QImage picture(400, 100, QImage::Format_RGB32);
    for (int x = 0; x < 400; ++x) {
        for (int y = 0; y < 100; ++y)
            picture.setPixel(x, y, qRgb(x * 255 / 399, 0, 80));
    }
    CaptureDecoration decoration;
    decoration.backdrop = Backdrop::image;
    decoration.padding = 48;
    decoration.backgroundImage = ImageAsset::make(picture);
    const std::optional<QImage> result = CaptureDecoration::render(filled(104, 104, Qt::white), decoration, 1);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), QSize(200, 200));
    // Scaled by 2 to the canvas height: columns 150 to 250 remain, 150 cut
    // from each side.
    EXPECT_NEAR(qRed(result->pixel(0, 20)), 150 * 255 / 399, 3);
    EXPECT_NEAR(qRed(result->pixel(199, 20)), 250 * 255 / 399, 3);
    EXPECT_NEAR(qBlue(result->pixel(100, 180)), 80, 2);

    decoration.backgroundImage = nullptr;
    const std::optional<QImage> grey = CaptureDecoration::render(filled(104, 104, Qt::white), decoration, 1);
    EXPECT_EQ(grey->pixel(0, 0), qRgb(128, 128, 128));
}

TEST(DecorationRenderer, GradientsRunBetweenTheirCornerColours)
{
    for (const Backdrop backdrop :
         {Backdrop::aurora, Backdrop::sunset, Backdrop::ocean, Backdrop::mint, Backdrop::graphite}) {
        SCOPED_TRACE(rawValue(backdrop).toStdString());
        CaptureDecoration decoration;
        decoration.backdrop = backdrop;
        decoration.padding = 40;
        const std::optional<QImage> result = CaptureDecoration::render(filled(40, 40, kRed), decoration, 1);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->size(), QSize(120, 120));
        const DecorationRenderer::BackdropColors colors = *DecorationRenderer::colors(backdrop);
        const QRgb first = colors.first.rgba();
        const QRgb second = colors.second->rgba();
        EXPECT_LE(channelDistance(result->pixel(0, 0), first), 6);
        EXPECT_LE(channelDistance(result->pixel(result->width() - 1, result->height() - 1), second), 6);
        // On a square canvas the other corners lie halfway along the gradient.
        const QRgb middle = result->pixel(result->width() - 1, 0);
        const QRgb mix = qRgb((qRed(first) + qRed(second)) / 2, (qGreen(first) + qGreen(second)) / 2,
                              (qBlue(first) + qBlue(second)) / 2);
        EXPECT_LE(channelDistance(middle, mix), 6);
        EXPECT_LE(channelDistance(result->pixel(0, result->height() - 1), middle), 3);
    }
}

TEST(DecorationRenderer, EveryBackdropLeavesAPicture)
{
    const QImage window = windowFixture(560, 360);
    QImage picture(300, 200, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QRadialGradient gradient(QPointF(100, 60), 260);
        gradient.setColorAt(0, QColor(255, 214, 140));
        gradient.setColorAt(1, QColor(90, 40, 120));
        painter.fillRect(picture.rect(), gradient);
    }
    for (const Backdrop backdrop : allCases<Backdrop>()) {
        SCOPED_TRACE(rawValue(backdrop).toStdString());
        CaptureDecoration decoration;
        decoration.backdrop = backdrop;
        decoration.shadow = true;
        decoration.padding = 48;
        decoration.cornerRadius = backdrop == Backdrop::none ? 0 : 10;
        decoration.borderWidth = backdrop == Backdrop::graphite ? 1 : 0;
        decoration.borderColor = QStringLiteral("#8E8E93");
        decoration.aspect = backdrop == Backdrop::mint ? CanvasAspect::landscape16x9 : CanvasAspect::auto_;
        if (backdrop == Backdrop::image)
            decoration.backgroundImage = ImageAsset::make(picture);
        const std::optional<QImage> result = CaptureDecoration::render(window, decoration, 2);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->size().width() >= window.width() + 2 * 88, true);
        test::saveArtifact(*result, QStringLiteral("decoration-") + rawValue(backdrop));
    }
}

TEST(DecorationRenderer, CanvasThatCannotExistGivesNothing)
{
    CaptureDecoration decoration;
    decoration.backdrop = Backdrop::paper;
    decoration.padding = -10;
    EXPECT_FALSE(CaptureDecoration::render(filled(10, 10, kRed), decoration, 1).has_value());
}

TEST(DecorationRenderer, AutoBalanceTrimsBeforeTheCanvasIsSized)
{
    QImage screenshot = filled(300, 200, QColor(236, 236, 236));
    QPainter(&screenshot).fillRect(QRect(40, 30, 120, 80), QColor(30, 30, 34));
    CaptureDecoration decoration;
    decoration.backdrop = Backdrop::graphite;
    decoration.padding = 10;
    decoration.autoBalance = true;
    const std::optional<QImage> result = CaptureDecoration::render(screenshot, decoration, 1);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), QSize(140, 100));
    EXPECT_EQ(result->pixel(10, 10), qRgb(30, 30, 34));
}

TEST(ContentRect, FindsTheBoxThatDiffersFromTheTopLeftPixel)
{
    struct Case {
        const char* name;
        QSize size;
        std::vector<QRect> content; // filled with the content colour
        QColor contentColour;
        QRect expected;
    };
    const QColor light(236, 236, 236);
    const QColor dark(30, 30, 34);
    const Case cases[] = {
        {"dark window on light background", {300, 200}, {QRect(40, 30, 120, 80)}, dark, QRect(40, 30, 120, 80)},
        {"scattered content spans its bounding box",
         {100, 100},
         {QRect(10, 50, 2, 2), QRect(70, 20, 5, 1)},
         dark,
         QRect(10, 20, 65, 32)},
        {"uniform image stays whole", {80, 60}, {}, dark, QRect(0, 0, 80, 60)},
        {"a single row of content leaves it whole", {80, 60}, {QRect(5, 30, 50, 1)}, dark, QRect(0, 0, 80, 60)},
        {"a single column of content leaves it whole", {80, 60}, {QRect(30, 5, 1, 40)}, dark, QRect(0, 0, 80, 60)},
        {"one pixel high", {80, 1}, {QRect(10, 0, 5, 1)}, dark, QRect(0, 0, 80, 1)},
        {"one pixel wide", {1, 80}, {QRect(0, 10, 1, 5)}, dark, QRect(0, 0, 1, 80)},
        {"content only in the last row is not found", {80, 60}, {QRect(10, 59, 10, 1)}, dark, QRect(0, 0, 80, 60)},
        {"difference of 12 is within tolerance",
         {80, 60},
         {QRect(10, 10, 20, 20)},
         QColor(240, 240, 240),
         QRect(0, 0, 80, 60)},
        {"difference of 13 is content",
         {80, 60},
         {QRect(10, 10, 20, 20)},
         QColor(240, 240, 241),
         QRect(10, 10, 20, 20)},
        {"content reaching the edges", {50, 40}, {QRect(0, 1, 50, 39)}, dark, QRect(0, 1, 50, 39)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = filled(c.size.width(), c.size.height(), light);
        for (const QRect& rect : c.content)
            QPainter(&image).fillRect(rect, c.contentColour);
        EXPECT_EQ(CaptureDecoration::contentRect(image, 12), c.expected);
    }
}

TEST(ContentRect, ComparesPremultipliedColourIgnoringAlpha)
{
    // Transparent pixels of any colour read as black once premultiplied.
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(qRgba(255, 255, 255, 0));
    for (int y = 10; y < 20; ++y) {
        for (int x = 5; x < 30; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));
    }
    image.setPixel(35, 35, qRgba(0, 0, 0, 255)); // opaque black equals the transparent corner
    EXPECT_EQ(CaptureDecoration::contentRect(image, 12), QRect(5, 10, 25, 10));
}
