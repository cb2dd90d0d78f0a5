// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingControlsPlacement.h"

#include <algorithm>

namespace stillwick {

RecordingControlsPlacement::Result RecordingControlsPlacement::place(QSizeF bar, const QRectF& anchor,
                                                                     const QRectF& visible)
{
    // QRectF's y is the bottom edge here, and y + height its top.
    const double w = bar.width();
    const double h = bar.height();
    const double vMinX = visible.x();
    const double vMaxX = visible.x() + visible.width();
    const double vMinY = visible.y();
    const double vMaxY = visible.y() + visible.height();
    const double aMinY = anchor.y();
    const double aMaxY = anchor.y() + anchor.height();

    double x = anchor.x() + anchor.width() / 2 - 0.5 * w;
    if (x <= vMinX + 8)
        x = vMinX + 8;
    // The right edge wins when the bar is wider than the space.
    x = std::min(vMaxX - w - 8, x);

    auto fits = [&](double y) { return y >= vMinY + 8 && y + h <= vMaxY - 8; };
    if (const double y = aMinY - 10 - h; fits(y))
        return {QPointF(x, y), Spot::below};
    if (const double y = aMaxY + 10; fits(y))
        return {QPointF(x, y), Spot::above};
    double y = aMinY + 16;
    if (y <= vMinY + 16)
        y = vMinY + 16;
    y = std::min(vMaxY - h - 8, y);
    return {QPointF(x, y), Spot::inside};
}

RecordingControlsPlacement::Result RecordingControlsPlacement::placeOnScreen(QSizeF bar, const QRectF& anchor,
                                                                             const QRectF& visible)
{
    // Mirrored about y = 0: a rectangle's top edge t becomes its y-up bottom
    // edge −(t + height).
    auto flipped = [](const QRectF& r) { return QRectF(r.x(), -(r.y() + r.height()), r.width(), r.height()); };
    Result result = place(bar, flipped(anchor), flipped(visible));
    result.origin.setY(-(result.origin.y() + bar.height()));
    return result;
}

QString RecordingControlsPlacement::name(Spot spot)
{
    switch (spot) {
    case Spot::below:
        return QStringLiteral("below");
    case Spot::above:
        return QStringLiteral("above");
    case Spot::inside:
        return QStringLiteral("inside");
    }
    return {};
}

} // namespace stillwick
