// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/LineNetwork.h"

#include <QImage>
#include <QRect>

#include <vector>

namespace stillwick::vision {

// A line read: its box in the image, and its words (boxes in the image).
struct ReadLine {
    QRect box;
    std::vector<LineWord>* words = nullptr;
};

// Text on a screen is drawn on whole pixels: wherever one character of one
// font stands, its pixels are the very same (a terminal's grid, a column of
// numbers, a label repeated down a list). The recogniser reads each character
// with what surrounds it, and what surrounds it sometimes wins: the "1" of
// "sda1" is read "l", the "/" of "/etc" "f", a dotted "0" "8" or "6" at small
// sizes. Where one image shows the very same glyph, pixel for pixel, several
// times, and most of its readings say one character, the few that say another
// are taken for that character too: at least twice as many readings and two
// at least must say it.
//
// A character counts when its box holds one glyph alone (a run of ink
// columns of its line, cut to its ink) and that glyph is in no other
// character's box; a character read from two glyphs or a glyph read as two
// characters is left as read. Only single characters are changed for single
// characters, so every word keeps its length and its character boxes.
void agreeOnGlyphs(const QImage& grey, const std::vector<ReadLine>& lines);

} // namespace stillwick::vision
