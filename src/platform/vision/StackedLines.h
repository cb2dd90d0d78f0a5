// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/LineNetwork.h"

#include <QImage>
#include <QRect>

#include <optional>
#include <vector>

namespace stillwick::vision {

// The lines of each stack of short lines (see stacksOfShortLines), read by
// the network as the words of one line: a word of one to a few glyphs read
// alone gives the network little to go on, and a column of them read line by
// line lost digits and took others for letters ("6" as "O", "3" as "3s",
// "68" as "oB"). Each line is set beside the one before it in the rows it
// stands in at its place in the stack, so that each keeps its height and its
// place against the baseline, a quarter of its height of ground either side
// (half a height between two lines, about a space), and nothing but its own
// ink (a letter of the row above reaching down is no part of it). What is
// read at each line's place are its words: for each of `boxes` (the lines of
// `grey`), the words read of it in its stack, or nothing where it stands in
// none.
std::vector<std::optional<std::vector<LineWord>>> readStackedLines(const LineNetwork& network, const QImage& grey,
                                                                   const std::vector<QRect>& boxes);

} // namespace stillwick::vision
