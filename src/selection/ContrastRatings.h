// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/SRGBColor.h"

#include <QString>

#include <array>

namespace stillwick::ContrastRatings {

// One WCAG conformance level: passed when the ratio is at least the
// threshold.
struct Level {
    const char* label;
    double threshold;
};

// AA, AA Large, AAA, AAA Large: the order they are shown in.
inline constexpr std::array<Level, 4> levels{{
    {"AA", 4.5},
    {"AA Large", 3},
    {"AAA", 7},
    {"AAA Large", 4.5},
}};

// Whether the ratio passes each of `levels`, judged on the unrounded ratio.
std::array<bool, 4> passedLevels(double ratio);

// "4.47:1": cut down to two decimals, never rounded up to a threshold.
QString ratioText(double ratio);
// "Lc -107.9".
QString lcText(double lc);
// What text an Lc value is good for.
QString apcaVerdict(double lc);

} // namespace stillwick::ContrastRatings
