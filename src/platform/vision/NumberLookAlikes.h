// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/LineNetwork.h"

#include <QString>

#include <vector>

namespace stillwick::vision {

// A zero drawn with a slash or a dot and a one with a flag or a serif are
// read, by every reader, as characters that are no digits: "@" or "O" for
// the zero, "l" or "I" for the one; a five of a small font as the "S" its
// outline is. Inside a number they can be nothing but digits: in a run of
// digits, the marks between them (". , : - / +") and such look-alikes,
// bounded by anything else, the look-alikes are the digits they resemble,
// where the run holds two digits for each of them, a digit and a mark
// between its ends ("2@22-@7-27", "@.5@", "00:S3:14"), or, being the whole
// word with no letter among them (a percent sign after them), a digit for
// each ("@51@", "7@%"), and does not
// follow a letter (an address's "@" before digits stays). A letter counts
// as a look-alike only with no other letter beside it ("sdal" stays as
// read), and a word of a round glyph, an "x" and hex digits or their
// look-alikes is a hex number with a 0x prefix ("Ox7f", "0xcS3"), with
// hex letters alone only behind a round glyph other than "@" ("Qxab", where
// "@xcafe" is a handle). A round glyph alone before a percent sign is a
// zero ("Q%"), and so is an at sign that ends a number ("15:1@"): an at
// sign stands before a name.
// Characters are changed one for one: the word's boxes stay right.
QString withNumberDigits(const QString& word);

// Whether the `index`-th word of a line is a zero read as an at sign: an
// at sign stands before a name (an address, a handle, a decorator) or
// between two operands, never alone at the end of an expression. An "@"
// that is a word of its own, in brackets or not, followed by a closing
// bracket or a ";", ":" or "," ("result = @", "if n > @:", "[@, 1]") or by
// nothing more on its line, is that zero.
bool isLoneZero(const std::vector<LineWord>& words, std::size_t index);

// Whether the `index`-th word of a line is a zero read as a round sign or
// a "Q" ("®", "°", "Q"): one such glyph alone between two numbers ("bash 6
// ® 219.85 ok"), where text sets no such sign. A capital O, a copyright sign
// or an at sign alone stays ("2 @ 1.99").
bool isZeroBetweenNumbers(const std::vector<LineWord>& words, std::size_t index);

// A column of numbers, each line one word, with a zero read as a round sign
// or a "Q" alone on its line: where the nearest word above or below it in
// the column is a number, it is a zero. `lines` are the words of each line
// read, boxes in one image.
void readZerosInColumns(const std::vector<std::vector<LineWord>*>& lines);

// withNumberDigits for every word of a line read, and each lone zero read
// as an at sign, and each zero between numbers, a zero.
void readNumbersAsDigits(std::vector<LineWord>& words);

} // namespace stillwick::vision
