// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/ClickRipple.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>

namespace stillwick {

namespace {

// The ease-out curve of the platform animations the ripple copies: a cubic
// Bézier through (0.58, 1).
const QEasingCurve& easeOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

} // namespace

ClickRipple::Frame ClickRipple::frame(Clock::time_point now) const
{
    const double elapsed = std::chrono::duration<double>(now - start).count();
    const double progress = std::clamp(elapsed / std::chrono::duration<double>(duration).count(), 0.0, 1.0);
    const double eased = easeOut().valueForProgress(progress);
    Frame result;
    result.scale = startScale + (endScale - startScale) * eased;
    // Fully opaque for the first 60 %, then fading out.
    result.opacity = eased <= 0.6 ? 1.0 : std::max(0.0, 1.0 - (eased - 0.6) / 0.4);
    return result;
}

QRectF ClickRipple::disc(const Frame& frame) const
{
    // The ring is centred on the disc's edge, so half of it lies outside.
    const double radius = (diameter / 2 + lineWidth / 2) * frame.scale;
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

QRectF ClickRipple::bounds() const
{
    // A pixel more for antialiasing.
    return disc(Frame{endScale, 1}).adjusted(-1, -1, 1, 1);
}

QColor ClickRipple::color(bool rightClick)
{
    return rightClick ? QColor::fromRgbF(0.0f, 0.478f, 1.0f) : QColor::fromRgbF(1.0f, 0.78f, 0.0f);
}

void ClickRipple::paint(QPainter& painter, Clock::time_point now, bool blended) const
{
    const Frame current = frame(now);
    const QColor base = color(rightClick);
    // The ring is the colour a quarter of the way to black.
    const QColor ring = QColor::fromRgbF(base.redF() * 0.75f, base.greenF() * 0.75f, base.blueF() * 0.75f);
    QColor fill = base;
    if (blended) {
        fill.setAlphaF(0.5f);
        painter.setOpacity(current.opacity);
    }
    const double radius = diameter / 2 * current.scale;
    painter.setPen(QPen(ring, lineWidth * current.scale));
    painter.setBrush(fill);
    painter.drawEllipse(centre, radius, radius);
    painter.setOpacity(1);
}

} // namespace stillwick
