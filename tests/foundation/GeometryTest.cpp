// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace stillwick;
using Geometry::nullRect;

namespace {

// Checks rectangle and point arithmetic against hand-worked results, mostly in tables whose rows
// hold the input beside what each function must give. A loop runs every row through the functions,
// and rectangles are compared by Geometry::equal, with show putting both sides into the failure
// message. The same area is often given twice, once with a negative width and height, so that
// results depend on the area covered and not on how it is written. The tests share no state and
// can run in any order.
std::string show(const QRectF& r)
{
    if (Geometry::isNull(r))
        return "null";
    if (Geometry::isInfinite(r))
        return "infinite";
    std::ostringstream out;
    out << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
    return out.str();
}

// A macro rather than a function, so that a failure carries the caller's line and the text of the
// expression. The expected value has to be written QRectF(...), since the preprocessor would split
// a bare {a, b} at its commas.
#define EXPECT_RECT(actual, expected)                                                                                  \
    EXPECT_TRUE(Geometry::equal((actual), (expected)))                                                                 \
        << #actual << " is " << show(actual) << ", expected " << show(expected)

} // namespace

TEST(Geometry, PairsOfRectangles)
{
    struct Case {
        const char* what;
        QRectF a, b;
        QRectF intersection;
        // True even when the shared part has no area: x 0..10 and x 10..20 meet at 10, which gives
        // a zero-width intersection at x 10, not null. Null is kept for rectangles that share
        // nothing.
        bool intersects;
        QRectF united;
    };
    const Case cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true, {0, 0, 15, 15}},
        {"disjoint", {0, 0, 10, 10}, {20, 0, 5, 5}, nullRect(), false, {0, 0, 25, 10}},
        {"touching edge", {0, 0, 10, 10}, {10, 0, 10, 10}, {10, 0, 0, 10}, true, {0, 0, 20, 10}},
        {"touching corner", {0, 0, 10, 10}, {10, 10, 5, 5}, {10, 10, 0, 0}, true, {0, 0, 15, 15}},
        {"negative size", {10, 10, -10, -10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true, {0, 0, 15, 15}},
        {"zero rect joins a union", {0, 0, 0, 0}, {10, 10, 5, 5}, nullRect(), false, {0, 0, 15, 15}},
        {"zero-size rect inside", {3, 3, 0, 0}, {0, 0, 10, 10}, {3, 3, 0, 0}, true, {0, 0, 10, 10}},
        {"null is left out of a union", nullRect(), {10, 10, -5, 5}, nullRect(), false, {5, 10, 5, 5}},
        {"null and null", nullRect(), nullRect(), nullRect(), false, nullRect()},
        {"infinite", Geometry::infiniteRect(), {1, 2, 3, 4}, {1, 2, 3, 4}, true, Geometry::infiniteRect()},
    };
    for (const Case& c : cases) {
        // All rows fail on the same source lines, so only this label tells which one did.
        SCOPED_TRACE(c.what);
        EXPECT_RECT(Geometry::intersection(c.a, c.b), c.intersection);
        // Swapping the arguments catches a result that depends on which side holds the null,
        // infinite or negative rectangle.
        EXPECT_RECT(Geometry::intersection(c.b, c.a), c.intersection);
        EXPECT_EQ(Geometry::intersects(c.a, c.b), c.intersects);
        EXPECT_RECT(Geometry::united(c.a, c.b), c.united);
        EXPECT_RECT(Geometry::united(c.b, c.a), c.united);
    }
}

TEST(Geometry, SingleRectangles)
{
    struct Case {
        const char* what;
        QRectF rect;
        QRectF standardized;
        bool isNull, isEmpty;
        // Rounded outwards, so nothing is cut off: x 0.5..3.5 becomes 0..4 and y -1.25..0.75
        // becomes -2..1, hence {0, -2, 4, 3}.
        QRectF integral;
        // Each side moves, so a width loses 4 and a height 6. A 4 x 6 rectangle ends as a
        // zero-size one at (2, 3), while 3 x 2 would go below zero and becomes null.
        QRectF insetBy2x3; // insetBy(2, 3)
    };
    const Case cases[] = {
        {"plain", {1, 2, 10, 10}, {1, 2, 10, 10}, false, false, {1, 2, 10, 10}, {3, 5, 6, 4}},
        {"negative size", {11, 12, -10, -10}, {1, 2, 10, 10}, false, false, {1, 2, 10, 10}, {3, 5, 6, 4}},
        {"fractional", {0.5, -1.25, 3, 2}, {0.5, -1.25, 3, 2}, false, false, {0, -2, 4, 3}, nullRect()},
        {"fractional negative", {3.5, 0.75, -3, -2}, {0.5, -1.25, 3, 2}, false, false, {0, -2, 4, 3}, nullRect()},
        {"zero width", {5, 5, 0, 8}, {5, 5, 0, 8}, false, true, {5, 5, 0, 8}, nullRect()},
        {"inset to exactly nothing", {0, 0, 4, 6}, {0, 0, 4, 6}, false, false, {0, 0, 4, 6}, {2, 3, 0, 0}},
        {"null", nullRect(), nullRect(), true, true, nullRect(), nullRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_RECT(Geometry::standardized(c.rect), c.standardized);
        EXPECT_EQ(Geometry::isNull(c.rect), c.isNull);
        EXPECT_EQ(Geometry::isEmpty(c.rect), c.isEmpty);
        EXPECT_RECT(Geometry::integral(c.rect), c.integral);
        EXPECT_RECT(Geometry::insetBy(c.rect, 2, 3), c.insetBy2x3);
        // The edges of a null rectangle are left unchecked, so no value is fixed for them here.
        if (!c.isNull) {
            // Expected from the standardized form, because QRectF::left() is just x: for {11, 12,
            // -10, -10} it gives 11, while the smallest x is 1.
            EXPECT_EQ(Geometry::minX(c.rect), c.standardized.left());
            EXPECT_EQ(Geometry::maxY(c.rect), c.standardized.bottom());
            EXPECT_EQ(Geometry::midX(c.rect), c.standardized.center().x());
            EXPECT_EQ(Geometry::width(c.rect), c.standardized.width());
        }
    }
    // A negative inset grows the rectangle, as an outset around a shape does.
    EXPECT_RECT(Geometry::insetBy({10, 10, -4, -4}, -2, -2), QRectF(4, 4, 8, 8));
    // Unlike QRectF::isNull(), which is true for any zero width and height, a default rectangle
    // here is an empty one at the origin.
    EXPECT_FALSE(Geometry::isNull(QRectF()));
    EXPECT_TRUE(Geometry::isEmpty(QRectF()));
    EXPECT_FALSE(Geometry::isEmpty(Geometry::infiniteRect()));
    EXPECT_TRUE(Geometry::isInfinite(Geometry::integral(Geometry::infiniteRect())));
    // Huge but finite sizes must not be taken for the infinite rectangle.
    EXPECT_FALSE(Geometry::isInfinite(QRectF(0, 0, 1e300, 1e300)));
}

TEST(Geometry, Containment)
{
    const QRectF rect(10, 20, 30, 40); // x 10..40, y 20..60
    struct Case {
        QPointF point;
        bool contains; // y-down rule: minimum edges in, maximum edges out
        bool mouseInYUp; // y-up pointer rule: bottom edge out, top edge in
    };
    const Case cases[] = {
        {{10, 20}, true, false}, {{39.9, 59.9}, true, true}, {{40, 30}, false, false},
        {{20, 60}, false, true}, {{9.99, 30}, false, false}, {{25, 40}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.point.x() << ", " << c.point.y() << ")");
        EXPECT_EQ(Geometry::contains(rect, c.point), c.contains);
        // The same area written from its far corner: 40 - 30 = 10 and 60 - 40 = 20.
        EXPECT_EQ(Geometry::contains(QRectF(40, 60, -30, -40), c.point), c.contains);
        EXPECT_EQ(Geometry::mouseInRect(c.point, rect, true), c.contains);
        EXPECT_EQ(Geometry::mouseInRect(c.point, rect, false), c.mouseInYUp);
        // The y-up rule in a y-up space is the y-down rule after flipping both.
        constexpr double height = 1080;
        // With height 1080 the rectangle's y 20..60 becomes 1020..1060. The point at y 60 lands on
        // 1020, a minimum edge, and is in; the one at y 20 lands on 1060, a maximum edge, and is
        // out.
        EXPECT_EQ(Geometry::mouseInRect(c.point, rect, false),
                  Geometry::contains(Geometry::flippedY(rect, height), Geometry::flippedY(c.point, height)));
    }
    EXPECT_FALSE(Geometry::contains(nullRect(), QPointF(0, 0)));
    // With no size, the minimum edge is also the maximum edge, and that one is out.
    EXPECT_FALSE(Geometry::contains(QRectF(5, 5, 0, 0), QPointF(5, 5)));

    EXPECT_TRUE(Geometry::contains(rect, rect)) << "equal counts as contained";
    EXPECT_TRUE(Geometry::contains(rect, QRectF(40, 60, -5, -5)));
    // Far edges count for rectangles though not for points: the point (40, 60) itself would be
    // outside.
    EXPECT_TRUE(Geometry::contains(rect, QRectF(40, 60, 0, 0))) << "an empty rectangle on the far edge";
    // One too wide: 35 + 6 = 41, past the edge at 40.
    EXPECT_FALSE(Geometry::contains(rect, QRectF(35, 55, 6, 5)));
    EXPECT_FALSE(Geometry::contains(rect, nullRect()));
    EXPECT_FALSE(Geometry::contains(nullRect(), rect));
    EXPECT_TRUE(Geometry::contains(Geometry::infiniteRect(), rect));
}

TEST(Geometry, FlippingBetweenYUpAndYDown)
{
    // A 1440 x 900 main display: a panel 100 high whose bottom edge is 24
    // above the bottom of the screen has its top edge 776 below the top.
    const QRectF yUp(24, 24, 200, 100);
    // The top edge in one space comes from the far edge in the other, so the height is subtracted
    // too: 900 - 24 - 100 = 776.
    EXPECT_RECT(Geometry::flippedY(yUp, 900), QRectF(24, 776, 200, 100));
    // Flipping twice with the same height gives the start again, so one function serves both
    // directions.
    EXPECT_RECT(Geometry::flippedY(Geometry::flippedY(yUp, 900), 900), yUp);
    EXPECT_RECT(Geometry::flippedY(QRectF(224, 124, -200, -100), 900), QRectF(24, 776, 200, 100));
    // A point has no height to take off: 900 - 0 = 900.
    EXPECT_EQ(Geometry::flippedY(QPointF(5, 0), 900), QPointF(5, 900));
    // A display above the main one has negative y in the y-down space.
    EXPECT_RECT(Geometry::flippedY(QRectF(0, 900, 1920, 1080), 900), QRectF(0, -1080, 1920, 1080));
    EXPECT_TRUE(Geometry::isNull(Geometry::flippedY(nullRect(), 900)));
}
