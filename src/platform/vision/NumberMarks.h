// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/LineNetwork.h"

#include <vector>

namespace stillwick::vision {

// A monospaced font sets a number's decimal point or a time's colon in the
// middle of its cell, and a font whose glyphs are narrow in their cells
// leaves as much ground on either side of it as a proportional font leaves
// between two words: the readers broke such numbers at their mark ("497
// .67", "09: 20:26"). Two neighbouring words of a line are one number where
// the first ends in a digit and the second starts with a "." or ":" and a
// digit, or the first ends in a digit and such a mark and the second starts
// with a digit, and the mark and the digit beside it stand no further apart
// than neighbouring characters usually do in the image (a space would put a
// whole character more between them). `lines` hold each line's words, left
// to right; words without character boxes are left apart.
void joinNumbersBrokenAtTheirMarks(const std::vector<std::vector<LineWord>*>& lines);

} // namespace stillwick::vision
