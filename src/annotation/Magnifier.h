// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>

// The two computations behind a magnifier annotation: where the enlarged
// circle of a new magnifier goes, and the lines that join it to the magnified
// circle. Image pixels, origin top-left, y down.
namespace stillwick::Magnifier {

// Which part of a magnifier a drag has grabbed: the body or the rim handle of
// the magnified (source) or enlarged (target) circle.
enum class Part { source, target, sourceHandle, targetHandle };

// The outer common tangents of the two circles inscribed in `source` and
// `target`: the first segment's start and end, then the second's. None when
// one circle lies inside the other, or nearly so.
std::optional<std::array<QPointF, 4>> connectorLines(const QRectF& source, const QRectF& target);

// The square of the enlarged circle for a new magnifier over `source`: the
// source circle scaled by `zoom` (at most 90 % of the shorter side of
// `bounds`), placed up and to the right along a diagonal, flipped left or down
// where it would leave the bounds, then kept inside them. At least 16 pixels
// across.
QRectF defaultTarget(const QRectF& source, double zoom, const QRectF& bounds);

} // namespace stillwick::Magnifier
