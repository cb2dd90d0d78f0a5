// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHashFunctions>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace stillwick {

// How an area selection is held: free, to an aspect ratio, or replaced by a
// click that places a rectangle of a fixed size in image pixels. Geometry is in
// the overlay's view coordinates (points, origin top left, y down).
class SelectionConstraint {
public:
    enum class Kind { aspect, fixed, free };

    SelectionConstraint() = default;
    static SelectionConstraint free() { return {}; }
    static SelectionConstraint aspect(double width, double height) { return {Kind::aspect, width, height}; }
    static SelectionConstraint fixed(double width, double height) { return {Kind::fixed, width, height}; }

    Kind kind() const { return m_kind; }
    double width() const { return m_width; }
    double height() const { return m_height; }

    // The chip text: "Free", "16:9", "2560 × 1600 px".
    QString label() const;

    // The rectangle a click at `point` places under a fixed size, centred on
    // the click and pushed inside `bounds`; nothing for other constraints.
    // `scale` is image pixels per view point.
    std::optional<QRectF> placement(QPointF point, const QRectF& bounds, double scale) const;

    // The rectangle dragged from `start` to `current`: aspect-locked and kept
    // inside `bounds` under an aspect constraint, else rectBetween.
    QRectF dragRect(QPointF start, QPointF current, const QRectF& bounds) const;

    // The toolbar's presets in chip order.
    static const std::vector<SelectionConstraint>& presets();

    friend bool operator==(const SelectionConstraint& a, const SelectionConstraint& b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        return a.m_kind == Kind::free || (a.m_width == b.m_width && a.m_height == b.m_height);
    }

private:
    SelectionConstraint(Kind kind, double width, double height) : m_kind(kind), m_width(width), m_height(height) {}

    Kind m_kind = Kind::free;
    double m_width = 0;
    double m_height = 0;
};

inline size_t qHash(const SelectionConstraint& constraint, size_t seed = 0)
{
    if (constraint.kind() == SelectionConstraint::Kind::free)
        return qHashMulti(seed, int(constraint.kind()));
    // 0.0 and -0.0 are equal, so they must hash alike.
    return qHashMulti(seed, int(constraint.kind()), constraint.width() + 0.0, constraint.height() + 0.0);
}

// The rectangle between two points after each is clamped into `bounds`.
QRectF rectBetween(QPointF a, QPointF b, const QRectF& bounds);

} // namespace stillwick
