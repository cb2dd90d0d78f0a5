// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SelectionConstraint.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

const QRectF view(0, 0, 1440, 900);

std::string text(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(SelectionConstraint, LabelsOfEveryPreset)
{
    QStringList labels;
    for (const SelectionConstraint& preset : SelectionConstraint::presets())
        labels << preset.label();
    EXPECT_EQ(labels.join(QLatin1Char('|')),
              QStringLiteral("Free|1:1|4:3|16:9|9:16|2560 \u00D7 1600 px|1920 \u00D7 1080 px|1280 \u00D7 800 px|"
                             "800 \u00D7 600 px"));
}

TEST(SelectionConstraint, EqualityAndHashFollowCaseAndSize)
{
    EXPECT_EQ(SelectionConstraint::free(), SelectionConstraint());
    EXPECT_EQ(SelectionConstraint::aspect(16, 9), SelectionConstraint::aspect(16, 9));
    EXPECT_NE(SelectionConstraint::aspect(16, 9), SelectionConstraint::fixed(16, 9));
    EXPECT_NE(SelectionConstraint::aspect(16, 9), SelectionConstraint::aspect(9, 16));
    EXPECT_EQ(qHash(SelectionConstraint::fixed(0.0, 1)), qHash(SelectionConstraint::fixed(-0.0, 1)));
    QSet<SelectionConstraint> set;
    for (const SelectionConstraint& preset : SelectionConstraint::presets())
        set.insert(preset);
    EXPECT_EQ(set.size(), 9);
}

TEST(SelectionConstraint, Geometry)
{
    struct Case {
        const char* name;
        QRectF actual;
        QRectF expected;
    };
    const SelectionConstraint wide = SelectionConstraint::aspect(16, 9);
    const Case cases[] = {
        // A 2× display: the pixel size halves; pushed into the corner.
        {"fixedNearCorner", *SelectionConstraint::fixed(2560, 1600).placement({1430, 890}, view, 2),
         QRectF(160, 100, 1280, 800)},
        // Larger than the view at 1×: cut down to the view.
        {"fixedLargerThanView", *SelectionConstraint::fixed(2560, 1600).placement({700, 400}, view, 1), view},
        // A scale below 1 counts as 1.
        {"fixedCentred", *SelectionConstraint::fixed(800, 600).placement({700, 450}, view, 0.5),
         QRectF(300, 150, 800, 600)},
        {"aspectWide", wide.dragRect({100, 100}, {260, 110}, view), QRectF(100, 100, 160, 90)},
        {"aspectTall", wide.dragRect({100, 100}, {110, 190}, view), QRectF(100, 100, 160, 90)},
        {"aspectShrinksToRoom", SelectionConstraint::aspect(1, 1).dragRect({300, 50}, {100, 0}, view),
         QRectF(250, 0, 50, 50)},
        {"aspectNoMovement", wide.dragRect({100, 100}, {100, 100}, view), QRectF(100, 100, 0, 0)},
        {"freeIsRectBetween", SelectionConstraint::free().dragRect({400, 300}, {100, 1000}, view),
         QRectF(100, 300, 300, 600)},
        {"fixedDragsFreely", SelectionConstraint::fixed(800, 600).dragRect({10, 10}, {30, 20}, view),
         QRectF(10, 10, 20, 10)},
        {"betweenLeftOfView", rectBetween({-50, 100}, {-10, 300}, view), QRectF(0, 100, 0, 200)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name << ": " << text(c.actual);

    EXPECT_FALSE(SelectionConstraint::free().placement({10, 10}, view, 1));
    EXPECT_FALSE(wide.placement({10, 10}, view, 1));

    // A zero height divides by 0.0001 instead: a finite, almost flat
    // rectangle that runs to the view's edge.
    const QRectF flat = SelectionConstraint::aspect(4, 0).dragRect({100, 100}, {300, 200}, view);
    EXPECT_DOUBLE_EQ(flat.width(), 1340);
    EXPECT_NEAR(flat.height(), 1340 / 40000.0, 1e-9);
}
