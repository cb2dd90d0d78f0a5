// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>

namespace stillwick::input {

// The ways a wheel can turn: up and down scroll vertically (down shows later
// content), left and right sideways.
enum class WheelDirection { up, down, left, right };

// The session's pointer, as another program would move it: where it is,
// moving it, and wheel clicks made where it is. Positions are in Qt's
// global coordinates (points, origin at the top left, y downwards).
class PointerInput {
public:
    virtual ~PointerInput() = default;

    // The session's own pointer, made on first use.
    static PointerInput& shared();

    // Whether made-up input reaches other programs at all; without it the
    // other operations do nothing.
    virtual bool canSynthesize() = 0;
    // Where the pointer is; (0, 0) when that cannot be read.
    virtual QPointF location() = 0;
    virtual void warp(QPointF location) = 0;
    // One click of the wheel, delivered to whatever lies under the pointer.
    virtual void wheelClick(WheelDirection direction) = 0;
};

} // namespace stillwick::input
