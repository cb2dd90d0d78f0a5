// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WelcomeStyle.h"

namespace stillwick::WelcomeStyle {

namespace {

// Derives the welcome window's fonts from a base font and its translucent colours from the
// palette's window text, so those follow the user's theme. A font is sized in pixels or in points,
// and the unit not in use reads as -1, so scaling keeps the base's unit. A floor keeps small text
// legible: 8 pixels times 0.85 rounds to 7 and is raised to 8.
QFont sized(const QFont& base, double factor)
{
    QFont font = base;
    if (base.pixelSize() > 0)
        font.setPixelSize(qMax(8, qRound(base.pixelSize() * factor)));
    else
        font.setPointSizeF(qMax(6.0, base.pointSizeF() * factor));
    return font;
}

} // namespace

QFont titleFont(const QFont& base)
{
    QFont font = base;
    // Fixed, whatever size or unit the base has.
    font.setPixelSize(26);
    font.setBold(true);
    return font;
}

QFont headlineFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont calloutFont(const QFont& base)
{
    return sized(base, 0.93);
}

QFont captionFont(const QFont& base)
{
    return sized(base, 0.85);
}

QColor green()
{
    return QColor(0x28, 0xA7, 0x45);
}

QColor orange()
{
    return QColor(0xF0, 0x8A, 0x00);
}

QColor secondary(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QColor rowFill(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.05f);
    return color;
}

} // namespace stillwick::WelcomeStyle
