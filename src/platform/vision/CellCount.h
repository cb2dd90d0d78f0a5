// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/GlyphAgreement.h"

#include <QImage>

#include <vector>

namespace stillwick::vision {

// On a line whose characters stand in a grid of whole-pixel cells (a
// terminal, a code editor), each cell holds one character, and a word is a
// run of cells holding ink between blank ones: its reading has as many
// characters as the run has cells. The recogniser still merges a glyph
// drawn twice side by side into one ("/srv/ww" for "/srv/www", "11" for
// "111"), drops a glyph at a word's edge ("9:46" for "09:46"), or reads one
// glyph as two characters ("0.008" for "0.08", "0@x" for "0x").
//
// Where a word's reading has one character more or one fewer than its
// cells, each way of taking one character out or putting one in is weighed
// against what the cells show: cells of the very same pixels are the same
// character, and a glyph that the rest of the image reads as one character
// (in words whose counts agree with their cells) is that character. A
// character put in is the one its cell's glyph reads as elsewhere, or that
// of a neighbouring cell of the same pixels (a glyph drawn twice, read
// once). Two characters read off one glyph, neither of them what that
// glyph reads as elsewhere ("O@xbab" for "0xbab"), may also be taken for
// the one it reads as. The way that agrees with more cells than any way
// giving another text is taken; between those alike, the one that leaves
// more characters in the cells the recogniser placed them in, then the one
// whose characters stand nearer their cells' middles by more than a pixel
// all told (a mark boxed across two cells, "718%", or at a word's edge is
// ink of a neighbour read as a character of its own; a pixel is the
// scatter of the recogniser's boxes), and then the one that takes out the
// character the recogniser found less likely. A character is put in no
// cell holding one boxed inside it. Where none tells, the reading is left
// as it is.
//
// The lines of one picture share their cells: a line too short to show a
// grid of its own, or whose characters read twice hide it, is taken to
// stand in one that other lines show where its glyphs and characters fit;
// and only grids of the pitch most lines show are taken (at small sizes
// the characters a recogniser placed can tell a line a pitch a pixel off).
// Where cells are so small that a pixel is a large share of them, the
// pitch is told by the pixels instead: in the grid a picture's characters
// stand in, the same character drawn again is the very same cell, while
// cells a pixel narrower or wider cut glyphs at ever other places.
//
// With `readCells`, a word still read with fewer characters than its
// cells (at small sizes glyphs that touch their neighbours are read as
// fewer characters than they are; such a reading has lost characters) is
// read again with its cells set apart by blank columns, each glyph
// standing alone: where that reading gives one character a cell, it is the
// word's.
void settleCellCounts(const QImage& grey, const std::vector<ReadLine>& lines, const GlyphReader& readCells = {});

} // namespace stillwick::vision
