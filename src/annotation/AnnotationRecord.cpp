// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationRecord.h"

namespace stillwick {

// Flattens the shape into plain lists and optional fields, with the kind's name telling how to
// read them. annotation() relies on the same order and number of entries, so a change to either
// method needs the matching change in the other. An image's pixels are not put in the record, only
// the asset name passed in; for other shapes that name is ignored.
AnnotationRecord AnnotationRecord::from(const Annotation& annotation, const std::optional<QString>& assetName)
{
    AnnotationRecord record;
    record.id = annotation.id;
    record.kind = kindName(annotation.kind());
    record.red = annotation.color.red;
    record.green = annotation.color.green;
    record.blue = annotation.color.blue;
    record.lineWidth = annotation.lineWidth;
    record.filled = annotation.filled;
    record.curved = annotation.curved;
    record.textStyle = rawValue(annotation.textStyle);
    record.sizeScale = annotation.sizeScale;
    std::visit(
        [&](const auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Annotation::Arrow> || std::is_same_v<T, Annotation::Line>) {
                // The order carries meaning: start first, then end. Reversed, an arrow would come
                // back pointing the other way.
                record.points = {shape.from, shape.to};
            } else if constexpr (std::is_same_v<T, Annotation::Pen> || std::is_same_v<T, Annotation::Highlighter>) {
                record.points = shape.points;
            } else if constexpr (std::is_same_v<T, Annotation::Text>) {
                record.points = {shape.origin};
                record.text = shape.string;
            } else if constexpr (std::is_same_v<T, Annotation::Counter>) {
                record.points = {shape.center};
                record.number = shape.number;
            } else if constexpr (std::is_same_v<T, Annotation::Magnifier>) {
                // Source before target; annotation() tells them apart by position only.
                record.rects = {shape.source, shape.target};
            } else if constexpr (std::is_same_v<T, Annotation::Spotlight>) {
                record.rects = {shape.rect};
                record.oval = shape.oval;
            } else if constexpr (std::is_same_v<T, Annotation::Image>) {
                record.rects = {shape.rect};
                record.assetName = assetName;
            } else {
                // Rectangle, ellipse, pixelate and blur differ only by the kind's name. A new
                // shape with a rect member would also land here without a build error, and its
                // other fields would be lost.
                record.rects = {shape.rect};
            }
        },
        annotation.shape);
    return record;
}

// Rebuilds the shape, or returns none for an unknown kind, a wrong number of points or rectangles,
// or an image without its asset. The caller looks up the asset; its name is not compared with the
// record's here.
std::optional<Annotation> AnnotationRecord::annotation(const ImageAssetRef& asset) const
{
    const std::optional<Annotation::Kind> shapeKind = kindFromName(kind);
    if (!shapeKind)
        return std::nullopt;
    // The counts are checked before any fixed index is read, since a record may hold fewer entries
    // than its kind needs. Entries in the list a kind does not use are ignored.
    const qsizetype pointCount = points.size();
    const qsizetype rectCount = rects.size();
    Annotation result;
    switch (*shapeKind) {
    case Annotation::Kind::arrow:
    case Annotation::Kind::line:
        if (pointCount != 2)
            return std::nullopt;
        if (*shapeKind == Annotation::Kind::arrow)
            result.shape = Annotation::Arrow{points[0], points[1]};
        else
            result.shape = Annotation::Line{points[0], points[1]};
        break;
    case Annotation::Kind::pen:
        // A stroke may have any number of points, even none; bounds() then gives the null
        // rectangle.
        result.shape = Annotation::Pen{points};
        break;
    case Annotation::Kind::highlighter:
        result.shape = Annotation::Highlighter{points};
        break;
    case Annotation::Kind::text:
        if (pointCount != 1)
            return std::nullopt;
        result.shape = Annotation::Text{points[0], text.value_or(QString())};
        break;
    case Annotation::Kind::counter:
        if (pointCount != 1)
            return std::nullopt;
        // A counter without a stored number becomes 1 instead of being refused.
        result.shape = Annotation::Counter{points[0], number.value_or(1)};
        break;
    case Annotation::Kind::rectangle:
    case Annotation::Kind::ellipse:
    case Annotation::Kind::pixelate:
    case Annotation::Kind::blur:
    case Annotation::Kind::spotlight:
    case Annotation::Kind::image:
        // One check serves all six kinds that are placed by a single rectangle; the inner switch
        // then only picks the type.
        if (rectCount != 1)
            return std::nullopt;
        switch (*shapeKind) {
        case Annotation::Kind::rectangle:
            result.shape = Annotation::Rectangle{rects[0]};
            break;
        case Annotation::Kind::ellipse:
            result.shape = Annotation::Ellipse{rects[0]};
            break;
        case Annotation::Kind::pixelate:
            result.shape = Annotation::Pixelate{rects[0]};
            break;
        case Annotation::Kind::blur:
            result.shape = Annotation::Blur{rects[0]};
            break;
        case Annotation::Kind::spotlight:
            result.shape = Annotation::Spotlight{rects[0], oval.value_or(false)};
            break;
        // Only the image kind can get here, as the outer labels admit no other that is left.
        // Without its picture there is nothing to draw, so the record is refused.
        default:
            if (!asset)
                return std::nullopt;
            result.shape = Annotation::Image{asset, rects[0]};
            break;
        }
        break;
    case Annotation::Kind::magnifier:
        if (rectCount != 2)
            return std::nullopt;
        result.shape = Annotation::Magnifier{rects[0], rects[1]};
        break;
    }
    // Keeping the stored id lets whatever refers to the annotation by id still find it.
    result.id = id;
    result.color = AnnotationColor{red, green, blue};
    result.lineWidth = lineWidth;
    result.filled = filled;
    result.curved = curved;
    // An unknown style falls back to outlined, so the text survives with another look, whereas an
    // unknown kind drops the annotation. A missing size scale likewise counts as 1, which leaves
    // the font size and counter radius unscaled.
    result.textStyle = enumFromRaw<TextStyle>(textStyle).value_or(TextStyle::outlined);
    result.sizeScale = sizeScale.value_or(1.0);
    return result;
}

} // namespace stillwick
