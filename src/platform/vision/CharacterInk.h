// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/GlyphAgreement.h"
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
// keeps its box. A character given the ink of two glyphs alike, one pitch
// apart, is read twice: the recogniser reads a character repeated without a
// blank between its glyphs ("++", "==", "__") as the character once; an
// underscore given a stroke alike in each of several cells (underscores
// fill their cells and join) is read once for each. Boxes
// are in `grey`'s pixels, as is `line`, the rows of the line read. Words
// without a box for each character are left as they are.
void fitCharactersToInk(const QImage& grey, const QRect& line, std::vector<LineWord>& words);

// Reads again, by the rows their ink takes, characters whose height tells
// against what was read. A line's letters and digits stand on one
// baseline, and its small letters reach one height: a bracket or a "$"
// reaches below the baseline, from above the small letters, which no letter
// or digit that stands on the baseline does ("(" read "C", "]" read "1",
// "$" read "S"); a "*" or a "+" keeps clear of the baseline that a letter
// or a "#" stands on ("*" read "x", "+" read "t"), a "%" is as tall as the
// digits where a "*" is shorter, the upper dot of a ";" stands no higher
// than the small letters where a "j" holds its dot above them, and a "$"
// rises above them where an "s" does not. Where a character's ink rows
// tell against the character read, and the recogniser also saw a mark there
// whose height fits them, that mark is taken. So, by the same ink, is a
// period read as a comma with no tail below the baseline, an "i" read as a
// "t" with no crossbar right of its stem at the small letters' top, and a
// quote read as a star or a sign (trade mark, registered, degree) whose
// strokes run straight down, keeping their columns from row to row where a
// star's arms cross its middle; a square bracket read as a "j" or a "J",
// whose height alone does not tell it, is told by its shape: one piece along
// a straight stem with square corners, where a "j" holds its dot apart and
// a "J" turns its foot up into a hook; and an "F" whose top row begins
// right of its stem is the "f" that arches into its hook, where an "F" meets
// its bar square or reaches left of it. A line with too few letters
// to tell its baseline beyond doubt (a lone brace, "s++;") takes the
// baseline of its row in the grid of the lines around it, where they stand
// in one; without a grid, a line with too few letters to tell a baseline is
// judged by the letters of the nearest line around it that tells them: a
// character taller than their capitals and digits is a bracket. Call after
// fitCharactersToInk, with the same lines.
void readMarksByTheirHeight(const QImage& grey, const std::vector<ReadLine>& lines);

} // namespace stillwick::vision
