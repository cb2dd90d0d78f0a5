// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick::vision {

// Sends the image library's own messages ("Error in boxClipToRectangle: box
// outside rectangle" and the like, which it prints to stderr by itself) to
// our log, category Vision, at debug level: they concern single tiles and
// lines the recogniser passes over, not the user. Done once per process.
void routeLeptonicaMessages();

} // namespace stillwick::vision
