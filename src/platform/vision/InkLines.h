// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <utility>
#include <vector>

namespace stillwick::vision {

// Lines found by their ink: what the column layout passed over (a narrow
// column of short numbers, a lone mark beside a line) is found where the
// pixels of the image hold ink, and line boxes are cut to the ink they hold.

// The darkest and the lightest value of column `x` from row `top` to row
// `bottom`.
std::pair<int, int> columnRange(const QImage& grey, int x, int top, int bottom);

// Whether column `x` holds ink between rows `top` and `bottom`.
bool holdsInk(const QImage& grey, int x, int top, int bottom);

struct LineWord;

// Takes from either end of `word` each character whose box holds no ink
// between the rows of `rows`: what the line network read on a stretch of
// ground beside a word (a "#" or a "=" in the blank between two cells of a
// table). A word whose characters are not boxed is left as read.
void dropCharactersOffInk(const QImage& grey, const QRect& rows, LineWord& word);

// The parts of a line box that hold ink, split where more than a few line
// heights of blank columns lie between them (the blank between two panes);
// each part is cut to its ink.
std::vector<QRect> inkRuns(const QImage& grey, const QRect& line);

// The rows of text a line box holds (the box itself where it holds one, or
// that row where the box is more than twice as tall as its ink), each part
// ending at its ink where the box is cut: the layout takes rows
// set close together (a terminal's, whose descenders reach the letters of
// the row below) for one line, which reads as neither.
std::vector<QRect> stackedRows(const QImage& grey, const QRect& line);

// The rows of text the line boxes of a layout hold (see stackedRows), where
// a row two boxes hold in part (the layout's boxes of rows set close
// together overlap) is one row, read once.
std::vector<QRect> textRows(const QImage& grey, const std::vector<QRect>& boxes);

// The lines to read of the line boxes of a layout, where nothing fills in
// what it passed over: the runs of ink (see inkRuns) of its rows of text
// (see textRows), but for a run cut from the row above or below: the tail
// of one of its glyphs reaching into the row, or part of a row that another
// row holds whole. Each run takes in a small mark beside either end (see
// withMarksBeside), which the layout took for a speck.
std::vector<QRect> runsOfRows(const QImage& grey, const std::vector<QRect>& boxes);

// Short lines stacked one above another at one pitch: a narrow column of
// numbers, states or names, where each line is a word of a few glyphs.
struct LineStack {
    // Indexes into the boxes given, from the top down.
    std::vector<std::size_t> lines;
    // For each line, the rows it stands in at its place in the stack: the
    // same rows of its cell for every line (from the highest ink of any line
    // to the lowest, measured from the top of its cell), across the line's
    // own columns.
    std::vector<QRect> rows;
};

// The stacks that the line boxes `boxes` make: lines at most a few times as
// long as tall, of about one height, overlapping across, each one to three
// line heights below another, whose tops stand at one pitch (a line's
// place in the stack is its distance from the first over the pitch). A
// stack whose lines do not keep to one pitch (two on one row, or rows more
// than half as tall again as the pitch) is none.
std::vector<LineStack> stacksOfShortLines(const std::vector<QRect>& boxes);

// Whether `box` holds more specks of ink than any line of text, or changes
// between ink and ground more often (film grain, a dithered picture that the
// layout took for lines).
bool isSpeckled(const QImage& grey, const QRect& box);

// The line box with a small mark beside either end taken in (the dot of
// "./bin", the period, colon or semicolon ending a line).
QRect withMarksBeside(const QImage& grey, const QRect& line);

// Paints each solid block of `grey` (a rectangle of one value at least a few
// rows tall, from a third as wide as tall to as wide, with ink against it
// around it and no taller ink beside it) in the value around it. A block is
// no text, and a text cursor waiting under a line (a terminal's) was taken
// into that line, which then read as nothing.
void eraseSolidBlocks(QImage& grey);

// The lines to read of a column layout: its lines (`layout`) cut to their
// ink across, each row of a line alone where the lines found by their ink
// (`byInk`) found those rows too, with what the lines found by their ink
// hold that it passed over (row by row, see textRows). Lines of the layout side by side on one row less than
// `joinGap` line heights apart are one line, and a run of ink the layout
// read only in part is read whole, in place of the layout's lines inside it.
std::vector<QRect> linesWithInkFilledIn(const QImage& grey, const std::vector<QRect>& layout,
                                        const std::vector<QRect>& byInk, double joinGap);

} // namespace stillwick::vision
