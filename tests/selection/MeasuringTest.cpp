// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring on synthetic frozen pixels: the edge scan through the cursor, the
// box, the units, and Return handing the text on.
#include "selection/Measuring.h"
#include "selection/SelectionOverlayModel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace stillwick;

namespace {

using Extent = std::pair<std::int64_t, std::int64_t>;

// An RGBA buffer filled with one colour, with rectangles painted on it.
struct Pixels {
    Pixels(int w, int h, std::array<std::uint8_t, 3> fill) : buffer{w, h, {}}
    {
        buffer.bytes.resize(size_t(w) * h * 4);
        paint(0, 0, w, h, fill);
    }
    void paint(int x0, int y0, int w, int h, std::array<std::uint8_t, 3> rgb)
    {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x)
                set(x, y, rgb);
        }
    }
    void set(int x, int y, std::array<std::uint8_t, 3> rgb)
    {
        std::uint8_t* p = buffer.bytes.data() + (size_t(y) * buffer.width + x) * 4;
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
        p[3] = 255;
    }
    EdgeMeasurement measure(int x, int y) const
    {
        return Measuring::measureEdges(buffer.width, buffer.height, buffer.bytes.data(), x, y);
    }
    PixelBuffer buffer;
};

// A light window with a 100 × 20 button (grey face, dark border) at
// (40, 30) in pixels.
Pixels buttonScene()
{
    Pixels pixels(240, 120, {236, 236, 236});
    pixels.paint(39, 29, 102, 22, {60, 60, 60});
    pixels.paint(40, 30, 100, 20, {200, 200, 205});
    return pixels;
}

// An overlay model over `pixels` whose view has `scale` pixels a point.
SelectionOverlayModel overlayOver(const Pixels& pixels, double scale)
{
    const QSize size(int(pixels.buffer.width), int(pixels.buffer.height));
    SelectionOverlayModel model(size, QSizeF(size) / scale);
    model.setPixelSource([buffer = pixels.buffer] { return std::optional<PixelBuffer>(buffer); });
    model.setMode(SelectionMode::measure);
    return model;
}

} // namespace

TEST(Measuring, TheRunThroughTheCursorEndsAtTheEdges)
{
    const Pixels pixels = buttonScene();
    // Anywhere on the face: the face's columns and rows, borders excluded.
    for (const QPoint p : {QPoint(40, 30), QPoint(90, 41), QPoint(139, 49)}) {
        const EdgeMeasurement e = pixels.measure(p.x(), p.y());
        EXPECT_EQ(e, (EdgeMeasurement{40, 139, 30, 49, p.x(), p.y()})) << p.x() << "," << p.y();
        EXPECT_EQ(e.width(), 100);
        EXPECT_EQ(e.height(), 20);
    }
    // A row that is one colour from edge to edge runs to both ends, also from
    // the first and the last pixel.
    EXPECT_EQ(Measuring::rowExtent(240, pixels.buffer.bytes.data(), 0, 5), (Extent{0, 239}));
    EXPECT_EQ(Measuring::rowExtent(240, pixels.buffer.bytes.data(), 239, 5), (Extent{0, 239}));
    EXPECT_EQ(Measuring::columnExtent(240, 120, pixels.buffer.bytes.data(), 5, 0), (Extent{0, 119}));
}

TEST(Measuring, TwentyNineIsSimilarAndThirtyIsNot)
{
    // Neighbours of (10, 0) on a row of (100, 100, 100): left differs by 29
    // in total, right by 30.
    Pixels pixels(20, 1, {100, 100, 100});
    pixels.set(4, 0, {110, 110, 109}); // 29: similar
    pixels.set(3, 0, {0, 0, 0});
    pixels.set(15, 0, {110, 110, 110}); // 30: ends the run
    EXPECT_EQ(Measuring::rowExtent(20, pixels.buffer.bytes.data(), 10, 0), (Extent{4, 14}));

    // The start pixel stays the reference: a gradient of 6 a step ends the
    // run where it has drifted by 30, though each neighbour is close.
    Pixels gradient(12, 1, {0, 0, 0});
    for (int x = 0; x < 12; ++x)
        gradient.set(x, 0, {std::uint8_t(x * 2), std::uint8_t(x * 2), std::uint8_t(x * 2)});
    EXPECT_EQ(Measuring::rowExtent(12, gradient.buffer.bytes.data(), 0, 0), (Extent{0, 4}));
}

TEST(Measuring, TextsInPixelsAndPoints)
{
    EXPECT_EQ(Measuring::text(100, 20, true, 2), QStringLiteral("100 × 20 px"));
    EXPECT_EQ(Measuring::text(100, 20, false, 2), QStringLiteral("50 × 10 pt"));
    EXPECT_EQ(Measuring::formatPoints(121, 2), QStringLiteral("60.5"));
    EXPECT_EQ(Measuring::formatPoints(120, 2), QStringLiteral("60"));
    EXPECT_EQ(Measuring::formatPoints(7, 0.5), QStringLiteral("7")); // scales below 1 count as 1
    EXPECT_EQ(Measuring::formatPoints(100, 3), QStringLiteral("33.3"));
}

TEST(Measuring, TheOverlayMeasuresTheButtonUnderTheCursor)
{
    const Pixels pixels = buttonScene();
    SelectionOverlayModel model = overlayOver(pixels, 2);
    std::vector<QString> copied;
    model.onMeasurement = [&](const QString& text) { copied.push_back(text); };

    EXPECT_FALSE(model.measurementText()) << "no cursor, nothing to measure";
    model.pointerMoved({45, 20}); // pixel (90, 40), on the face
    EXPECT_EQ(model.measurementText(), QStringLiteral("50 × 10 pt"));
    EXPECT_TRUE(model.keyDown(OverlayKey::u, false));
    EXPECT_EQ(model.measurementText(), QStringLiteral("100 × 20 px"));
    EXPECT_TRUE(model.keyDown(OverlayKey::returnKey, false));
    EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("100 × 20 px")});
    // Space is not measuring's: it goes on to the default handling.
    EXPECT_FALSE(model.keyDown(OverlayKey::space, false));
}

TEST(Measuring, AKeptBoxIsMeasuredInsteadOfTheEdges)
{
    const Pixels pixels = buttonScene();
    SelectionOverlayModel model = overlayOver(pixels, 1);
    std::vector<QString> copied;
    model.onMeasurement = [&](const QString& text) { copied.push_back(text); };

    model.pointerMoved({10, 10});
    model.press({10, 10});
    model.pointerMoved({50, 40});
    model.release({50, 40});
    ASSERT_TRUE(model.selection());
    model.pointerMoved({90, 41}); // over the button, but the box wins
    EXPECT_EQ(model.measurementText(), QStringLiteral("40 × 30 pt"));
    model.keyDown(OverlayKey::u, false);
    EXPECT_EQ(model.measurementText(), QStringLiteral("40 × 30 px"));
    model.keyDown(OverlayKey::returnKey, false);
    EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("40 × 30 px")});

    // A box under 2 pixels goes away; the edges are measured again.
    model.press({90, 41});
    model.pointerMoved({91, 45});
    model.release({91, 45});
    EXPECT_FALSE(model.selection());
    EXPECT_EQ(model.measurementText(), QStringLiteral("100 × 20 px"));
}

TEST(Measuring, WithoutAPixelCopyOnlyABoxMeasures)
{
    SelectionOverlayModel model(QSize(200, 100), QSizeF(200, 100));
    int asked = 0;
    model.setPixelSource([&] {
        ++asked;
        return std::optional<PixelBuffer>();
    });
    model.setMode(SelectionMode::measure);
    std::vector<QString> copied;
    model.onMeasurement = [&](const QString& text) { copied.push_back(text); };
    model.pointerMoved({50, 50});
    EXPECT_FALSE(model.measureEdges());
    EXPECT_TRUE(model.keyDown(OverlayKey::returnKey, false)) << "Return is measuring's even with nothing to copy";
    EXPECT_TRUE(copied.empty());
    model.press({20, 20});
    model.pointerMoved({60, 50});
    model.release({60, 50});
    model.keyDown(OverlayKey::returnKey, false);
    EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("40 × 30 pt")});
    // The failed copy is not tried again on every move.
    EXPECT_EQ(asked, 1);
}
