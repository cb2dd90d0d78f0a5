// SPDX-License-Identifier: GPL-3.0-or-later
// The size label's figures keep one width, so that the label holds still
// while the numbers change under the pointer.
#include "selection/OverlayPainter.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace stillwick;

TEST(OverlayPainter, EveryFigureTakesTheWidthOfTheWidest)
{
    // A font whose own figures differ in width (the installed symbol font is
    // one): laid out as it comes, "1111" and "8888" would differ.
    QFont proportional(QStringLiteral("D050000L"));
    proportional.setPixelSize(11);
    const QFontMetricsF metrics(proportional);
    ASSERT_NE(metrics.horizontalAdvance(QLatin1Char('1')), metrics.horizontalAdvance(QLatin1Char('8')))
        << "the test needs a font with figures of their own widths";
    const double narrow = OverlayPainter::textSize(QStringLiteral("1111 × 1111"), proportional).width();
    const double wide = OverlayPainter::textSize(QStringLiteral("8808 × 4088"), proportional).width();
    EXPECT_DOUBLE_EQ(narrow, wide);
    EXPECT_GT(narrow, metrics.horizontalAdvance(QStringLiteral("1111 × 1111")));

    // The label font as well, with the same number of figures.
    EXPECT_DOUBLE_EQ(OverlayPainter::textSize(QStringLiteral("120 × 47 pt")).width(),
                     OverlayPainter::textSize(QStringLiteral("988 × 80 pt")).width());
}
