// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick::workspace {

// Whether a compositing manager draws the screen: only then do the clear
// parts of a translucent window show what lies below it (and not black).
bool isCompositing();

} // namespace stillwick::workspace
