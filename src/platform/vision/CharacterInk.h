// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/LineNetwork.h"

#include <QImage>
#include <QRect>

#include <vector>

namespace stillwick::vision {

// Moves the character boxes of the words read off one line onto the ink
// they were read from. A recogniser tells where it saw each character only
// roughly (the line network to within a character either way, where the
// boxes of neighbours meet halfway between the places it saw them), and what
// lays text out by its characters' places (the spaces and the indentation of
// code) needs the place of each glyph itself. Each word's ink is cut between
// its characters where the recogniser put their boundaries, moved to the
// blank columns between glyphs nearest to them; a boundary stays inside ink
// only where no blank lies near (glyphs that touch). Each character's box
// becomes the columns of ink it was given, in its own rows; one given none
// keeps its box. Boxes are in `grey`'s pixels, as is `line`, the rows of the
// line read. Words without a box for each character are left as they are.
void fitCharactersToInk(const QImage& grey, const QRect& line, std::vector<LineWord>& words);

} // namespace stillwick::vision
