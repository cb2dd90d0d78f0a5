// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>

#include <optional>

namespace stillwick::vision {

// Whether a glyph has the shape of a zero, in any font: one closed loop
// whose hole reaches from near its top to near its bottom. A dot or a slash
// inside the loop may split the hole, but into parts that stand beside each
// other, around the dot or aslant with no row between them; one wholly
// above another, as the two loops of an "8" are, only where the ink between
// them is a bar across the glyph, wider than the loops at small sizes; a
// "6" has its one hole in its lower part, a "9" in its upper part. Holes
// are the runs of ground (4-connected) that the ink encloses. `ink` is the
// glyph's ink box in `grey` (8-bit), `ground` the value of its line's
// ground.
bool hasZeroShape(const QImage& grey, const QRect& ink, int ground);

// How wide a glyph with one hole above another is between them: the
// narrowest row of ink from below its top hole to above its bottom hole
// (the waist of an "8"), or its whole width where no row parts them (the
// slash of a zero parts them aslant). Nothing for a glyph without a hole
// wholly above another.
std::optional<int> waistOf(const QImage& grey, const QRect& ink, int ground);

} // namespace stillwick::vision
