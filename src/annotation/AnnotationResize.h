// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>

// Pure geometry for direct manipulation on the canvas: the resize handles of
// a selected annotation and which one the pointer grabs, the rectangle a
// corner drag gives, the proportional resize of a picture, and which part of
// the crop rectangle the pointer grabs. Image pixels, origin top-left; hit
// radii are in the same units (the canvas divides its on-screen radius by the
// zoom).
namespace stillwick {

namespace AnnotationResize {

// Rectangle corners, then the two points of an arrow or line.
enum class Handle { topLeft, topRight, bottomLeft, bottomRight, start, end };

struct HandlePosition {
    Handle handle;
    QPointF position;
    friend bool operator==(const HandlePosition&, const HandlePosition&) = default;
};

// topLeft (minX, minY), topRight, bottomLeft, bottomRight (maxX, maxY).
std::array<HandlePosition, 4> corners(const QRectF& rect);

// Arrows and lines: start and end. Rectangles, ellipses, pixelate, blur and
// spotlight: the corners of the standardized rectangle. Text and counters:
// one bottomRight handle at the corner of their bounds. Strokes, magnifiers
// and pictures: none.
QList<HandlePosition> handles(const Annotation& annotation);

// The nearest handle within `radius` of the point; on equal distance the one
// earlier in the list.
std::optional<Handle> hitTest(const Annotation& annotation, const QPointF& point, double radius);

// The rectangle after dragging `handle` of `rect` to `point`: the opposite
// corner stays; dragging past it flips the rectangle to its other side; never
// smaller than 6 × 6.
QRectF resize(Handle handle, const QRectF& rect, const QPointF& point);

} // namespace AnnotationResize

// A picture dragged by its bottom-right corner: the origin of the
// standardized `rect` stays and the aspect ratio is kept; the width follows
// whichever of the point's two coordinates asks for more, and is at least
// `minimumWidth`.
QRectF resizeImageRect(const QRectF& rect, const QPointF& point, double minimumWidth);

namespace CropEditing {

enum class Part { move, topLeft, topRight, bottomLeft, bottomRight };

// The first corner (in the order topLeft, topRight, bottomLeft, bottomRight)
// within `radius` of the point, not the nearest; else `move` inside the
// rectangle (left and top edges inside, right and bottom edges outside); else
// none.
std::optional<Part> hitTest(const QPointF& point, const QRectF& crop, double radius);

} // namespace CropEditing

} // namespace stillwick
