// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace stillwick {

// Where the recording controls go: just below the recorded area, else just
// above it, else inside it near its bottom edge, kept within the screen's
// visible area.
struct RecordingControlsPlacement {
    enum class Spot { below, above, inside };

    struct Result {
        // The bar's bottom-left corner in y-up coordinates (place), or its
        // top-left corner in Qt's (placeOnScreen).
        QPointF origin;
        Spot spot = Spot::below;
        bool operator==(const Result&) const = default;
    };

    // In y-up coordinates, as the rule is stated: rectangles are (x, y,
    // width, height) with y their bottom edge.
    static Result place(QSizeF bar, const QRectF& anchor, const QRectF& visibleFrame);
    // The same in Qt's global coordinates (y downwards).
    static Result placeOnScreen(QSizeF bar, const QRectF& anchor, const QRectF& visibleFrame);

    static QString name(Spot spot);
};

} // namespace stillwick
