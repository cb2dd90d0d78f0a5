// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationStyle.h"
#include "foundation/ImageAsset.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace stillwick {

// The points of a freehand stroke. QList shares its data between copies until
// one of them changes, so the document's undo snapshots and every copy of a
// stroke hold one list of points, not a copy each.
using PointList = QList<QPointF>;

// One mark on a screenshot. Coordinates are pixels of the document's base
// image, origin top-left, y down. Rectangles are kept as drawn (a negative
// width or height counts from the other corner) and measured standardized.
//
// Equality compares every field, `id` included: points exactly (not Qt's
// fuzzy compare), rectangles by their standardized edges, text under Unicode
// canonical equivalence, pictures by the identity of their ImageAsset.
struct Annotation {
    // The shapes, in tag order; the project file names each by its kind name.
    struct Arrow {
        QPointF from;
        QPointF to; // the head
        friend bool operator==(const Arrow& a, const Arrow& b);
    };
    struct Line {
        QPointF from;
        QPointF to;
        friend bool operator==(const Line& a, const Line& b);
    };
    struct Rectangle {
        QRectF rect;
        friend bool operator==(const Rectangle& a, const Rectangle& b);
    };
    struct Ellipse {
        QRectF rect; // the ellipse inscribed in it
        friend bool operator==(const Ellipse& a, const Ellipse& b);
    };
    struct Pen {
        PointList points;
        friend bool operator==(const Pen& a, const Pen& b);
    };
    struct Highlighter {
        PointList points;
        friend bool operator==(const Highlighter& a, const Highlighter& b);
    };
    struct Text {
        QPointF origin; // top-left of the text block
        QString string; // may hold line breaks
        friend bool operator==(const Text& a, const Text& b);
    };
    struct Counter {
        QPointF center;
        qint64 number = 1;
        friend bool operator==(const Counter& a, const Counter& b);
    };
    struct Pixelate {
        QRectF rect;
        friend bool operator==(const Pixelate& a, const Pixelate& b);
    };
    struct Blur {
        QRectF rect;
        friend bool operator==(const Blur& a, const Blur& b);
    };
    struct Magnifier {
        QRectF source; // the magnified circle
        QRectF target; // the enlarged circle
        friend bool operator==(const Magnifier& a, const Magnifier& b);
    };
    struct Spotlight {
        QRectF rect;
        bool oval = false;
        friend bool operator==(const Spotlight& a, const Spotlight& b);
    };
    struct Image {
        ImageAssetRef asset;
        QRectF rect; // where the picture is drawn, stretched
        friend bool operator==(const Image& a, const Image& b);
    };
    using Shape = std::variant<Arrow, Line, Rectangle, Ellipse, Pen, Highlighter, Text, Counter, Pixelate, Blur,
                               Magnifier, Spotlight, Image>;
    // The tag of each shape: Kind(shape.index()).
    enum class Kind {
        arrow,
        line,
        rectangle,
        ellipse,
        pen,
        highlighter,
        text,
        counter,
        pixelate,
        blur,
        magnifier,
        spotlight,
        image
    };

    // A new annotation (a fresh id) of that shape, colour and line width,
    // the other fields at their defaults.
    Annotation() = default;
    explicit Annotation(Shape shape, AnnotationColor color = AnnotationColors::red, double lineWidth = 4);

    QUuid id = QUuid::createUuid();
    Shape shape;
    AnnotationColor color = AnnotationColors::red;
    double lineWidth = 4; // image pixels; also sizes text and counters
    bool filled = false; // rectangles and ellipses are filled
    bool curved = false; // arrows bend through curveControlPoint()
    TextStyle textStyle = TextStyle::outlined;
    double sizeScale = 1; // extra size of text and counters

    Kind kind() const { return Kind(shape.index()); }
    template <typename T> const T* as() const { return std::get_if<T>(&shape); }
    template <typename T> T* as() { return std::get_if<T>(&shape); }

    // A blur, a pixelate, or a filled rectangle: what hides what lies under it.
    bool isHiding() const;
    // The rectangle a hiding annotation covers, as stored; none for others.
    std::optional<QRectF> hiddenRect() const;
    // A new hiding annotation over `rect` in `style` (blur, pixelate, or a
    // filled rectangle for blackBox), in Black with line width 1, as the Hide
    // review and automatic redaction make them.
    static Annotation hiding(const QRectF& rect, RedactionStyle style);

    // --- Geometry, in image pixels -----------------------------------------

    // (lineWidth × 5 + 12) × sizeScale: the text's font size.
    double fontSize() const;
    // (lineWidth × 2.5 + 12) × sizeScale: the radius of a counter's disc.
    double counterRadius() const;
    // For an arrow: the midpoint of its ends plus 0.3 × (dy, −dx). An arrow
    // drawn to the right bends upwards. Other shapes give their origin point.
    QPointF curveControlPoint() const;
    // The area the annotation occupies, for hit tests, the selection outline
    // and the resize handles. A stroke without points has the null rectangle.
    QRectF bounds() const;
    // True when bounds() contains the point (minimum edges in, maximum out).
    bool isHit(const QPointF& point) const;
    // Moves every point and rectangle of the shape; nothing else changes.
    void offsetBy(double dx, double dy);

    friend bool operator==(const Annotation& a, const Annotation& b);
};

// The shape's kind as the project file names it ("arrow" … "image").
QString kindName(Annotation::Kind kind);
// Exact, case-sensitive; none for any other text.
std::optional<Annotation::Kind> kindFromName(const QString& name);

} // namespace stillwick
