// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/Annotation.h"

#include "foundation/Geometry.h"

#include <array>

namespace stillwick {
namespace {

// QPointF's own == is fuzzy; equal annotations must be equal to the bit.
bool same(const QPointF& a, const QPointF& b)
{
    return a.x() == b.x() && a.y() == b.y();
}
bool same(const QRectF& a, const QRectF& b)
{
    return Geometry::equal(a, b);
}

// Sizes are compared first, so the index loop below can't run past the end of `b`. Lists that no
// longer share storage still compare equal when their points match in the same order.
bool same(const PointList& a, const PointList& b)
{
    if (a.size() != b.size())
        return false;
    // Copies of one stroke share their points: nothing to walk.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

// The plain comparison comes first because it spares the cost of normalizing. "é" as the single
// character U+00E9 and "é" as "e" plus U+0301 differ there, but decompose to the same sequence and
// so count as equal.
bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// The position in this table is the value of Annotation::Kind, which in turn is the index of the
// alternative in Shape. The three lists must keep one order: Blur is alternative 9 and entry 9
// here is "blur".
constexpr std::array<const char*, 13> kKindNames{
    "arrow",   "line",     "rectangle", "ellipse",   "pen",       "highlighter", "text",
    "counter", "pixelate", "blur",      "magnifier", "spotlight", "image",
};

} // namespace

bool operator==(const Annotation::Arrow& a, const Annotation::Arrow& b)
{
    return same(a.from, b.from) && same(a.to, b.to);
}
bool operator==(const Annotation::Line& a, const Annotation::Line& b)
{
    return same(a.from, b.from) && same(a.to, b.to);
}
bool operator==(const Annotation::Rectangle& a, const Annotation::Rectangle& b)
{
    return same(a.rect, b.rect);
}
bool operator==(const Annotation::Ellipse& a, const Annotation::Ellipse& b)
{
    return same(a.rect, b.rect);
}
bool operator==(const Annotation::Pen& a, const Annotation::Pen& b)
{
    return same(a.points, b.points);
}
bool operator==(const Annotation::Highlighter& a, const Annotation::Highlighter& b)
{
    return same(a.points, b.points);
}
bool operator==(const Annotation::Pixelate& a, const Annotation::Pixelate& b)
{
    return same(a.rect, b.rect);
}
bool operator==(const Annotation::Blur& a, const Annotation::Blur& b)
{
    return same(a.rect, b.rect);
}

bool operator==(const Annotation::Text& a, const Annotation::Text& b)
{
    return same(a.origin, b.origin) && canonicallyEqual(a.string, b.string);
}

bool operator==(const Annotation::Counter& a, const Annotation::Counter& b)
{
    return same(a.center, b.center) && a.number == b.number;
}

bool operator==(const Annotation::Magnifier& a, const Annotation::Magnifier& b)
{
    return same(a.source, b.source) && same(a.target, b.target);
}

bool operator==(const Annotation::Spotlight& a, const Annotation::Spotlight& b)
{
    return same(a.rect, b.rect) && a.oval == b.oval;
}

bool operator==(const Annotation::Image& a, const Annotation::Image& b)
{
    return a.asset == b.asset && same(a.rect, b.rect);
}

// Shapes of different types are unequal; shapes of one type go through its operator above. The
// document's setters and replaceAt() drop a change that compares equal, so a new field left out
// here could be edited without being stored or announced.
bool operator==(const Annotation& a, const Annotation& b)
{
    return a.id == b.id && a.shape == b.shape && a.color == b.color && a.lineWidth == b.lineWidth
        && a.filled == b.filled && a.curved == b.curved && a.textStyle == b.textStyle && a.sizeScale == b.sizeScale;
}

Annotation::Annotation(Shape shape, AnnotationColor color, double lineWidth)
    : shape(std::move(shape)), color(color), lineWidth(lineWidth)
{
}

bool Annotation::isHiding() const
{
    // `filled` counts for rectangles alone: a filled ellipse is not a hiding annotation.
    // hiddenRect() tests the same three cases, and the two must stay in step.
    return as<Blur>() || as<Pixelate>() || (as<Rectangle>() && filled);
}

std::optional<QRectF> Annotation::hiddenRect() const
{
    if (const auto* blur = as<Blur>())
        return blur->rect;
    if (const auto* pixelate = as<Pixelate>())
        return pixelate->rect;
    if (const auto* rectangle = as<Rectangle>(); rectangle && filled)
        return rectangle->rect;
    return std::nullopt;
}

Annotation Annotation::hiding(const QRectF& rect, RedactionStyle style)
{
    // Starts as a blur, so that style needs no work below. The other styles swap the shape and
    // keep the id.
    Annotation annotation(Blur{rect}, AnnotationColors::black, 1);
    switch (style) {
    case RedactionStyle::blur:
        break;
    case RedactionStyle::pixelate:
        annotation.shape = Pixelate{rect};
        break;
    case RedactionStyle::blackBox:
        annotation.shape = Rectangle{rect};
        annotation.filled = true;
        break;
    }
    annotation.sizeScale = 1;
    annotation.curved = false;
    annotation.textStyle = TextStyle::outlined;
    return annotation;
}

QString kindName(Annotation::Kind kind)
{
    // The index is not checked: `kind` must be one of the enumerators, 0 to 12.
    return QString::fromLatin1(kKindNames[std::size_t(kind)]);
}

std::optional<Annotation::Kind> kindFromName(const QString& name)
{
    // The inverse of kindName(): the position of the match is the kind, so "counter" at position 7
    // gives Kind::counter.
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (name == QLatin1String(kKindNames[i]))
            return Annotation::Kind(i);
    }
    return std::nullopt;
}

} // namespace stillwick
