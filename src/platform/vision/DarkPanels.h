// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

namespace stillwick::vision {

// A copy of `grey` (8-bit, dark text on a light ground) in which every dark
// part wider and taller than `2 × stroke` pixels (a desktop's edge, a title
// bar, a dark panel beside a light window) is white: what is left when each
// dark stroke narrower than that is filled in with the lighter pixels
// beside it (a closing) is such a part, where it stays dark. Text stays as
// it is. A page layout that parts ink from ground at one level for the
// whole image took such parts beside a light window for the ink and the
// window's grey text for its ground, and found no text. So are columns at
// either side dark from top to bottom and rows at the top or the bottom
// dark from end to end (a window's edge), up to `2 × stroke` of them.
QImage withDarkPanelsCleared(const QImage& grey, int stroke);

} // namespace stillwick::vision
