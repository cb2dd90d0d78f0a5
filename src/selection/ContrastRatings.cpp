// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/ContrastRatings.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

// The luminance a screen shows for the gamma-encoded components, as APCA
// models it: no piecewise curve, no clamping.
double screenLuminance(const SRGBColor& color)
{
    // The weights add up to about 1, so white comes out near 1 and black at 0.
    return 0.2126729 * std::pow(color.red, 2.4) + 0.7151522 * std::pow(color.green, 2.4)
        + 0.072175 * std::pow(color.blue, 2.4);
}

// Very dark colours are lifted towards the flare of a real screen.
double softClamped(double y)
{
    constexpr double blackThreshold = 0.022;
    // Black, with y = 0, is lifted to about 0.0045; from the threshold upwards y stays as it is.
    return y < blackThreshold ? y + std::pow(blackThreshold - y, 1.414) : y;
}

} // namespace

double SRGBColor::relativeLuminance() const
{
    return 0.2126 * linearized(red) + 0.7152 * linearized(green) + 0.0722 * linearized(blue);
}

double SRGBColor::contrastRatio(const SRGBColor& text, const SRGBColor& background)
{
    const double l1 = text.relativeLuminance();
    const double l2 = background.relativeLuminance();
    // Lighter over darker, so swapping the two colours gives the same ratio. The 0.05 keeps the
    // divisor above zero: white with black is 1.05 / 0.05 = 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// Here the order of the colours matters: dark text on light gives a positive value, light text on
// dark a negative one. Black on white comes to about 106.0, white on black to about -107.9.
double SRGBColor::apcaContrast(const SRGBColor& text, const SRGBColor& background)
{
    const double yText = softClamped(screenLuminance(text));
    const double yBackground = softClamped(screenLuminance(background));
    if (std::abs(yBackground - yText) < 0.0005)
        return 0;
    double output = 0;
    if (yBackground > yText) {
        // Dark text on a light background.
        const double s = (std::pow(yBackground, 0.56) - std::pow(yText, 0.57)) * 1.14;
        // Weak contrast drops to 0 and the rest is pulled towards it, so the smallest value above
        // zero is about 7.3 after scaling.
        output = s < 0.1 ? 0 : s - 0.027;
    } else {
        const double s = (std::pow(yBackground, 0.65) - std::pow(yText, 0.62)) * 1.14;
        output = s > -0.1 ? 0 : s + 0.027;
    }
    return output * 100;
}

namespace ContrastRatings {

std::array<bool, 4> passedLevels(double ratio)
{
    std::array<bool, 4> passed{};
    for (size_t i = 0; i < levels.size(); ++i)
        passed[i] = ratio >= levels[i].threshold;
    return passed;
}

QString ratioText(double ratio)
{
    // Flooring turns 4.499 into 4.49; rounding would show 4.50, which reads as an AA pass that
    // passedLevels denies.
    return fixedDecimalText(std::floor(ratio * 100) / 100, 2) + QStringLiteral(":1");
}

QString lcText(double lc)
{
    return QStringLiteral("Lc ") + fixedDecimalText(lc, 1);
}

QString apcaVerdict(double lc)
{
    const double magnitude = std::abs(lc);
    // Tested from the highest bound down, so the first match wins; -80 and 80 both get the 75
    // verdict.
    if (magnitude >= 90)
        return QStringLiteral("Good for body text and small text.");
    if (magnitude >= 75)
        return QStringLiteral("OK for body text (at least 18 px regular).");
    if (magnitude >= 60)
        return QStringLiteral("OK for large or bold text (24 px, or 16 px bold).");
    if (magnitude >= 45)
        return QStringLiteral("Only for headlines and large bold text.");
    if (magnitude >= 30)
        return QStringLiteral("Only for non-text elements like icons and borders.");
    return QStringLiteral("Too low for text.");
}

} // namespace ContrastRatings

} // namespace stillwick
