// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SRGBColor.h"

#include "foundation/NumberText.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace stillwick {

namespace {

// A whole number with halves away from zero; never "-0".
std::string whole(double value)
{
    // Rounding -0.3 gives negative zero, which compares equal to 0. The assignment below therefore
    // replaces it with a plain zero and the sign is gone before formatting.
    double rounded = std::round(value);
    if (rounded == 0)
        rounded = 0;
    return fixedDecimal(rounded, 0);
}

std::string twoHexDigits(std::uint8_t value)
{
    // The upper four bits pick the first digit and the lower four the second: 60 is 0x3C and gives
    // "3C".
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0xF]};
}

} // namespace

double SRGBColor::linearized(double c)
{
    // Negative components take the linear branch too, so pow never sees a negative base, which
    // would give NaN.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint8_t SRGBColor::byte(double component)
{
    // Written so that NaN lands on 0 as well.
    if (!(component > 0))
        return 0;
    // The cap comes before the cast, because converting a double too large for a byte is
    // undefined. 0.5 gives 127.5 and rounds to 128; 1.2 gives 255.
    return static_cast<std::uint8_t>(std::round(std::min(component, 1.0) * 255));
}

QString SRGBColor::hex() const
{
    // Components out of range are clamped here, so different colours can share one text. Red 1,
    // green 0.5, blue 0 becomes #FF8000.
    const std::string text = "#" + twoHexDigits(byte(red)) + twoHexDigits(byte(green)) + twoHexDigits(byte(blue));
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::optional<SRGBColor> SRGBColor::fromHex(const QString& text)
{
    // Blanks of any kind and tabs are trimmed; line breaks are not.
    auto trimmable = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmable(text[begin]))
        ++begin;
    while (end > begin && trimmable(text[end - 1]))
        --end;
    QString digits = text.mid(begin, end - begin);
    // The # is optional: FF8000 and #FF8000 give the same colour.
    digits.remove(QLatin1Char('#'));
    // Exactly six characters also keep the value within 24 bits. A line break left at the end
    // makes seven and is refused.
    if (digits.size() != 6)
        return std::nullopt;

    std::uint32_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        std::uint32_t digit = 0;
        // Plain ASCII ranges, so digits of other scripts are refused instead of being read as
        // numbers.
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    // Dividing by 255 is undone exactly by the rounding in byte(), so hex() returns the same six
    // digits in upper case.
    return SRGBColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

SRGBColor::HSL SRGBColor::hsl() const
{
    const double maximum = std::max({red, green, blue});
    const double minimum = std::min({red, green, blue});
    HSL result;
    result.lightness = (maximum + minimum) * 0.5;
    const double delta = maximum - minimum;
    // Greys keep hue and saturation at 0. Leaving here also avoids dividing by a zero delta, and
    // by a zero divisor below for black and white.
    if (!(delta > 0.000001))
        return result;
    result.saturation = delta / (1 - std::abs(2 * result.lightness - 1));
    double sector = 0;
    // Red, green and blue sit at sectors 0, 2 and 4 of six, 60 degrees each. Red 1, green 0.5,
    // blue 0 gives sector 0.5, or 30 degrees. The exact comparison works because maximum is a copy
    // of one of the components.
    if (red == maximum)
        sector = (green - blue) / delta;
    else if (green == maximum)
        sector = (blue - red) / delta + 2;
    else
        sector = (red - green) / delta + 4;
    result.hue = sector * 60;
    // Only the red case can go below zero: red 1, green 0, blue 0.5 gives -30, which becomes 330.
    if (result.hue < 0)
        result.hue += 360;
    return result;
}

SRGBColor::OKLCH SRGBColor::oklch() const
{
    // The matrices below hold for linear light only, so the gamma encoding must come off first.
    const double r = linearized(red);
    const double g = linearized(green);
    const double b = linearized(blue);

    // The OKLab transform: linear sRGB to cone responses, cube root, then Lab.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);

    // The weights of the first row add up to about 1 and those of the other two to about 0, so
    // white has lightness near 1 and greys have almost no chroma.
    const double lightness = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;

    OKLCH result;
    result.lightness = lightness;
    result.chroma = std::sqrt(a * a + bb * bb);
    // Below this chroma the angle would come from rounding noise alone, so the hue stays 0.
    if (result.chroma >= 0.0001) {
        result.hue = std::atan2(bb, a) * 180 / std::numbers::pi;
        // atan2 covers -180 to 180 degrees; the negative half is moved up, so -90 becomes 270.
        if (result.hue < 0)
            result.hue += 360;
    }
    return result;
}

QString label(ColorFormat format)
{
    switch (format) {
    case ColorFormat::hex:
        return QStringLiteral("HEX");
    case ColorFormat::rgb:
        return QStringLiteral("RGB");
    case ColorFormat::hsl:
        return QStringLiteral("HSL");
    case ColorFormat::oklch:
        return QStringLiteral("OKLCH");
    }
    // Reached only by a value outside the four formats.
    return {};
}

QString format(ColorFormat format, const SRGBColor& color)
{
    std::string text;
    switch (format) {
    case ColorFormat::hex:
        return color.hex();
    case ColorFormat::rgb:
        // std::to_string promotes the byte to int, so it prints a number and not a character.
        text = "rgb(" + std::to_string(SRGBColor::byte(color.red)) + ", " + std::to_string(SRGBColor::byte(color.green))
            + ", " + std::to_string(SRGBColor::byte(color.blue)) + ")";
        break;
    case ColorFormat::hsl: {
        const SRGBColor::HSL hsl = color.hsl();
        // Saturation and lightness are scaled to percent before rounding. Red 1, green 0.5, blue 0
        // reads as hue 30, saturation 100%, lightness 50%.
        text = "hsl(" + whole(hsl.hue) + " " + whole(hsl.saturation * 100) + "% " + whole(hsl.lightness * 100) + "%)";
        break;
    }
    case ColorFormat::oklch: {
        const SRGBColor::OKLCH oklch = color.oklch();
        text = "oklch(" + fixedDecimal(oklch.lightness * 100, 1) + "% " + fixedDecimal(oklch.chroma, 3) + " "
            + fixedDecimal(oklch.hue, 1) + ")";
        break;
    }
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

ColorFormat colorCopyFormat(const UserDefaults& defaults)
{
    // A stored text that matches no format yields nothing, and the enum's own default case steps
    // in.
    return enumFromRaw<ColorFormat>(defaults.stringForKey(SettingsKey::colorCopyFormat))
        .value_or(EnumCases<ColorFormat>::defaultCase);
}

} // namespace stillwick
