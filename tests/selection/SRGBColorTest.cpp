// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SRGBColor.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

using namespace stillwick;

namespace {

// One colour with the text expected for it in each form. A null oklch means that form is not
// checked for the row.
struct FormatCase {
    const char* name;
    SRGBColor color;
    const char* hex;
    const char* rgb;
    const char* hsl;
    const char* oklch;
};

// HSL worked through for navy, bytes 26, 43, 60: lightness is (60 + 26) / 2 / 255, about 17%;
// saturation is 34 / 86, about 40%; blue is the largest, so hue is 240 + 60 * (26 - 43) / 34 =
// 210.
const FormatCase formatCases[] = {
    {"red", {1, 0, 0}, "#FF0000", "rgb(255, 0, 0)", "hsl(0 100% 50%)", "oklch(62.8% 0.258 29.2)"},
    {"white", {1, 1, 1}, "#FFFFFF", "rgb(255, 255, 255)", "hsl(0 0% 100%)", "oklch(100.0% 0.000 0.0)"},
    {"black", {0, 0, 0}, "#000000", "rgb(0, 0, 0)", "hsl(0 0% 0%)", "oklch(0.0% 0.000 0.0)"},
    // 127.5 goes up to 128; the chroma is below 0.0001, so no hue.
    {"grey", {0.5, 0.5, 0.5}, "#808080", "rgb(128, 128, 128)", "hsl(0 0% 50%)", "oklch(59.8% 0.000 0.0)"},
    {"navy",
     {0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0},
     "#1A2B3C",
     "rgb(26, 43, 60)",
     "hsl(210 40% 17%)",
     "oklch(28.3% 0.039 249.3)"},
    // Bytes clamp; HSL and OKLCH see the raw numbers (lightness 0.55 > 0.5).
    {"outOfRange", {1.2, -0.1, 0}, "#FF0000", "rgb(255, 0, 0)", "hsl(355 144% 55%)", nullptr},
};

// Shared by the plain test and the German locale test, so both hold the code to the same strings.
// Hex is checked by both routes, the member and format().
void expectFormats(const FormatCase& c)
{
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color.hex(), QLatin1String(c.hex));
    EXPECT_EQ(format(ColorFormat::hex, c.color), QLatin1String(c.hex));
    EXPECT_EQ(format(ColorFormat::rgb, c.color), QLatin1String(c.rgb));
    EXPECT_EQ(format(ColorFormat::hsl, c.color), QLatin1String(c.hsl));
    if (c.oklch) {
        EXPECT_EQ(format(ColorFormat::oklch, c.color), QLatin1String(c.oklch));
    }
}

} // namespace

TEST(SRGBColor, FormatsEveryTextForm)
{
    for (const FormatCase& c : formatCases)
        expectFormats(c);
}

TEST(SRGBColor, OutOfRangeComponentsClampOnlyInByteForms)
{
    EXPECT_EQ(SRGBColor::byte(1.2), 255);
    EXPECT_EQ(SRGBColor::byte(-0.1), 0);
    EXPECT_EQ(SRGBColor::byte(-0.0), 0);
    EXPECT_EQ(SRGBColor::byte(0.5 / 255), 1); // 0.5 goes up to 1
    // Converting NaN to an integer is undefined in C++, so it has to be settled before any cast;
    // the result pinned here is 0.
    EXPECT_EQ(SRGBColor::byte(std::nan("")), 0);

    // The raw numbers reach HSL and OKLCH: a red brighter than white is
    // lighter than pure red.
    const SRGBColor bright{1.2, -0.1, 0};
    EXPECT_GT(bright.hsl().lightness, 0.5);
    const SRGBColor red{1, 0, 0};
    EXPECT_GT(bright.oklch().lightness, red.oklch().lightness);
    // Halfway between the largest and smallest raw component: (1.2 + -0.1) / 2 = 0.55. Clamping
    // first would give 0.5.
    EXPECT_DOUBLE_EQ(bright.hsl().lightness, 0.55);
}

TEST(SRGBColor, FormatsIgnoreTheUserLocale)
{
    // A German locale writes decimal commas with printf and QString::number.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
    // The C, C++ and Qt default locales are separate settings, so each is switched. The old C++
    // locale is kept to be put back below.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Shows that the switch took effect; otherwise the checks below could pass with no decimal
    // comma in play. Of the four forms only OKLCH prints decimals, such as 62.8% and 0.258.
    EXPECT_STREQ(probe, "0,5");

    for (const FormatCase& c : formatCases)
        expectFormats(c);

    // Locales belong to the whole process and would leak into later tests. The C locale is reset
    // last because std::locale::global also sets it when given a named locale.
    QLocale::setDefault(QLocale::c());
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

TEST(SRGBColor, HueOf359AndAHalfPrintsAs360)
{
    // Hue just under 360: red max, blue slightly above green.
    const SRGBColor color{1, 0, 0.0075};
    // Red is the largest, so hue is 60 * (0 - 0.0075) = -0.45, which wraps to 359.55. Rounding
    // comes after the wrap, hence 360 and not 0.
    ASSERT_GE(color.hsl().hue, 359.5);
    EXPECT_EQ(format(ColorFormat::hsl, color), QStringLiteral("hsl(360 100% 50%)"));
}

TEST(SRGBColor, ParsesTheStoredHexForm)
{
    const SRGBColor expected{29 / 255.0, 29 / 255.0, 31 / 255.0};
    struct Case {
        QString text;
        std::optional<SRGBColor> color;
    };
    // A # is skipped wherever it stands, and exactly six hex digits must remain. "0x1D1D" has six
    // characters too, but x is no digit.
    const Case cases[] = {
        {QStringLiteral(" #1d1d1f "), expected},
        {QStringLiteral("\t#1d1d1f\u00A0"), expected}, // tabs and blanks of any kind
        {QStringLiteral("1D1D1F"), expected},
        {QStringLiteral("##1D1D1F"), expected},
        {QStringLiteral("1D#1D1F#"), expected},
        {QStringLiteral("#1D1D1"), std::nullopt},
        {QStringLiteral("#1D1D1F0"), std::nullopt},
        {QStringLiteral("#1G1D1F"), std::nullopt},
        {QStringLiteral("#1d1d1f\n"), std::nullopt}, // line breaks are not trimmed
        {QStringLiteral("+1D1D1F"), std::nullopt},
        {QStringLiteral("0x1D1D"), std::nullopt},
        {QStringLiteral("#\u0661D1D1F1"), std::nullopt}, // an Arabic-Indic digit is no hex digit
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SRGBColor::fromHex(c.text), c.color);
    }
    EXPECT_EQ(SRGBColor::fromHex(QStringLiteral("#abcdef"))->hex(), QStringLiteral("#ABCDEF"));
}

TEST(SRGBColor, EqualityIsExactWhileHexMayMatch)
{
    const SRGBColor a{0.5, 0.5, 0.5};
    const SRGBColor b{0.501, 0.5, 0.5};
    EXPECT_NE(a, b);
    // 0.5 * 255 = 127.5 and 0.501 * 255 = 127.755 both round to 128, so both print #808080.
    EXPECT_EQ(a.hex(), b.hex());
    EXPECT_EQ(qHash(a), qHash(SRGBColor{0.5, 0.5, 0.5}));
}

TEST(ColorFormat, LabelsAndCopyFormatSetting)
{
    EXPECT_EQ(label(ColorFormat::hex), QStringLiteral("HEX"));
    EXPECT_EQ(label(ColorFormat::rgb), QStringLiteral("RGB"));
    EXPECT_EQ(label(ColorFormat::hsl), QStringLiteral("HSL"));
    EXPECT_EQ(label(ColorFormat::oklch), QStringLiteral("OKLCH"));

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before the directory is removed.
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    EXPECT_EQ(colorCopyFormat(defaults), ColorFormat::hex);
    defaults.setString(SettingsKey::colorCopyFormat, QStringLiteral("oklch"));
    EXPECT_EQ(colorCopyFormat(defaults), ColorFormat::oklch);
    // Stored names must match exactly: other case, an empty string or a trailing blank falls back
    // to hex.
    for (const QString& unknown : {QStringLiteral("OKLCH"), QString(), QStringLiteral("hex ")}) {
        defaults.setString(SettingsKey::colorCopyFormat, unknown);
        EXPECT_EQ(colorCopyFormat(defaults), ColorFormat::hex);
    }
    // A stored number is not taken as an index into the formats; it falls back to hex as well.
    defaults.setInteger(SettingsKey::colorCopyFormat, 2);
    EXPECT_EQ(colorCopyFormat(defaults), ColorFormat::hex);
}
