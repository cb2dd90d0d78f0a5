// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>

namespace stillwick {

class UserDefaults;

// An sRGB colour: three gamma-encoded components, nominally 0...1. Nothing is
// clamped on construction; only the byte forms (HEX, RGB) clamp.
struct SRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    struct HSL {
        double hue = 0; // degrees, 0 ..< 360
        double saturation = 0; // 0...1 for in-range colours
        double lightness = 0; // 0...1 for in-range colours
    };
    struct OKLCH {
        double lightness = 0; // L, 0...1 for in-range colours
        double chroma = 0; // C
        double hue = 0; // h in degrees
    };

    // #RRGGBB in uppercase: the stored form of a colour everywhere.
    QString hex() const;
    // Parses the stored form; nothing for anything malformed.
    static std::optional<SRGBColor> fromHex(const QString& text);

    HSL hsl() const;
    OKLCH oklch() const;

    // The 0...255 byte of one component: clamped, halves rounded up.
    static std::uint8_t byte(double component);

    // A component on the linear-light scale (the sRGB transfer function).
    static double linearized(double component);

    // Contrast of a text colour on a background (ContrastRatings.cpp).
    // The WCAG 2 relative luminance, 0...1 for in-range colours.
    double relativeLuminance() const;
    // The WCAG 2 contrast ratio, 1...21; the same either way round.
    static double contrastRatio(const SRGBColor& text, const SRGBColor& background);
    // The APCA lightness contrast Lc: positive for dark text on a light
    // background, negative the other way round.
    static double apcaContrast(const SRGBColor& text, const SRGBColor& background);

    friend bool operator==(const SRGBColor&, const SRGBColor&) = default;
};

inline size_t qHash(const SRGBColor& color, size_t seed = 0)
{
    return qHashMulti(seed, color.red, color.green, color.blue);
}

// The four text forms of a picked colour.
QString label(ColorFormat format);
QString format(ColorFormat format, const SRGBColor& color);

// The format a picked colour is copied in ("colorCopyFormat"): hex when absent
// or not exactly one of the raw values.
ColorFormat colorCopyFormat(const UserDefaults& defaults);

} // namespace stillwick
