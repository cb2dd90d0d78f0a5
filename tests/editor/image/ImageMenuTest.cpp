// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/image/DeviceScreenshotSize.h"
#include "editor/image/ResizeForm.h"

#include <QCheckBox>
#include <QList>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <string>

using namespace stillwick;

// Checks the arithmetic for fitting a picture onto a fixed canvas and for resizing it: placements
// and size limits come from static calls, and a live form shows when its height follows its width.
TEST(ImageMenuSizes, AppStorePlacements)
{
    struct Case {
        QSize image;
        QSize canvas;
        QRect expected;
    };
    // The picture is scaled up or down by the smaller ratio and centred. For 1512 by 982 on 2064
    // by 2752 the width decides: 982 * 2064 / 1512 is about 1340.5, rounded to 1341, and the 705.5
    // above it becomes 706.
    const QList<Case> cases = {
        {{2880, 1800}, {1280, 800}, {0, 0, 1280, 800}},
        {{3024, 1964}, {1280, 800}, {24, 0, 1232, 800}},
        {{1000, 1000}, {1260, 2736}, {0, 738, 1260, 1260}},
        {{1512, 982}, {2064, 2752}, {0, 706, 2064, 1341}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            DeviceScreenshotSize::placement(c.image.width(), c.image.height(), c.canvas.width(), c.canvas.height(), 0),
            c.expected);
    }
    EXPECT_EQ(DeviceScreenshotSize::all().size(), 13);
}

TEST(ImageMenuSizes, ResizeFormLimits)
{
    const QSize current(1600, 1000);
    struct Case {
        int width;
        int height;
        bool allowed;
    };
    // The bounds 1 and 20000 are themselves allowed; the current size is refused.
    for (const Case c : {Case{1600, 1000, false}, Case{0, 500, false}, Case{800, 20001, false}, Case{1, 1, true},
                         Case{20000, 20000, true}, Case{800, 500, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(ResizeForm::canResize(c.width, c.height, current), c.allowed);
    }

    ResizeForm form(current, nullptr);
    form.applyPercent(50);
    EXPECT_EQ(form.widthField()->value(), 800);
    EXPECT_EQ(form.heightField()->value(), 500);
    form.widthField()->setValue(1200);
    EXPECT_EQ(form.heightField()->value(), 750);
    // With the ratio still kept, a width of 1000 would make the height 625.
    form.keepAspectRatio()->setChecked(false);
    form.widthField()->setValue(1000);
    EXPECT_EQ(form.heightField()->value(), 750);
}
