// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRectF>

#include <cstdint>

namespace stillwick {

// One frozen display.
struct DisplaySnapshot {
    // The RandR monitor's name atom.
    std::uint32_t displayID = 0;
    // The screen's frame in Qt's global coordinates (points, origin at the top
    // left of the primary screen, y downwards). Where a formula is written for a
    // y-up screen space, it converts at that spot.
    QRectF screenFrame;
    // The display's rectangle in global display coordinates (points, top left,
    // y downwards). On X11 this equals screenFrame.
    QRectF displayBounds;
    // The display's pixels at full resolution.
    QImage image;
    // Points to pixels.
    double scaleFactor = 1.0;
};

} // namespace stillwick
