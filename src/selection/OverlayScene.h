// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/SelectionOverlayModel.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

namespace stillwick {

// What one overlay shows on top of its frozen display at one moment, laid out
// in view points: the overlay's state turned into geometry and texts. Keeping
// the layout apart from the painting lets a redraw compare two scenes and
// repaint only what moved.
struct OverlayScene {
    struct Dim {
        double alpha = 0;
        // Everything but this rectangle darkens; without one, everything does.
        std::optional<QRectF> hole;
        friend bool operator==(const Dim&, const Dim&) = default;
    };
    // A dark rounded box with a text (size and window labels).
    struct Label {
        QString text;
        QRectF box;
        friend bool operator==(const Label&, const Label&) = default;
    };
    struct Loupe {
        QRectF square; // 135 × 135
        QPoint pixel; // the image pixel under the cursor
        QRect sample; // the pixels shown, clipped to the image
        QRectF sampleTarget; // where they are drawn, 9 points a pixel
        QRectF centreCell;
        QString text;
        QRectF pill;
        friend bool operator==(const Loupe&, const Loupe&) = default;
    };
    struct Hint {
        QString text;
        QRectF pill;
        friend bool operator==(const Hint&, const Hint&) = default;
    };
    // The measuring lines through the cursor pixel, edge to edge, in points:
    // the outer edges of the run (left, right, top, bottom) and the middle of
    // the cursor pixel (x, y).
    struct EdgeLines {
        double left = 0;
        double right = 0;
        double top = 0;
        double bottom = 0;
        double x = 0;
        double y = 0;
        friend bool operator==(const EdgeLines&, const EdgeLines&) = default;
    };

    QRectF bounds;
    std::optional<Dim> dim;
    std::optional<QRectF> highlight; // the hovered window's visible part
    std::optional<QRectF> frame; // the area or placement, framed just outside
    std::optional<Label> label;
    std::optional<QPointF> crosshair; // the middle of the point under the cursor
    std::optional<Loupe> loupe;
    std::optional<Hint> hint;
    // Measure mode.
    std::optional<QRectF> measureBox;
    std::optional<EdgeLines> edgeLines;
    std::optional<Label> measureLabel; // pink, beside the cursor

    friend bool operator==(const OverlayScene&, const OverlayScene&) = default;

    // The scene of a model over its frozen image.
    static OverlayScene build(const SelectionOverlayModel& model, const QImage& image);

    // The texts of the hint pill.
    static const QString areaHint;
    static const QString placementHint;
    static const QString colorHint;
    static const QString windowHint;
    // The measuring hint; `inPixels` names the unit U switches to.
    static QString measureHint(bool inPixels);
};

} // namespace stillwick
