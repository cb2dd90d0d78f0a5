// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/toolbar/EditorToolbar.h"

#include <gtest/gtest.h>

#include <optional>

using namespace stillwick;

// Checks the toolbar's static text helpers: an unset zoom reads "Fit", and a set one becomes a
// whole percentage.
TEST(EditorToolbarTitles, ZoomLabelAndToolTitles)
{
    struct Case {
        std::optional<double> zoom;
        const char* label;
    };
    // Percentages are rounded, not cut off: 0.125 is 12.5 and reads 13%, while 0.333 reads 33%.
    for (const Case c : {Case{std::nullopt, "Fit"}, Case{1, "100%"}, Case{0.67, "67%"}, Case{0.125, "13%"},
                         Case{0.333, "33%"}, Case{2.37, "237%"}, Case{8, "800%"}}) {
        EXPECT_EQ(EditorToolbar::zoomLabel(c.zoom), QString::fromLatin1(c.label));
    }
    EXPECT_EQ(EditorToolbar::toolTitle(AnnotationTool::counter), QStringLiteral("Step Counter (N)"));
    EXPECT_EQ(EditorToolbar::toolTitle(AnnotationTool::arrow), QStringLiteral("Arrow (A)"));
}
