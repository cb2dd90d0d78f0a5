// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ImageTransform.h"

#include "foundation/Geometry.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace stillwick {
namespace {

// Rotates, flips or resizes a picture, carries annotations through the same change, and joins two
// pictures into one. ImageTransform::map is the common core: transformRect maps corners with it,
// and transformAnnotation uses both to move a shape's geometry. transformImage changes the pixels
// and checks them against newSize, so the bitmap and the mapped points agree on the dimensions.
// The old size passed along is the one before the transform. Inputs are left unchanged and results
// are new values in this premultiplied format.
constexpr QImage::Format kTransformFormat = QImage::Format_ARGB32_Premultiplied;

QRectF squareAround(const QPointF& center, double radius)
{
    return QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
}

// A magnifier's circle carried through the transform: its centre mapped, its
// radius scaled, never below 8.
QRectF carriedCircle(const ImageTransform& transform, const QRectF& circle, QSize old, double scale)
{
    // Mapping the square itself would turn the circle into an ellipse when the axis scales differ.
    // With scales 2 and 1 the mean is 1.5, so a circle 40 across becomes 60 across.
    const QPointF center = transform.map(QPointF(Geometry::midX(circle), Geometry::midY(circle)), old);
    // The minimum holds for rotations and flips too: a circle 10 across comes out 16 across even
    // at scale 1.
    return squareAround(center, std::max(8.0, Geometry::width(circle) / 2 * scale));
}

} // namespace

QSize ImageTransform::newSize(QSize old) const
{
    switch (kind) {
    case Kind::resize:
        // The same clamp as in scales(), so that mapped points fit the new size.
        return QSize(std::max(1, width), std::max(1, height));
    case Kind::rotateRight:
    case Kind::rotateLeft:
        return old.transposed();
    case Kind::flipHorizontal:
    case Kind::flipVertical:
        return old;
    }
    return old;
}

QPointF ImageTransform::scales(QSize old) const
{
    if (kind != Kind::resize)
        return QPointF(1, 1);
    // The old sides are divisors and must be above zero. Going from 400 × 200 to 100 × 100 gives
    // (0.25, 0.5).
    return QPointF(double(std::max(1, width)) / old.width(), double(std::max(1, height)) / old.height());
}

QPointF ImageTransform::map(const QPointF& point, QSize old) const
{
    // These are the positions of the far edges, not the last pixel indexes, so a flip takes the
    // right edge exactly to 0.
    const double w = old.width();
    const double h = old.height();
    switch (kind) {
    case Kind::rotateRight:
        // In a 100 × 60 image the top-left corner (0, 0) goes to (60, 0), the top-right corner of
        // the new 60 × 100 image.
        return QPointF(h - point.y(), point.x());
    case Kind::rotateLeft:
        // Here (0, 0) of a 100 × 60 image goes to (0, 100), the new bottom-left corner.
        return QPointF(point.y(), w - point.x());
    case Kind::flipHorizontal:
        return QPointF(w - point.x(), point.y());
    case Kind::flipVertical:
        return QPointF(point.x(), h - point.y());
    case Kind::resize: {
        const QPointF s = scales(old);
        return QPointF(point.x() * s.x(), point.y() * s.y());
    }
    }
    return point;
}

std::optional<QImage> transformImage(const QImage& image, const ImageTransform& transform)
{
    if (image.isNull())
        return std::nullopt;
    const QImage source = image.convertToFormat(kTransformFormat);
    if (source.isNull())
        return std::nullopt;
    QImage result;
    switch (transform.kind) {
    case ImageTransform::Kind::rotateRight:
        // With y pointing down, a positive angle turns clockwise, which matches map().
        result = source.transformed(QTransform().rotate(90));
        break;
    case ImageTransform::Kind::rotateLeft:
        result = source.transformed(QTransform().rotate(-90));
        break;
    case ImageTransform::Kind::flipHorizontal:
        result = source.mirrored(true, false);
        break;
    case ImageTransform::Kind::flipVertical:
        result = source.mirrored(false, true);
        break;
    case ImageTransform::Kind::resize: {
        const QSize size = transform.newSize(source.size());
        result = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        break;
    }
    }
    // Annotations are mapped for the size newSize() promises; a bitmap of another size would put
    // them out of place, so it counts as a failure.
    if (result.isNull() || result.size() != transform.newSize(image.size()))
        return std::nullopt;
    // Qt may return another format from these operations, while callers are promised premultiplied
    // ARGB.
    if (result.format() != kTransformFormat)
        result.convertTo(kTransformFormat);
    return result;
}

QRectF transformRect(const ImageTransform& transform, const QRectF& rect, int oldWidth, int oldHeight)
{
    const QSize old(oldWidth, oldHeight);
    // Two opposite corners are enough because these transforms keep rectangles axis-aligned, but
    // their roles can swap. Turned right in a 100 × 60 image, (10, 20, 30, 10) gives the points
    // (40, 10) and (30, 40), hence the rectangle (30, 10, 10, 30).
    const QPointF a = transform.map(QPointF(Geometry::minX(rect), Geometry::minY(rect)), old);
    const QPointF b = transform.map(QPointF(Geometry::maxX(rect), Geometry::maxY(rect)), old);
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
}

std::optional<Annotation> transformAnnotation(const Annotation& annotation, const ImageTransform& transform,
                                              int oldWidth, int oldHeight)
{
    const QSize old(oldWidth, oldHeight);
    const QPointF s = transform.scales(old);
    // Equals 1 for rotations and flips. A resize by 2 and 0.5 gives 1.25, so a line width of 4
    // becomes 5.
    const double meanScale = (s.x() + s.y()) / 2;
    Annotation result = annotation;
    if (transform.kind == ImageTransform::Kind::resize)
        result.lineWidth *= meanScale;
    const auto mapRect = [&](const QRectF& rect) { return transformRect(transform, rect, oldWidth, oldHeight); };
    bool ok = true;
    std::visit(
        [&](auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Annotation::Arrow> || std::is_same_v<T, Annotation::Line>) {
                shape.from = transform.map(shape.from, old);
                shape.to = transform.map(shape.to, old);
            } else if constexpr (std::is_same_v<T, Annotation::Pen> || std::is_same_v<T, Annotation::Highlighter>) {
                for (QPointF& point : shape.points)
                    point = transform.map(point, old);
            } else if constexpr (std::is_same_v<T, Annotation::Text>) {
                shape.origin = transform.map(shape.origin, old);
            } else if constexpr (std::is_same_v<T, Annotation::Counter>) {
                shape.center = transform.map(shape.center, old);
            } else if constexpr (std::is_same_v<T, Annotation::Magnifier>) {
                shape.source = carriedCircle(transform, shape.source, old, meanScale);
                shape.target = carriedCircle(transform, shape.target, old, meanScale);
            } else if constexpr (std::is_same_v<T, Annotation::Image>) {
                // A resize leaves the pixels alone, since the new rect already carries the new
                // size; a rotation or flip has to change the pixels themselves.
                if (transform.kind != ImageTransform::Kind::resize) {
                    const std::optional<QImage> picture =
                        shape.asset ? transformImage(shape.asset->image(), transform) : std::nullopt;
                    if (!picture) {
                        // The return below leaves only the lambda, so the flag carries the failure
                        // out and the edited copy is dropped. A picture without an asset ends here
                        // as well.
                        ok = false;
                        return;
                    }
                    shape.asset = ImageAsset::make(*picture);
                }
                shape.rect = mapRect(shape.rect);
            } else {
                // Rectangle, ellipse, pixelate, blur and spotlight (its oval kept).
                shape.rect = mapRect(shape.rect);
            }
        },
        result.shape);
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<QImage> stitchImage(const QImage& base, const QImage& added, StitchPlacement placement, int gap)
{
    if (base.isNull() || added.isNull())
        return std::nullopt;
    const bool right = placement == StitchPlacement::right;
    // Scales the added picture so that the shared side matches. To the right of a 400 × 300 base,
    // a 200 × 600 picture gets scale 0.5 and becomes 100 × 300; with a gap of 10 the canvas is 510
    // × 300.
    const double scale =
        right ? double(base.height()) / std::max(1, added.height()) : double(base.width()) / std::max(1, added.width());
    const int w = int(std::round(added.width() * scale));
    const int h = int(std::round(added.height() * scale));
    const QSize canvas = right ? QSize(base.width() + gap + w, std::max(h, base.height()))
                               : QSize(std::max(w, base.width()), base.height() + gap + h);
    QImage result(canvas, kTransformFormat);
    if (result.isNull())
        return std::nullopt;
    // A new QImage has uninitialized pixels, which would otherwise show in the gap.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    if (!painter.isActive())
        return std::nullopt;
    // Must be set before the second draw, which scales the added picture into its target
    // rectangle.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPoint(0, 0), base);
    const QPoint origin = right ? QPoint(base.width() + gap, 0) : QPoint(0, base.height() + gap);
    painter.drawImage(QRect(origin, QSize(w, h)), added);
    // Painting must be finished before the image it draws on is returned.
    painter.end();
    return result;
}

} // namespace stillwick
