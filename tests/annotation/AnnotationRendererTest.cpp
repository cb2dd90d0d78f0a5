// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationRenderer.h"
#include "support/BuildPaths.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace stillwick;
using stillwick::test::filledImage;

namespace {

// Lies in the source tree, so a run in update mode replaces the very file that later runs compare
// with.
const QString kGoldenPath = stillwick::test::sourcePath("tests/annotation/golden/all-kinds-1200x800.png");

// Names must match exactly, including case. An unknown name gives red instead of failing the test.
AnnotationColor preset(const char* name)
{
    for (const auto& preset : AnnotationColor::presets()) {
        if (qstrcmp(preset.name, name) == 0)
            return preset.color;
    }
    return AnnotationColors::red;
}

// A screenshot-like base: panels, stripes and lines of "private" text, all
// drawn from fixed values.
QImage fixtureBase()
{
    QImage image = test::gradientImage(1200, 800, QColor(236, 240, 246), QColor(200, 214, 232));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 1200, 70), QColor(40, 44, 52));
    // Twelve stripes, 20 wide and 40 apart, fill x = 640 to 1100. They lie wholly inside the
    // rectangular spotlight of the fixture list, which spans 600 to 1140.
    for (int i = 0; i < 12; ++i)
        painter.fillRect(QRect(640 + i * 40, 420, 20, 160), i % 2 ? QColor(30, 120, 255) : QColor(255, 170, 40));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The size is set in pixels, so it does not depend on the screen's resolution.
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    const char* lines[] = {"Invoice 4711 — due 2026-03-01", "jane.doe@example.com", "Card 4111 1111 1111 1111",
                           "Token sk-0000-TEST-ONLY", "Meeting notes: ship the editor"};
    // The baselines fall at 130, 172, 214, 256 and 298. The annotations are placed to match: the
    // orange frame surrounds the first line, the hiding areas cover the next three and the
    // highlighter runs along the last.
    for (int i = 0; i < 5; ++i)
        painter.drawText(QPoint(60, 130 + i * 42), QString::fromUtf8(lines[i]));
    // Painting must be finished before the image is returned, because the painter would otherwise
    // still be active on it at that point.
    painter.end();
    return image;
}

QImage fixturePicture()
{
    QImage picture = test::gradientImage(160, 100, QColor(120, 60, 200), QColor(20, 200, 160));
    // The white square sits in one corner only, so a mirrored or turned picture would look
    // different. The temporary painter ends with this statement, before the picture is returned.
    QPainter(&picture).fillRect(QRect(10, 10, 40, 40), Qt::white);
    return picture;
}

// Every kind, with each text style and a curved arrow, listed in an order
// that the layers must sort out (the spotlight after an arrow, blur after
// pixelate over the same text).
QList<Annotation> fixtureAnnotations()
{
    QList<Annotation> list;
    list.append(Annotation(Annotation::Arrow{{80, 700}, {300, 560}}, AnnotationColors::red, 8));
    Annotation curved = Annotation(Annotation::Arrow{{360, 720}, {560, 620}}, preset("Blue"), 8);
    curved.curved = true;
    list.append(curved);
    list.append(Annotation(Annotation::Spotlight{{600, 400, 540, 200}, false}, AnnotationColors::red, 8));
    list.append(Annotation(Annotation::Spotlight{{1020, 80, 140, 140}, true}, AnnotationColors::red, 8));
    list.append(Annotation(Annotation::Line{{700, 100}, {950, 180}}, preset("Green"), 6));
    list.append(Annotation(Annotation::Rectangle{{50, 100, 420, 40}}, preset("Orange"), 4));
    Annotation filled = Annotation(Annotation::Ellipse{{480, 240, 120, 70}}, preset("Purple"), 8);
    filled.filled = true;
    list.append(filled);
    PointList wave;
    // 61 points, 6 pixels apart, run from x = 700 to 1060 and swing 30 pixels to either side of y
    // = 260.
    for (int i = 0; i <= 60; ++i)
        wave.append(QPointF(700 + i * 6, 260 + 30 * std::sin(i / 6.0)));
    list.append(Annotation(Annotation::Pen{wave}, preset("Red"), 6));
    list.append(Annotation(Annotation::Highlighter{{{60, 300}, {200, 302}, {380, 300}}}, preset("Yellow"), 8));
    // The pixelated strip and the first blur share the area from x = 200 to 370 and y = 150 to
    // 190, so the result depends on their order in the list.
    list.append(Annotation(Annotation::Pixelate{{50, 150, 320, 40}}, AnnotationColors::red, 8));
    list.append(Annotation(Annotation::Blur{{200, 150, 260, 70}}, AnnotationColors::red, 8));
    list.append(Annotation(Annotation::Blur{{56, 236, 260, 30}}, AnnotationColors::red, 8));
    Annotation outlined = Annotation(Annotation::Text{{640, 620}, QStringLiteral("Outlined text")}, preset("White"), 4);
    list.append(outlined);
    Annotation plain =
        Annotation(Annotation::Text{{640, 680}, QStringLiteral("Plain\nthree lines\nof text")}, preset("Black"), 2);
    plain.textStyle = TextStyle::plain;
    list.append(plain);
    Annotation label = Annotation(Annotation::Text{{960, 700}, QStringLiteral("Label")}, preset("Green"), 4);
    label.textStyle = TextStyle::label;
    list.append(label);
    for (int i = 1; i <= 3; ++i)
        list.append(
            Annotation(Annotation::Counter{{100.0 + i * 70, 420}, i}, i == 2 ? preset("Yellow") : preset("Red"), 4));
    // The source reaches down to y = 172 and so into the pixelated strip that starts at 150. The
    // golden image thereby also pins what a magnifier shows of a hidden area.
    list.append(Annotation(Annotation::Magnifier{{60, 112, 60, 60}, {500, 70, 150, 150}}, preset("Black"), 4));
    // The negative width means the picture covers x = 840 to 1000, and it must still be drawn
    // unmirrored.
    list.append(Annotation(Annotation::Image{ImageAsset::make(fixturePicture()), {1000, 440, -160, 100}},
                           AnnotationColors::red, 8));
    return list;
}

// Takes the largest difference of the four channels, not their average, so a change in a single
// channel counts in full.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// The sum of absolute differences between horizontal neighbours: how much
// edge there is to read.
double edgeEnergy(const QImage& image, const QRect& area)
{
    // As 8-bit grey each pixel is one byte. Rows are fetched one at a time because QImage may pad
    // them, so they need not follow each other directly in memory.
    const QImage part = image.copy(area).convertToFormat(QImage::Format_Grayscale8);
    double energy = 0;
    for (int y = 0; y < part.height(); ++y) {
        const uchar* row = part.constScanLine(y);
        for (int x = 1; x < part.width(); ++x)
            energy += std::abs(int(row[x]) - int(row[x - 1]));
    }
    return energy;
}

// Colours that change across the image, with noise on top: every block of
// it averages to its own colour.
QImage varied(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    quint32 state = 11;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The unsigned product wraps at 32 bits, and the start value is fixed, so every run
            // makes the same image. Red rises with x and green with y, each with 0 to 15 of noise
            // added; blue is noise alone. Halfway across, red is about 127 plus the noise.
            state = state * 1664525u + 1013904223u;
            line[x] = qRgb((x * 255 / width + int(state >> 28)) & 0xff,
                           (y * 255 / height + int(state >> 24 & 15)) & 0xff, int(state >> 16 & 0xff));
        }
    }
    return image;
}

QImage noise(int width, int height, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    quint32 state = seed;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Uses the upper 24 bits as the colour, since the low bits of such a generator repeat
            // after few steps. Full alpha keeps any colour valid in the premultiplied format.
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

QImage render(const QImage& base, const QList<Annotation>& annotations, std::optional<QRectF> crop = std::nullopt)
{
    std::optional<QImage> result = AnnotationRenderer::flatten(base, annotations, crop);
    // A fatal assertion cannot be used in a function that returns a value. A failed render is
    // therefore recorded here and a null image returned, which the caller's own checks then see.
    EXPECT_TRUE(result);
    return result.value_or(QImage());
}

} // namespace

TEST(AnnotationRenderer, AllKindsMatchTheGoldenRendering)
{
    const QImage rendered = render(fixtureBase(), fixtureAnnotations());
    ASSERT_EQ(rendered.size(), QSize(1200, 800));
    // Saved before anything is compared, so the picture is there to look at even if the golden
    // file is missing or differs.
    test::saveArtifact(rendered, QStringLiteral("annotation-all-kinds"));
    // In update mode the new rendering replaces the golden file and the test ends without
    // comparing, so such a run proves nothing about the drawing.
    if (qEnvironmentVariableIntValue("STILLWICK_UPDATE_GOLDEN") == 1) {
        ASSERT_TRUE(rendered.save(kGoldenPath));
        std::printf("Golden rendering written to %s\n", qPrintable(kGoldenPath));
        return;
    }
    QImage golden(kGoldenPath);
    ASSERT_FALSE(golden.isNull()) << "missing " << kGoldenPath.toStdString();
    golden = golden.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(golden.size(), rendered.size());
    // Glyph edges may differ by a shade between font renderer versions; the
    // drawing itself must not.
    QImage difference(rendered.size(), QImage::Format_ARGB32_Premultiplied);
    difference.fill(Qt::black);
    // Two limits catch two kinds of change. Fewer than 0.2 % of the pixels, 1920 of 960000, may
    // differ by more than 40, which catches a moved or missing shape. The mean must stay below 1,
    // which catches a slight shift in colour over a large area.
    qint64 far = 0;
    double total = 0;
    for (int y = 0; y < rendered.height(); ++y) {
        for (int x = 0; x < rendered.width(); ++x) {
            const int d = channelDifference(rendered.pixel(x, y), golden.pixel(x, y));
            total += d;
            if (d > 40) {
                ++far;
                difference.setPixel(x, y, 0xffff0000u);
            }
        }
    }
    const double pixels = 1200.0 * 800.0;
    if (far > 0)
        test::saveArtifact(difference, QStringLiteral("annotation-all-kinds-difference"));
    EXPECT_LT(double(far) / pixels, 0.002) << far << " pixels differ clearly";
    EXPECT_LT(total / pixels, 1.0) << "mean difference";
}

TEST(AnnotationRenderer, PixelateMakesFlatBlocksOfTheRightSize)
{
    struct Case {
        QRect area;
        QSize block;
    };
    // The shorter side gives a target size, a third of it kept between 10 and 48, and the area is
    // then divided into whole blocks of equal size. For 300 × 200 the target is 48: 6 blocks of 50
    // across and 4 of 50 down. For 100 × 24 it is 10: 10 blocks across, but only 2 down, each 12
    // high.
    const Case cases[] = {
        {{100, 100, 300, 200}, {50, 50}}, // a third of 200 is past 48: 6 × 4 blocks
        {{20, 20, 100, 24}, {10, 12}}, // shorter side under 30: 10-pixel blocks
        {{40, 40, 144, 144}, {48, 48}}, // 144 and up: 48
        {{10, 300, 60, 60}, {20, 20}},
    };
    // Neighbouring blocks must average to different colours here, or blocks that are too wide
    // would pass unnoticed.
    const QImage base = varied(500, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area.width());
        const QImage result =
            render(base, {Annotation(Annotation::Pixelate{QRectF(c.area)}, AnnotationColors::red, 8)});
        // QRect::bottom() is the last row inside, top + height - 1. For rows 100 to 299 the loop
        // starts blocks at 100, 150, 200 and 250.
        for (int by = c.area.top(); by < c.area.bottom(); by += c.block.height()) {
            for (int bx = c.area.left(); bx < c.area.right(); bx += c.block.width()) {
                const QRgb first = result.pixel(bx, by);
                for (int y = by; y < by + c.block.height(); ++y) {
                    for (int x = bx; x < bx + c.block.width(); ++x) {
                        // A fatal check stops at the first wrong pixel; otherwise one misplaced
                        // block would print thousands of messages.
                        ASSERT_EQ(result.pixel(x, y), first) << "block at " << bx << "," << by;
                    }
                }
                // The last column is left out, because the pixel to its right is outside the area.
                if (bx + c.block.width() < c.area.right()) {
                    EXPECT_NE(result.pixel(bx + c.block.width(), by), first) << "blocks are this wide, no wider";
                }
            }
        }
        EXPECT_EQ(result.pixel(c.area.left() - 1, c.area.top()), base.pixel(c.area.left() - 1, c.area.top()));
        test::saveArtifact(result, QStringLiteral("annotation-pixelate-%1").arg(c.area.width()));
    }
}

TEST(AnnotationRenderer, BlurUsesTheSigmaOfItsAreaAndFlattensEdges)
{
    // A black and white step across the middle of the area: d pixels from the
    // step the blurred value is 255 × Φ(−d / σ).
    struct Case {
        QRect area;
        double sigma;
    };
    // The values fit 0.4 times the shorter side, held between 12 and 60: a side of 100 gives 40,
    // 25 is treated like 30 and 300 like 150.
    const Case cases[] = {
        {{100, 100, 400, 25}, 12}, // shorter side under 30
        {{100, 100, 400, 300}, 60}, // 150 and up
        {{100, 100, 400, 100}, 40},
    };
    QImage step = filledImage(600, 500, Qt::black);
    QPainter(&step).fillRect(QRect(300, 0, 300, 500), Qt::white);
    // Text-like detail: thin stripes, whose edges a blur must take away.
    QImage stripes = filledImage(600, 500, Qt::white);
    {
        // The inner scope ends the painter, so the stripes are finished before they are rendered.
        QPainter painter(&stripes);
        for (int x = 0; x < 600; x += 6)
            painter.fillRect(QRect(x, 0, 2, 500), Qt::black);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        const Annotation blur = Annotation(Annotation::Blur{QRectF(c.area)}, AnnotationColors::red, 8);
        const QImage result = render(step, {blur});
        const int y = c.area.center().y();
        const int x = 300 - 1 - int(c.sigma); // one sigma left of the step
        // The centre of pixel x lies sigma + 0.5 left of the step at 300, and erfc gives the share
        // of white that reaches it. With a sigma of 40 that is about 0.156 × 255 ≈ 40; a clearly
        // different sigma would miss the tolerance of 7.
        const double expected = 255.0 * 0.5 * std::erfc((c.sigma + 0.5) / (c.sigma * std::sqrt(2.0)));
        EXPECT_NEAR(qRed(result.pixel(x, y)), expected, 7);
        EXPECT_EQ(result.pixel(99, y), step.pixel(99, y)) << "nothing outside the area";
        const QImage hidden = render(stripes, {blur});
        // A third of each stripe period is black, so the base is full of hard edges. Less than 2 %
        // of that contrast may remain.
        EXPECT_LT(edgeEnergy(hidden, c.area), 0.02 * edgeEnergy(stripes, c.area));
    }
}

// Rendering each area alone gives the reference. If the second effect read the result of the
// first, the overlap would be a blur of blocks and differ from the blur alone. Swapping the list
// order must hand the same overlap to the pixelation.
TEST(AnnotationRenderer, LaterHidingAreaWinsAndEachReadsTheBase)
{
    const QImage base = noise(400, 300);
    const Annotation pixelate = Annotation(Annotation::Pixelate{{50, 50, 200, 150}}, AnnotationColors::red, 8);
    const Annotation blur = Annotation(Annotation::Blur{{150, 100, 200, 150}}, AnnotationColors::red, 8);
    const QImage both = render(base, {pixelate, blur});
    const QImage blurAlone = render(base, {blur});
    const QImage pixelateAlone = render(base, {pixelate});
    const QRect overlap(150, 100, 100, 100);
    // This part of the pixelated area ends at x = 150 and y = 100, just where the blur begins, so
    // it must be untouched by it.
    const QRect pixelateOnly(50, 50, 100, 50);
    EXPECT_EQ(both.copy(overlap), blurAlone.copy(overlap)) << "the blur is drawn from the base, over the blocks";
    EXPECT_EQ(both.copy(pixelateOnly), pixelateAlone.copy(pixelateOnly));
    const QImage reversed = render(base, {blur, pixelate});
    EXPECT_EQ(reversed.copy(overlap), pixelateAlone.copy(overlap));
    test::saveArtifact(both, QStringLiteral("annotation-overlapping-hides"));
}

TEST(AnnotationRenderer, SpotlightDarkensOnlyOutsideAndOnlyOnce)
{
    const QImage base = filledImage(400, 300, QColor(200, 200, 200));
    const Annotation arrow = Annotation(Annotation::Arrow{{20, 280}, {120, 260}}, AnnotationColors::red, 6);
    const QImage result =
        render(base,
               {arrow, Annotation(Annotation::Spotlight{{100, 100, 100, 60}, false}, AnnotationColors::red, 8),
                Annotation(Annotation::Spotlight{{150, 120, 100, 80}, true}, AnnotationColors::red, 8)});
    // The dimming leaves 45 % of the brightness: 200 becomes 90. Darkening once for each spotlight
    // would give about 40.
    const int dimmed = int(std::lround(200 * 0.45));
    EXPECT_NEAR(qRed(result.pixel(10, 10)), dimmed, 1) << "outside, darkened once";
    EXPECT_NEAR(qRed(result.pixel(300, 250)), dimmed, 1);
    EXPECT_EQ(qRed(result.pixel(130, 130)), 200) << "inside the first spot";
    // The point (195, 140) lies in both the rectangle and the oval. Dimming each spotlight's
    // outside separately would pass here but darken (130, 130), which is inside the first only.
    EXPECT_EQ(qRed(result.pixel(195, 140)), 200) << "where the spots overlap";
    EXPECT_EQ(qRed(result.pixel(200, 185)), 200) << "inside the oval";
    // The arrow was listed before the spotlights and still lies above the dimming.
    const QRgb onShaft = result.pixel(60, 272);
    EXPECT_EQ(onShaft, AnnotationColors::red.toQColor().rgba());
    test::saveArtifact(result, QStringLiteral("annotation-spotlight"));
}

TEST(AnnotationRenderer, CropCutsWholePixels)
{
    const QImage base = noise(300, 200);
    struct Case {
        QRectF crop;
        QRect expected;
    };
    // The left and top are rounded down, the right and bottom up. In the first case 10.4 + 100.2 =
    // 110.6 becomes 111, so the width is 101. The inverted one ends at 71.5, which becomes 72 and
    // gives a height of 52. A crop that misses the image is ignored rather than giving an empty
    // result.
    const Case cases[] = {
        {{10.4, 20.6, 100.2, 50.1}, {10, 20, 101, 51}}, // edges widen outwards
        {{250, 150, 100, 100}, {250, 150, 50, 50}}, // clipped to the image
        {{110.6, 71.5, -100.2, -51}, {10, 20, 101, 52}}, // stored inverted
        {{-10, -10, 400, 400}, {0, 0, 300, 200}}, // larger: the whole image
        {{500, 500, 10, 10}, {0, 0, 300, 200}}, // outside: the whole image
    };
    for (const Case& c : cases) {
        const QImage result = render(base, {}, c.crop);
        ASSERT_EQ(result.size(), c.expected.size());
        // The base is noise, so a crop shifted by even one pixel would not match.
        EXPECT_EQ(result, base.copy(c.expected));
    }
}

TEST(AnnotationRenderer, HidingEffectThatCannotBeMadeCoversOpaquely)
{
    const QImage base = noise(300, 200);
    AnnotationRenderer::setEffectsFailForTesting(true);
    const Annotation blur = Annotation(Annotation::Blur{{20, 20, 100, 50}}, AnnotationColors::black, 8);
    const Annotation pixelate = Annotation(Annotation::Pixelate{{150, 20, 100, 50}}, AnnotationColors::black, 8);
    const QImage result = render(base, {blur, pixelate});
    // The switch outlives this test, so it is turned off right after rendering and before any
    // check, leaving later tests with working effects.
    AnnotationRenderer::setEffectsFailForTesting(false);
    const QRgb cover = AnnotationColors::black.toQColor().rgba();
    // These include the first and last pixels of the areas: (20, 20) and (119, 69) for the blur,
    // (249, 69) for the pixelation. The cover must reach the very edge, and the pixel at x = 19
    // must not be touched.
    for (const QPoint p : {QPoint(20, 20), QPoint(119, 69), QPoint(70, 40), QPoint(150, 20), QPoint(249, 69)})
        EXPECT_EQ(result.pixel(p), cover) << p.x() << "," << p.y();
    EXPECT_EQ(result.pixel(19, 20), base.pixel(19, 20));
}

TEST(AnnotationRenderer, StrokesAndMarks)
{
    // A one-point pen stroke is a dot as wide as the line; a one-point
    // highlighter (flat caps) shows nothing.
    const QImage white = filledImage(200, 100, Qt::white);
    const QImage dot = render(white, {Annotation(Annotation::Pen{{{50, 50}}}, AnnotationColors::black, 10)});
    EXPECT_EQ(dot.pixel(50, 50), AnnotationColors::black.toQColor().rgba());
    // With a width of 10 the dot has a radius of 5, so a point 7 above its centre stays white.
    EXPECT_EQ(dot.pixel(50, 43), 0xffffffffu);
    const QImage nothing = render(white, {Annotation(Annotation::Highlighter{{{50, 50}}}, preset("Yellow"), 10)});
    // Images of different formats never compare equal in Qt, so the white image is converted to
    // the format of the result first.
    EXPECT_EQ(nothing, white.convertToFormat(nothing.format()));

    // The highlighter multiplies: on white it tints, on black it leaves black.
    QImage halves = filledImage(200, 100, Qt::white);
    QPainter(&halves).fillRect(QRect(100, 0, 100, 100), Qt::black);
    const QImage marked =
        render(halves, {Annotation(Annotation::Highlighter{{{20, 50}, {180, 50}}}, preset("Blue"), 5)});
    const QRgb tint = marked.pixel(50, 50);
    // The stroke covers at 40 %: 0.6 × 255 of the white stays, and the multiplied blue adds 0.4 ×
    // 0.04 × 255, together about 157.
    EXPECT_NEAR(qRed(tint), 0.6 * 255 + 0.4 * 0.04 * 255, 2);
    EXPECT_EQ(qBlue(tint), 255);
    EXPECT_EQ(marked.pixel(150, 50), 0xff000000u);

    // Arrows of a pixel or less draw nothing; a label without text draws no box.
    Annotation label = Annotation(Annotation::Text{{20, 20}, QString()}, AnnotationColors::red, 8);
    label.textStyle = TextStyle::label;
    const QImage blank =
        render(white, {Annotation(Annotation::Arrow{{10, 10}, {10.5, 10.5}}, AnnotationColors::red, 8), label});
    EXPECT_EQ(blank, white.convertToFormat(blank.format()));

    // The limit itself still counts as dark and gets white; only a brighter colour, like this
    // yellow, gets black.
    EXPECT_EQ(AnnotationRenderer::contrastColor({0.6, 0.6, 0.6}), QColor(Qt::white)) << "exactly 0.6";
    EXPECT_EQ(AnnotationRenderer::contrastColor({1, 0.84, 0.04}), AnnotationColors::black.toQColor());
}

TEST(AnnotationRenderer, MagnifierShowsTheBaseNotTheMarks)
{
    QImage base = filledImage(400, 300, Qt::white);
    QPainter(&base).fillRect(QRect(40, 40, 20, 20), Qt::blue);
    const Annotation arrow = Annotation(Annotation::Arrow{{20, 50}, {80, 50}}, AnnotationColors::red, 6);
    const Annotation magnifier =
        Annotation(Annotation::Magnifier{{30, 30, 40, 40}, {200, 100, 160, 160}}, AnnotationColors::black, 2);
    const QImage result = render(base, {arrow, magnifier});
    // The target is 4 times the source, so the source's centre (50, 50) lands on the target's
    // centre (280, 180). The arrow crosses that very point, so a magnifier that copied marks would
    // show red here.
    EXPECT_EQ(result.pixel(280, 180), QColor(Qt::blue).rgba()) << "the enlarged square, without the arrow";
    EXPECT_EQ(result.pixel(50, 50), AnnotationColors::red.toQColor().rgba()) << "the arrow itself stays";
    test::saveArtifact(result, QStringLiteral("annotation-magnifier"));
}

TEST(AnnotationRenderer, InvertedPictureIsDrawnUpright)
{
    QImage picture = filledImage(20, 10, Qt::red);
    QPainter(&picture).fillRect(QRect(0, 0, 10, 10), Qt::green);
    // The inverted rectangle covers x = 40 to 80 and y = 40 to 60, twice the picture's size. The
    // green half must therefore fill x = 40 to 60; a mirrored drawing would swap the two colours.
    const QImage result = render(
        filledImage(100, 100, Qt::white),
        {Annotation(Annotation::Image{ImageAsset::make(picture), {80, 60, -40, -20}}, AnnotationColors::red, 8)});
    EXPECT_EQ(result.pixel(45, 45), QColor(Qt::green).rgba()) << "left half stays left";
    EXPECT_EQ(result.pixel(75, 45), QColor(Qt::red).rgba());
}

TEST(AnnotationRenderer, FlattensOffTheGuiThreadAlike)
{
    const QImage base = fixtureBase();
    const QList<Annotation> annotations = fixtureAnnotations();
    const QImage here = render(base, annotations);
    // The lambda refers to the local base and list, and result() waits for the worker, so both
    // outlive its use of them. A failed render becomes a null image and shows up as a difference.
    // The comparison is exact, because both renderings use the same fonts in the same process.
    const QImage there = QtConcurrent::run([&] {
                             return AnnotationRenderer::flatten(base, annotations, std::nullopt).value_or(QImage());
                         }).result();
    EXPECT_EQ(there, here);
}
