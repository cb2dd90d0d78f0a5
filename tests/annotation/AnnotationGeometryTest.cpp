// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/Annotation.h"
#include "annotation/AnnotationResize.h"
#include "annotation/Magnifier.h"
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Checks the four numbers one by one with non-fatal checks, so one failure still reports every
// component that is off. The default tolerance only absorbs floating-point rounding; callers whose
// expected values are rounded by hand must pass a wider one.
void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y";
    EXPECT_NEAR(actual.width(), expected.width(), tolerance) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), tolerance) << "height";
}

// Everything not passed here keeps its default. The line width of 4 matters, because many expected
// sizes below are multiples of it.
Annotation make(Annotation::Shape shape, double lineWidth = 4, bool curved = false)
{
    Annotation annotation;
    annotation.shape = std::move(shape);
    annotation.lineWidth = lineWidth;
    annotation.curved = curved;
    return annotation;
}

} // namespace

TEST(AnnotationGeometry, BoundsByShape)
{
    struct Case {
        const char* name;
        Annotation annotation;
        QRectF expected;
    };
    // At width 4 the arrow and line boxes grow by 12 on each side, the pen by 8 and the rectangle
    // by 4. The curved arrow also takes in its control point at y = -30, so its top is -30 - 12 =
    // -42, while a line ignores the curved flag. Text counts 0.6 × 32 per character of the longest
    // line and 40 per line: "abcd" gives 76.8, three lines give 120. A lone "a" would be 19.2 wide
    // and is raised to 20.
    const Case cases[] = {
        {"arrow", make(Annotation::Arrow{{0, 0}, {100, 0}}), {-12, -12, 124, 24}},
        {"curved arrow", make(Annotation::Arrow{{0, 0}, {100, 0}}, 4, true), {-12, -42, 124, 54}},
        {"curved line", make(Annotation::Line{{0, 0}, {100, 0}}, 4, true), {-12, -12, 124, 24}},
        {"rectangle drawn inverted", make(Annotation::Rectangle{{50, 50, -40, -20}}), {6, 26, 48, 28}},
        {"pen", make(Annotation::Pen{{{10, 10}, {30, 5}, {20, 40}}}), {2, -3, 36, 51}},
        {"empty text", make(Annotation::Text{{0, 0}, QString()}), {0, 0, 20, 40}},
        {"three lines", make(Annotation::Text{{5, 5}, QStringLiteral("ab\n\nabcd")}), {5, 5, 76.8, 120}},
        {"trailing break", make(Annotation::Text{{0, 0}, QStringLiteral("a\n")}), {0, 0, 20, 80}},
        {"counter", make(Annotation::Counter{{100, 100}, 1}), {78, 78, 44, 44}},
        {"magnifier", make(Annotation::Magnifier{{0, 0, 10, 10}, {20, 20, 10, 10}}, 1), {-2, -2, 34, 34}},
        {"spotlight", make(Annotation::Spotlight{{10, 10, -5, 5}, true}), {5, 10, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(c.annotation.bounds(), c.expected);
    }
    // Without points there is no box to grow by the line width, so the bounds must be null. The
    // origin must not count as a hit either, although a zero rectangle would lie there.
    const Annotation emptyPen = make(Annotation::Pen{});
    EXPECT_TRUE(Geometry::isNull(emptyPen.bounds()));
    EXPECT_FALSE(emptyPen.isHit({0, 0}));
}

TEST(AnnotationGeometry, DerivedSizes)
{
    const Annotation text = make(Annotation::Text{{0, 0}, QStringLiteral("x")});
    EXPECT_EQ(text.fontSize(), 32);
    EXPECT_EQ(make(Annotation::Counter{{0, 0}, 1}).counterRadius(), 22);
    // The control point sits at the middle of the arrow, moved sideways by 0.3 of its length: 100
    // gives 30, upwards for an arrow that runs to the right.
    EXPECT_EQ(make(Annotation::Arrow{{0, 0}, {100, 0}}).curveControlPoint(), QPointF(50, -30));
}

// A magnifier has two rectangles, and both must move by the same amount. Values that are not
// positions, such as the oval flag and the counter's number, must come through unchanged.
TEST(AnnotationGeometry, OffsetMovesEveryPartAndKeepsTheRest)
{
    Annotation magnifier = make(Annotation::Magnifier{{0, 0, 10, 10}, {20, 20, 30, 30}});
    magnifier.offsetBy(5, -5);
    EXPECT_EQ(magnifier.as<Annotation::Magnifier>()->source, QRectF(5, -5, 10, 10));
    EXPECT_EQ(magnifier.as<Annotation::Magnifier>()->target, QRectF(25, 15, 30, 30));

    Annotation spotlight = make(Annotation::Spotlight{{0, 0, 10, 10}, true});
    spotlight.offsetBy(1, 2);
    EXPECT_TRUE(spotlight.as<Annotation::Spotlight>()->oval);
    EXPECT_EQ(spotlight.as<Annotation::Spotlight>()->rect, QRectF(1, 2, 10, 10));

    Annotation counter = make(Annotation::Counter{{3, 3}, 7});
    counter.offsetBy(1, 1);
    EXPECT_EQ(counter.as<Annotation::Counter>()->number, 7);
}

TEST(Magnifier, DefaultTarget)
{
    struct Case {
        QRectF source;
        double zoom;
        QRectF expected;
    };
    const QRectF bounds(0, 0, 1000, 800);
    // The centres lie on a diagonal, 96 apart: half the source (20), half the target (40 × 3 / 2 =
    // 60) and a gap of 16. Dividing by √2 gives the share of each axis.
    const double off = (20 + 60 + 16) / 1.4142135623730951; // ≈ 67.88
    // In the first case the upper position would start at 120 - 67.88 - 60 = -7.88, above the
    // image. In the second the right edge would reach 970 + 67.88 + 60, past 1000. The tiny source
    // is spaced by its zoomed half-side of 4, before the minimum applies: 12 + (2 + 4 + 16) / √2 -
    // 8 ≈ 19.56.
    const Case cases[] = {
        // Would leave the top: goes below.
        {{100, 100, 40, 40}, 3, {120 + off - 60, 120 + off - 60, 120, 120}},
        // Would also leave the right: flips left.
        {{950, 100, 40, 40}, 3, {970 - off - 60, 120 + off - 60, 120, 120}},
        // Tiny: the minimum half-side of 8.
        {{10, 10, 4, 4}, 2, {19.56, 19.56, 16, 16}},
    };
    for (const Case& c : cases)
        expectRect(Magnifier::defaultTarget(c.source, c.zoom, bounds), c.expected, 0.01);
    // Never wider than 90 % of the shorter side.
    EXPECT_NEAR(Magnifier::defaultTarget({400, 300, 200, 200}, 8, bounds).width(), 720, 1e-9);
}

TEST(Magnifier, ConnectorLines)
{
    const auto lines = Magnifier::connectorLines({100, 100, 40, 40}, {100, 200, 40, 40});
    ASSERT_TRUE(lines);
    // Points come in pairs, source end first, one pair for each line. Both squares have a
    // half-side of 20 and lie one above the other, so the lines run straight down at x = 120 - 20
    // and x = 120 + 20.
    const std::array<QPointF, 4> expected{QPointF(100, 120), QPointF(100, 220), QPointF(140, 120), QPointF(140, 220)};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR((*lines)[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR((*lines)[i].y(), expected[i].y(), 1e-9) << i;
    }
    EXPECT_FALSE(Magnifier::connectorLines({110, 110, 20, 20}, {50, 50, 200, 200})) << "source inside target";
}

TEST(AnnotationResize, HandlesByShape)
{
    EXPECT_EQ(AnnotationResize::handles(make(Annotation::Pen{{{1, 1}}})).size(), 0);
    EXPECT_EQ(AnnotationResize::handles(make(Annotation::Magnifier{})).size(), 0);
    EXPECT_EQ(AnnotationResize::handles(make(Annotation::Image{})).size(), 0);
    const auto text = AnnotationResize::handles(make(Annotation::Text{{0, 0}, QString()}));
    // The size is asserted before indexing, since a missing handle would otherwise be read out of
    // range. The position is the far corner of the 20 × 40 box that empty text gets.
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(text[0].handle, AnnotationResize::Handle::bottomRight);
    EXPECT_EQ(text[0].position, QPointF(20, 40));
    const auto arrow = AnnotationResize::handles(make(Annotation::Arrow{{1, 2}, {3, 4}}));
    ASSERT_EQ(arrow.size(), 2);
    EXPECT_EQ(arrow[1].position, QPointF(3, 4));
}

TEST(AnnotationResize, HitTestPrefersTheNearestAndOnTiesTheEarlier)
{
    using H = AnnotationResize::Handle;
    const Annotation rectangle = make(Annotation::Rectangle{{0, 0, 10, 10}});
    struct Case {
        QPointF point;
        double radius;
        std::optional<H> expected;
    };
    // A distance equal to the radius still counts: (5, 0) is exactly 5 from both top corners. From
    // (5, 5) all four corners are about 7.07 away, so only their order decides.
    const Case cases[] = {
        {{5, 0}, 5, H::topLeft}, // tie between topLeft and topRight
        {{5, 5}, 8, H::topLeft}, // four-way tie
        {{9, 9}, 8, H::bottomRight}, // nearest wins
        {{5, 10}, 5, H::bottomLeft}, // tie bottomLeft / bottomRight
        {{30, 30}, 5, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnotationResize::hitTest(rectangle, c.point, c.radius), c.expected);
    const Annotation line = make(Annotation::Line{{0, 0}, {10, 0}});
    EXPECT_EQ(AnnotationResize::hitTest(line, {5, 0}, 5), H::start);
}

// The corner opposite the handle stays fixed and the dragged one follows the point. Dragging
// topRight of the 100 × 50 rectangle to (120, -10) keeps (0, 50), giving 120 × 60. An inverted
// rectangle is standardized first, so bottomLeft means the corner seen on screen. The end handle
// acts here like bottomRight, and sides below 6 are raised to 6.
TEST(AnnotationResize, CornerResizeFlipsAndKeepsTheMinimum)
{
    using H = AnnotationResize::Handle;
    struct Case {
        H handle;
        QRectF rect;
        QPointF point;
        QRectF expected;
    };
    const Case cases[] = {
        {H::topLeft, {0, 0, 100, 50}, {150, 80}, {100, 50, 50, 30}}, // flips past the anchor
        {H::topLeft, {0, 0, 100, 50}, {100, 50}, {100, 50, 6, 6}}, // onto the anchor
        {H::bottomRight, {0, 0, 100, 50}, {40, 30}, {0, 0, 40, 30}},
        {H::topRight, {0, 0, 100, 50}, {120, -10}, {0, -10, 120, 60}},
        {H::bottomLeft, {100, 50, -100, -50}, {-20, 52}, {-20, 0, 120, 52}}, // stored inverted
        {H::end, {0, 0, 10, 10}, {2, 2}, {0, 0, 6, 6}},
    };
    for (const Case& c : cases)
        expectRect(AnnotationResize::resize(c.handle, c.rect, c.point), c.expected);
}

// Both axes ask for a scale and the larger one wins, with the top left corner fixed. For (210, 20)
// the width asks for 200 / 100 = 2 and the height for only 10 / 50 = 0.2, so the picture doubles.
// At the minimum the width becomes 16 and the height follows at 8.
TEST(AnnotationResize, ProportionalImageResize)
{
    expectRect(resizeImageRect({10, 10, 100, 50}, {210, 20}, 16), {10, 10, 200, 100});
    // The height asks for more.
    expectRect(resizeImageRect({10, 10, 100, 50}, {20, 110}, 16), {10, 10, 200, 100});
    // Never below the minimum.
    expectRect(resizeImageRect({10, 10, 100, 50}, {-50, -50}, 16), {10, 10, 16, 8});
}

// Corners are tried before the inside, and the first within the radius is taken, unlike the
// nearest-handle rule of AnnotationResize. For the 4 × 4 crop the point lies right on bottomRight,
// yet topLeft, about 5.66 away, wins. The left and top edges belong to the crop, the right and
// bottom ones do not.
TEST(CropEditing, HitTest)
{
    using P = CropEditing::Part;
    const QRectF crop(10, 10, 100, 50);
    struct Case {
        QPointF point;
        double radius;
        std::optional<P> expected;
    };
    const Case cases[] = {
        {{12, 12}, 5, P::topLeft},    {{108, 58}, 5, P::bottomRight}, {{50, 10}, 5, P::move}, // on the top edge
        {{10, 30}, 5, P::move}, // on the left edge
        {{110, 30}, 5, std::nullopt}, // on the right edge
        {{50, 60}, 5, std::nullopt}, // on the bottom edge
    };
    for (const Case& c : cases)
        EXPECT_EQ(CropEditing::hitTest(c.point, crop, c.radius), c.expected);
    // On a tiny crop the first corner in order wins over nearer ones.
    EXPECT_EQ(CropEditing::hitTest({4, 4}, {0, 0, 4, 4}, 10), P::topLeft);
}
