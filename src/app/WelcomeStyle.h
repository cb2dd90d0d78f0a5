// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The text styles and colours of the welcome window, in one place so that
// its rows and lines look alike.
namespace stillwick::WelcomeStyle {

QFont titleFont(const QFont& base); // 26 pixels, bold
QFont headlineFont(const QFont& base); // the body size, bold
QFont calloutFont(const QFont& base); // a little below the body size
QFont captionFont(const QFont& base); // smaller still

QColor green();
QColor orange();
// Text that stands back: the window text at half strength.
QColor secondary(const QPalette& palette);
// The rounded background of a permission row.
QColor rowFill(const QPalette& palette);

} // namespace stillwick::WelcomeStyle
