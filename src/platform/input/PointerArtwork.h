// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <optional>

namespace stillwick::input {

// The arrow pointer of the user's cursor theme, for drawing the pointer into
// a movie afterwards.
struct PointerArtwork {
    // Four pixels per point.
    QImage image;
    // From the image's top-left corner, in points.
    QPointF hotSpot;
    // In points.
    QSizeF size;

    // The theme's arrow ("left_ptr") at four times its nominal size; nothing
    // when no cursor theme has one.
    static std::optional<PointerArtwork> themeArrow();
};

} // namespace stillwick::input
