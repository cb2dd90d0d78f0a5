// SPDX-License-Identifier: GPL-3.0-or-later
// The contrast of a text colour on a background: WCAG ratio with its levels,
// APCA Lc with its verdict, and the texts the inspector shows. The unit tests
// run again under a German locale, where a decimal comma would show.
#include "selection/ContrastRatings.h"

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

SRGBColor hex(const char* text)
{
    return SRGBColor::fromHex(QString::fromLatin1(text)).value();
}

struct RatingCase {
    const char* text;
    const char* background;
    const char* ratio;
    std::array<bool, 4> levels; // AA, AA Large, AAA, AAA Large
    const char* lc;
    const char* verdict;
};

const RatingCase ratingCases[] = {
    {"#000000", "#FFFFFF", "21.00:1", {true, true, true, true}, "Lc 106.0", "Good for body text and small text."},
    // The same ratio; Lc is negative, the verdict takes its size.
    {"#FFFFFF", "#000000", "21.00:1", {true, true, true, true}, "Lc -107.9", "Good for body text and small text."},
    {"#777777",
     "#FFFFFF",
     "4.47:1",
     {false, true, false, false},
     "Lc 71.1",
     "OK for large or bold text (24 px, or 16 px bold)."},
    // 16.8299 is cut down, not rounded up to 16.83.
    {"#1D1D1F", "#FFFFFF", "16.82:1", {true, true, true, true}, "Lc 103.8", "Good for body text and small text."},
    {"#336699", "#336699", "1.00:1", {false, false, false, false}, "Lc 0.0", "Too low for text."},
};

} // namespace

TEST(ContrastRatings, RatesTextOnBackground)
{
    for (const RatingCase& c : ratingCases) {
        SCOPED_TRACE(std::string(c.text) + " on " + c.background);
        const SRGBColor text = hex(c.text);
        const SRGBColor background = hex(c.background);
        const double ratio = SRGBColor::contrastRatio(text, background);
        EXPECT_EQ(ContrastRatings::ratioText(ratio), QLatin1String(c.ratio));
        EXPECT_EQ(ContrastRatings::passedLevels(ratio), c.levels);
        const double lc = SRGBColor::apcaContrast(text, background);
        EXPECT_EQ(ContrastRatings::lcText(lc), QLatin1String(c.lc));
        EXPECT_EQ(ContrastRatings::apcaVerdict(lc), QLatin1String(c.verdict));
        // The ratio does not care which colour is the text.
        EXPECT_DOUBLE_EQ(SRGBColor::contrastRatio(background, text), ratio);
    }
    EXPECT_NEAR(SRGBColor::apcaContrast(hex("#000000"), hex("#FFFFFF")), 106.04, 0.005);
    EXPECT_NEAR(SRGBColor::apcaContrast(hex("#FFFFFF"), hex("#000000")), -107.88, 0.005);
    EXPECT_NEAR(SRGBColor::contrastRatio(hex("#777777"), hex("#FFFFFF")), 4.478, 0.0005);
}

TEST(ContrastRatings, TextIsCutDownAndLevelsAreJudgedUnrounded)
{
    // Just below a threshold never prints as the threshold, and fails it.
    EXPECT_EQ(ContrastRatings::ratioText(4.4999), QStringLiteral("4.49:1"));
    EXPECT_EQ(ContrastRatings::passedLevels(4.4999), (std::array<bool, 4>{false, true, false, false}));
    // Exactly on a threshold passes.
    EXPECT_EQ(ContrastRatings::passedLevels(4.5), (std::array<bool, 4>{true, true, false, true}));
    EXPECT_EQ(ContrastRatings::passedLevels(7), (std::array<bool, 4>{true, true, true, true}));
    EXPECT_EQ(ContrastRatings::passedLevels(2.99), (std::array<bool, 4>{false, false, false, false}));
    EXPECT_EQ(ContrastRatings::lcText(-0.04), QStringLiteral("Lc -0.0"));
    EXPECT_EQ(ContrastRatings::lcText(59.95), QStringLiteral("Lc 60.0"));
}

TEST(ContrastRatings, VerdictBandsIncludeTheirLowerBound)
{
    const std::pair<double, const char*> bands[] = {
        {90, "Good for body text and small text."},
        {-90, "Good for body text and small text."},
        {89.99, "OK for body text (at least 18 px regular)."},
        {75, "OK for body text (at least 18 px regular)."},
        {60, "OK for large or bold text (24 px, or 16 px bold)."},
        {-45, "Only for headlines and large bold text."},
        {30, "Only for non-text elements like icons and borders."},
        {29.99, "Too low for text."},
        {0, "Too low for text."},
    };
    for (const auto& [lc, verdict] : bands)
        EXPECT_EQ(ContrastRatings::apcaVerdict(lc), QLatin1String(verdict)) << lc;
}

TEST(ContrastRatings, ApcaHasADeadZoneAndSoftClampsDarkColours)
{
    // Luminances closer than 0.0005 give 0, though WCAG sees a difference.
    const SRGBColor a{0.5, 0.5, 0.5};
    const SRGBColor b{0.5005, 0.5, 0.5};
    EXPECT_GT(SRGBColor::contrastRatio(a, b), 1.0);
    EXPECT_EQ(SRGBColor::apcaContrast(a, b), 0.0);
    // Below the clamp's output threshold the result is 0 as well, either way
    // round: dark grey on black is too close to rate.
    const SRGBColor black{0, 0, 0};
    const SRGBColor nearBlack{0.1, 0.1, 0.1};
    EXPECT_EQ(SRGBColor::apcaContrast(black, nearBlack), 0.0);
    EXPECT_EQ(SRGBColor::apcaContrast(nearBlack, black), 0.0);
    // The relative luminance of white is 1, of black 0.
    EXPECT_DOUBLE_EQ((SRGBColor{1, 1, 1}).relativeLuminance(), 1.0);
    EXPECT_DOUBLE_EQ(black.relativeLuminance(), 0.0);
}
