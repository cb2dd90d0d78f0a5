// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <optional>

// The image menu's operations on the base image, and the same change carried
// through every annotation and the crop, so that marks stay on what they
// marked. Pure functions, safe on any thread. Image pixels, origin top-left.
namespace stillwick {

struct ImageTransform {
    enum class Kind { rotateRight, rotateLeft, flipHorizontal, flipVertical, resize };

    Kind kind = Kind::rotateRight;
    // The new pixel size of `resize` (values below 1 count as 1).
    int width = 0;
    int height = 0;

    static ImageTransform rotateRight() { return {Kind::rotateRight}; }
    static ImageTransform rotateLeft() { return {Kind::rotateLeft}; }
    static ImageTransform flipHorizontal() { return {Kind::flipHorizontal}; }
    static ImageTransform flipVertical() { return {Kind::flipVertical}; }
    static ImageTransform resize(int width, int height) { return {Kind::resize, width, height}; }

    // The image size after the transform of an image of `old` size.
    QSize newSize(QSize old) const;
    // Where a point of an image of `old` size goes: rotateRight turns the
    // picture clockwise, (x, y) → (H − y, x); rotateLeft (y, W − x); the flips
    // mirror; resize scales each axis.
    QPointF map(const QPointF& point, QSize old) const;
    // For resize, the two axis scales; (1, 1) for the others.
    QPointF scales(QSize old) const;

    friend bool operator==(const ImageTransform&, const ImageTransform&) = default;
};

// The transformed picture (premultiplied ARGB, the colour space kept: none
// counts as sRGB; resizing smooths), or none when the bitmap cannot be made.
std::optional<QImage> transformImage(const QImage& image, const ImageTransform& transform);

// The rectangle spanning the mapped (minX, minY) and (maxX, maxY) corners.
QRectF transformRect(const ImageTransform& transform, const QRectF& rect, int oldWidth, int oldHeight);

// The annotation carried through the transform (same id, colour and style).
// A resize scales lineWidth by the mean of the two axis scales. Texts stay
// horizontal; magnifier circles stay circles of at least 16 pixels. A picture
// is rotated or flipped into a new ImageAsset (a resize keeps the asset).
// None when that picture cannot be transformed: the caller then changes
// nothing at all, so no mark is left behind at its old place.
std::optional<Annotation> transformAnnotation(const Annotation& annotation, const ImageTransform& transform,
                                              int oldWidth, int oldHeight);

enum class StitchPlacement { right, below };

// `added` scaled to the base's height (to the right) or width (below) and
// joined `gap` pixels from the base, on a transparent canvas never smaller
// than the base. None when the bitmap cannot be made.
std::optional<QImage> stitchImage(const QImage& base, const QImage& added, StitchPlacement placement, int gap);

} // namespace stillwick
