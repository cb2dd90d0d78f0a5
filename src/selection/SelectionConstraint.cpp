// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SelectionConstraint.h"

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

QString integerText(double value)
{
    // The cast drops any fraction, so 16.0 reads "16".
    return QString::number(static_cast<long long>(value));
}

} // namespace

QString SelectionConstraint::label() const
{
    switch (m_kind) {
    case Kind::free:
        return QStringLiteral("Free");
    case Kind::aspect:
        return integerText(m_width) + QLatin1Char(':') + integerText(m_height);
    case Kind::fixed:
        return integerText(m_width) + QStringLiteral(" \u00D7 ") + integerText(m_height) + QStringLiteral(" px");
    }
    return {};
}

std::optional<QRectF> SelectionConstraint::placement(QPointF point, const QRectF& bounds, double scale) const
{
    // buildAreaMode relies on the empty result to fall back to the crosshair.
    if (m_kind != Kind::fixed)
        return std::nullopt;
    // A scale below 1, zero included, counts as 1, so the division is always defined.
    const double s = std::max(1.0, scale);
    // Fixed sizes are in pixels: 1920 × 1080 at scale 2 takes 960 × 540 points, cut to the bounds
    // if they are smaller.
    const QSizeF size(std::min(bounds.width(), m_width / s), std::min(bounds.height(), m_height / s));
    double x = point.x() - size.width() / 2;
    double y = point.y() - size.height() / 2;
    // Since the size never exceeds the bounds, pushing in from the left and top and then from the
    // right and bottom leaves all sides inside. A width of 960 in 0 to 1440 around x = 1400 starts
    // at 920 and moves to 480.
    x = std::max(x, bounds.left());
    y = std::max(y, bounds.top());
    x = std::min(bounds.right() - size.width(), x);
    y = std::min(bounds.bottom() - size.height(), y);
    return QRectF(QPointF(x, y), size);
}

QRectF SelectionConstraint::dragRect(QPointF a, QPointF b, const QRectF& bounds) const
{
    if (m_kind != Kind::aspect)
        return rectBetween(a, b, bounds);
    // The floor keeps a zero height from dividing by zero.
    const double ratio = m_width / std::max(0.0001, m_height);
    // Lengths only; the direction is put back further down. At 16:9, a drag of 320 by 90 has its
    // height grown to 180.
    double dx = std::abs(b.x() - a.x());
    double dy = std::abs(b.y() - a.y());
    // Grow the short side, so the rectangle covers the pointer along the axis
    // dragged further relative to the ratio.
    if (dx / std::max(dy, 0.001) > ratio)
        dy = dx / ratio;
    else
        dx = dy * ratio;

    const bool rightwards = b.x() >= a.x();
    const bool downwards = b.y() >= a.y();
    // `a` is the fixed corner and must lie inside the bounds, otherwise the room and with it the
    // size turn negative.
    const double roomX = rightwards ? bounds.right() - a.x() : a.x() - bounds.left();
    const double roomY = downwards ? bounds.bottom() - a.y() : a.y() - bounds.top();
    // One factor shrinks both sides, so the ratio survives at the edge. A 320 × 180 rectangle with
    // 160 points of room across and plenty down has fit 0.5 and becomes 160 × 90.
    const double fit = std::min(roomX / std::max(dx, 0.001), roomY / std::max(dy, 0.001));
    if (fit < 1) {
        dx *= fit;
        dy *= fit;
    }
    const double x = rightwards ? a.x() : a.x() - dx;
    const double y = downwards ? a.y() : a.y() - dy;
    return QRectF(x, y, dx, dy);
}

const std::vector<SelectionConstraint>& SelectionConstraint::presets()
{
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const std::vector<SelectionConstraint> all{
        free(),          aspect(1, 1),      aspect(4, 3),      aspect(16, 9),
        aspect(9, 16),   fixed(2560, 1600), fixed(1920, 1080), fixed(1280, 800),
        fixed(800, 600),
    };
    return all;
}

QRectF rectBetween(QPointF a, QPointF b, const QRectF& bounds)
{
    // The bounds must not have negative width or height, because std::clamp needs its lower limit
    // first.
    auto clamp = [&](QPointF p) {
        return QPointF(std::clamp(p.x(), bounds.left(), bounds.right()),
                       std::clamp(p.y(), bounds.top(), bounds.bottom()));
    };
    const QPointF p = clamp(a);
    const QPointF q = clamp(b);
    // The corners may come in either order and the size is never negative; equal points give an
    // empty rectangle.
    return QRectF(std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::abs(p.x() - q.x()), std::abs(p.y() - q.y()));
}

} // namespace stillwick
