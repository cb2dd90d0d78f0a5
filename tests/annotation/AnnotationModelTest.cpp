// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/Annotation.h"
#include "annotation/AnnotationTool.h"

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// The tolerance covers rounding from the ratio arithmetic only; a rectangle that is off by a
// visible amount fails. Each component is checked separately, so the message tells which one is
// wrong.
void expectSameRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << "y";
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << "height";
}

} // namespace

TEST(AnnotationColor, NamesPresetsExactlyAndOthersByHex)
{
    struct Case {
        AnnotationColor color;
        const char* name;
    };
    // A preset name needs all three components to match exactly. Pure black therefore gets a hex
    // name, because the preset Black is slightly lighter. Other colours are scaled by 255 and
    // rounded: 0.96 gives 244.8, so 245 or F5, and 0.26 gives 66.3, so 66 or 42.
    const Case cases[] = {
        {{1, 1, 1}, "White"},           {{0.96, 0.26, 0.21}, "Red"},
        {{0.08, 0.08, 0.09}, "Black"},  {{0.5, 0.5, 0.5}, "#808080"}, // 127.5 rounds up
        {{0.96, 0.26, 0.2}, "#F54233"}, // one component away from Red
        {{0, 0, 0}, "#000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.color.name(), QString::fromLatin1(c.name));
    // The count is asserted first because the next lines index the first and last entries.
    ASSERT_EQ(AnnotationColor::presets().size(), 8u);
    EXPECT_STREQ(AnnotationColor::presets()[0].name, "Red");
    EXPECT_STREQ(AnnotationColor::presets()[7].name, "White");
}

TEST(AnnotationTool, TableInOrderAndExactRawValues)
{
    const auto tools = allCases<AnnotationTool>();
    ASSERT_EQ(tools.size(), 13u);
    // Joining one key per tool into a single string pins the order of the tools, the key of each
    // and, since all 13 letters differ, that no two tools share a key.
    QString keys;
    for (const AnnotationTool tool : tools)
        keys += shortcutKey(tool);
    EXPECT_EQ(keys, QStringLiteral("valrophtnbmsc"));
    EXPECT_EQ(title(AnnotationTool::counter), QStringLiteral("Step Counter"));
    EXPECT_EQ(symbolName(AnnotationTool::spotlight), QStringLiteral("flashlight.on.fill"));
    EXPECT_EQ(enumFromRaw<AnnotationTool>(QStringLiteral("select")), AnnotationTool::select);
    // Raw values are matched with their case, so a capital letter gives no value instead of a near
    // match.
    EXPECT_FALSE(enumFromRaw<AnnotationTool>(QStringLiteral("Select")));
    EXPECT_FALSE(enumFromRaw<TextStyle>(QStringLiteral("Outlined")));
    EXPECT_EQ(enumFromRaw<CropRatio>(QStringLiteral("sixteenNine")), CropRatio::sixteenNine);
    EXPECT_EQ(width(StrokeLevel::thick), 7);
}

TEST(CropRatio, RectangleWhileDragging)
{
    struct Case {
        CropRatio ratio;
        QPointF start;
        QPointF current;
        QRectF expected;
    };
    const QRectF bounds(0, 0, 100, 100);
    // The pointer is held inside the bounds, and with a fixed ratio the side that asks for more
    // sets the size. For sixteenNine the drag is 40 wide and 10 high; 40 needs a height of 22.5,
    // so the top moves to 50 - 22.5 = 27.5 while the start corner stays. At x = 90 only 10 remain
    // to the right, which limits the square in both directions.
    const Case cases[] = {
        {CropRatio::free, {10, 10}, {-5, 30}, {0, 10, 10, 20}},
        {CropRatio::square, {90, 10}, {120, 40}, {90, 10, 10, 10}}, // no room to the right
        {CropRatio::sixteenNine, {50, 50}, {10, 40}, {10, 27.5, 40, 22.5}}, // left and up
        {CropRatio::fourThree, {10, 10}, {70, 20}, {10, 10, 60, 45}},
        {CropRatio::threeTwo, {20, 20}, {20, 20}, {20, 20, 0, 0}}, // no drag yet
        {CropRatio::square, {10, 10}, {20, 60}, {10, 10, 50, 50}}, // taller: width follows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.ratio).toStdString());
        expectSameRect(rect(c.ratio, c.start, c.current, bounds), c.expected);
    }
}

TEST(Annotation, EqualityRules)
{
    Annotation a;
    a.shape = Annotation::Text{{10, 10}, QStringLiteral("caf\u00e9")};
    // The copy keeps the id, so the two differ only in how the accented letter is encoded: as one
    // code point, or as a plain e followed by a combining accent.
    Annotation b = a;
    b.shape = Annotation::Text{{10, 10}, QStringLiteral("cafe\u0301")};
    EXPECT_EQ(a, b) << "canonically equivalent text";

    Annotation other = a;
    other.id = QUuid::createUuid();
    EXPECT_NE(a, other) << "the id counts";

    Annotation rectangle;
    rectangle.shape = Annotation::Rectangle{{10, 10, 20, 20}};
    Annotation flipped = rectangle;
    // Negative width and height describe the same area from the opposite corner: 30 - 20 = 10 on
    // both axes.
    flipped.shape = Annotation::Rectangle{{30, 30, -20, -20}};
    EXPECT_EQ(rectangle, flipped) << "rectangles compare standardized";

    Annotation nudged = rectangle;
    nudged.shape = Annotation::Rectangle{{10, 10, 20, 20.000000001}};
    EXPECT_NE(rectangle, nudged) << "exact, not fuzzy";

    QImage pixels(4, 4, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::red);
    // Two calls on the same pixels make two assets. Pictures compare by asset, so only an
    // annotation that holds the same reference is equal.
    const ImageAssetRef first = ImageAsset::make(pixels);
    const ImageAssetRef second = ImageAsset::make(pixels);
    const Annotation picture = Annotation(Annotation::Image{first, {0, 0, 4, 4}});
    Annotation copy = picture;
    EXPECT_EQ(picture, copy);
    copy.shape = Annotation::Image{second, {0, 0, 4, 4}};
    EXPECT_NE(picture, copy) << "equal pixels, different assets";
}

// Copying an annotation must not copy its stroke. Equal addresses from constData() show that both
// use one buffer, and reading through constData() does not itself force a separate copy.
TEST(Annotation, CopiesShareStrokePoints)
{
    Annotation pen;
    PointList points;
    for (int i = 0; i < 2000; ++i)
        points.append(QPointF(i, i % 7));
    pen.shape = Annotation::Pen{points};
    const Annotation copy = pen;
    EXPECT_EQ(copy.as<Annotation::Pen>()->points.constData(), pen.as<Annotation::Pen>()->points.constData());
    EXPECT_EQ(copy, pen);

    // Moving changes the points, so the moved stroke has to get its own buffer first. Otherwise
    // the offset would show in the original too, whose point 5 must stay (5, 5 % 7) = (5, 5).
    Annotation moved = pen;
    moved.offsetBy(1, 0);
    EXPECT_NE(moved.as<Annotation::Pen>()->points.constData(), pen.as<Annotation::Pen>()->points.constData());
    EXPECT_EQ(pen.as<Annotation::Pen>()->points[5], QPointF(5, 5)) << "the original keeps its points";
}

// A black box has no kind of its own: it is a filled rectangle, and the fill is what makes
// isHiding() true for it. Clearing the flag turns it into an ordinary outline. A blur is a
// separate shape and needs no fill, and each call gives its annotation a new id.
TEST(Annotation, HidingAnnotations)
{
    const Annotation blackBox = Annotation::hiding({1, 2, 3, 4}, RedactionStyle::blackBox);
    EXPECT_TRUE(blackBox.as<Annotation::Rectangle>());
    EXPECT_TRUE(blackBox.filled);
    EXPECT_TRUE(blackBox.isHiding());
    EXPECT_EQ(blackBox.color, AnnotationColors::black);
    EXPECT_EQ(blackBox.lineWidth, 1);
    const Annotation blur = Annotation::hiding({1, 2, 3, 4}, RedactionStyle::blur);
    EXPECT_TRUE(blur.as<Annotation::Blur>());
    EXPECT_FALSE(blur.filled);
    EXPECT_NE(blur.id, blackBox.id);

    Annotation outline;
    outline.shape = Annotation::Rectangle{{0, 0, 5, 5}};
    EXPECT_FALSE(outline.isHiding()) << "an outlined rectangle hides nothing";
}

// The names are the lower-case kind names, and the lookup respects case, so "Arrow" finds nothing.
TEST(Annotation, KindNames)
{
    EXPECT_EQ(kindName(Annotation::Kind::magnifier), QStringLiteral("magnifier"));
    EXPECT_EQ(kindFromName(QStringLiteral("image")), Annotation::Kind::image);
    EXPECT_FALSE(kindFromName(QStringLiteral("Arrow")));
}
