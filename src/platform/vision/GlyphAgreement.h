// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/LineNetwork.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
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
// A word takes part when its box holds as many glyphs (runs of ink columns
// of its line, cut to their ink) as it has characters, each glyph inside its
// character's box: the n-th glyph is the n-th character, and only it is
// changed, for one character. On a line whose characters stand in a grid of
// whole-pixel cells (monospaced text), each character's glyph is the ink of
// its cell instead, so that letters whose ink runs into their neighbours'
// take part too. Three more readings are settled by the same
// glyphs: a word that is one glyph read as several characters ("10)" for a
// "0") becomes the one character that glyph reads as everywhere else, if it
// reads alike everywhere, or else what it reads as alone (below), if that is
// one of the characters read; two characters of a longer word boxed on the
// ink of one glyph no wider than the word's pitch ("Q@x7f" for "0x7f", the
// glyph read twice), where that glyph reads as one character alone, become
// the one it reads as elsewhere, or else that one; and a lone
// letter alike in both cases ("Cc", "c" for a "C" alone) takes the case its
// height says against the capitals and small letters read in the image.
//
// On a line in a grid, two words whose characters stand in neighbouring
// cells, with less than three quarters of a cell of blank between their
// ink, are joined into one first: a space there is the blank a glyph leaves
// at its cell's edge, not a cell without ink. And a mark read as a hyphen, an underscore or a
// tilde whose ink is a small dot on the line's baseline is a period ("-/bin"
// for "./bin").
//
// A glyph read as one letter in both its cases ("delta" and "Lima") and
// nothing else is that letter small where one of its readings follows a
// small letter of its word, before any majority: capitals start words.
//
// On lines in a grid, two plainly different glyphs of one picture read as
// one letter or digit are not both that character ("4" for a "1" whose flag
// is long, "n" for a cramped "m", "e" for a zero); so are two of which one
// lies inside the other with a stroke more (the "1" inside that "4", a "c"
// inside an "e", an "n" whose counter a cramped "m"'s middle stem closes).
// The one whose height denies it, or at which the
// recogniser doubted it (or saw another choice as a real chance) while it
// was sure of it at the other, takes its likeliest other choice that no
// other glyph of the picture, of another shape, is read as; for a
// recogniser that tells no choices, what it reads as alone where the other
// reads alone as the character. A neighbour's ink run over into a glyph's
// cell, the same letter in another weight or colour, glyphs cut by the
// picture's edge and cells of selected text are no other shape.
//
// Where the readings of one glyph disagree and no such majority settles it
// ("sda1" read "sdal" beside "710.74" read right), the glyph is read once
// more alone, cut out of its line onto the line's ground, without the
// letters around it that swayed one of its readings: what it reads as
// alone, if that is one of its readings, is taken for all of them.
struct GlyphAlone {
    QImage image; // 8-bit grey, as the image read
    QRect line; // where the rows of the glyph's line stand in `image`
};
// The glyph whose ink stands in the columns of `ink`, the rows of its
// line `line` of `grey` cut out onto the line's `ground`, with room around
// them.
GlyphAlone glyphAlone(const QImage& grey, const QRect& ink, const QRect& line, int ground);

// Reads each glyph alone: the text a line of it reads as.
using GlyphReader = std::function<std::vector<QString>(const std::vector<GlyphAlone>& glyphs)>;

// What becomes of a glyph whose readings disagree with no majority.
enum class DisagreeingGlyphs {
    // It is read alone, and what it reads as there settles it.
    readAlone,
    // It becomes one of the characters it was read as: one that no other
    // glyph of the image is read as, if only one is such, or else the one
    // whose probabilities, as the reader saw them at each reading
    // (`LineWord::characterChoices`), add up to the most. Where the reader
    // tells no probabilities and that leaves a choice, its readings are left
    // as they are. For a reader that reads a glyph alone worse than inside
    // its line.
    likeliest,
};

// `readAlone` reads the glyphs read as several characters, and those whose
// readings disagree as `disagreeing` says.
void agreeOnGlyphs(const QImage& grey, const std::vector<ReadLine>& lines, const GlyphReader& readAlone = {},
                   DisagreeingGlyphs disagreeing = DisagreeingGlyphs::readAlone);

// Marks told apart by where they stand and what stands around them more
// than by their pixels: at screen sizes a comma can be the very dot of a
// period, a hyphen the bar of an underscore or a dash. The agreement and
// the cell count leave them as read.
bool isPlacedMark(char16_t c);

// The ground of the line at `box` (inside `grey`), taken with rows above
// and below it: a line of one bold glyph can be more ink than ground.
int lineGroundOf(const QImage& grey, const QRect& box);

// The runs of columns of `box` holding ink against `ground`, blank columns
// between them (first and last column of each): glyphs, or glyphs that
// touch.
std::vector<std::pair<int, int>> inkColumnRunsOf(const QImage& grey, const QRect& box, int ground);

// The whole-pixel cells the characters of the line at `line` (read as
// `words`) stand in, if they stand in a grid as the agreement finds it: cell
// n starts `phase` + n × `pitch` pixels from the image's left edge.
struct LineCells {
    int pitch = 0;
    int phase = 0;
};
std::optional<LineCells> lineCellsOf(const QImage& grey, const QRect& line, const std::vector<LineWord>& words);

} // namespace stillwick::vision
