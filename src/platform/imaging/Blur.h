// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

// Blurs for drawing code (shadows, hidden areas) that must not reach for the
// imaging library itself.
namespace stillwick::Blur {

// A Gaussian blur of `image` in place with standard deviation `sigma` in
// pixels; every channel is blurred alike, so premultiplied images stay
// premultiplied. Pixels past the edges repeat the edge. Supports the 8-bit
// one-channel formats (Alpha8, Grayscale8) and the 32-bit ones (RGB32,
// ARGB32, ARGB32_Premultiplied, RGBA8888 and its variants); other formats are
// converted to ARGB32_Premultiplied first. A sigma of 0 or less, or an empty
// image, leaves it unchanged. Wide blurs (sigma 24 and up) are made on a
// reduced copy; they stay within a few levels of the exact curve.
void gaussian(QImage& image, double sigma);

} // namespace stillwick::Blur
