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

// Reads again, by the rows their ink takes, characters whose height tells
// against what was read. The line's letters and digits stand on one
// baseline, and its small letters reach one height: a bracket or a "$"
// reaches below the baseline, from above the small letters, which no letter
// or digit that stands on the baseline does ("(" read "C", "]" read "1",
// "$" read "S"); a "*" or a "+" keeps clear of the baseline that a letter
// or a "#" stands on ("*" read "x", "+" read "t"), and a "%" is as tall as
// the digits where a "*" is shorter. Where a character's ink rows tell
// against the character read, and the recogniser also saw a mark there
// whose height fits them, that mark is taken. Lines with too few letters to
// tell their baseline are left as read. Call after fitCharactersToInk, with
// the same line.
void readMarksByTheirHeight(const QImage& grey, const QRect& line, std::vector<LineWord>& words);

} // namespace stillwick::vision
