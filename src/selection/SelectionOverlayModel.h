// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/PixelBuffer.h"
#include "capture/WindowTarget.h"
#include "selection/CaptureSelection.h"
#include "selection/Measuring.h"
#include "selection/SelectionConstraint.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace stillwick {

// A window that can be picked on one display, with its frame in that
// display's view coordinates (not clipped to the display).
struct OverlayWindowTarget {
    WindowTarget target;
    QRectF rect;
};

// The keys the overlay answers, by physical position (not by the typed
// character, so F still captures everything under another layout).
enum class OverlayKey { f, u, returnKey, space, escape, left, right, down, up, other };

// Everything a selection overlay knows and decides, without any widget: the
// pointer, the drag and the selection on one display, and how pointer and
// keys become the selector's outcomes. Coordinates are view points with the
// origin at the display's top-left corner, y downwards; the frozen image is
// in pixels.
class SelectionOverlayModel {
public:
    SelectionOverlayModel(QSize imageSize, QSizeF viewSize);

    // Outcomes, wired by the selector.
    std::function<void(const QRectF&)> onSelect;
    std::function<void(const WindowTarget&)> onSelectWindow;
    std::function<void(int x, int y)> onPickPixel;
    std::function<void(const QString&)> onMeasurement;
    std::function<void()> onToggleMode;
    std::function<void()> onCancel;
    std::function<void()> onMouseEntered;
    // Moves the real pointer to a view point; false when there is nowhere to
    // move it (no window, no screens).
    std::function<bool(QPointF)> warpPointer;
    // Something that is drawn changed.
    std::function<void()> onChanged;

    // Makes the pixel copy of the frozen image that measuring scans; asked
    // at most once, on the first measurement, and a failure is kept too.
    using PixelSource = std::function<std::optional<PixelBuffer>()>;
    void setPixelSource(PixelSource source);
    // The pixel copy, built now if it was not; null when there is none.
    const PixelBuffer* pixelBuffer() const;

    QRectF bounds() const { return m_bounds; }
    QSize imageSize() const { return m_imageSize; }
    // Image pixels per view point, for fixed sizes, labels and point values.
    double scale() const;

    // Set by the owner; the overlay itself never changes them.
    SelectionConstraint constraint() const { return m_constraint; }
    void setConstraint(const SelectionConstraint& constraint);
    std::optional<QString> hintOverride() const { return m_hintOverride; }
    void setHintOverride(std::optional<QString> hint);
    const std::vector<OverlayWindowTarget>& windowTargets() const { return m_windowTargets; }
    void setWindowTargets(std::vector<OverlayWindowTarget> targets);
    SelectionMode mode() const { return m_mode; }
    // A different mode drops the drag and the selection.
    void setMode(SelectionMode mode);

    std::optional<QPointF> cursor() const { return m_cursor; }
    std::optional<QPointF> dragStart() const { return m_dragStart; }
    std::optional<QRectF> selection() const { return m_selection; }
    bool measuresInPixels() const { return m_measuresInPixels; }
    bool isDragging() const { return m_dragStart.has_value(); }
    // Drops the drag and the selection (the toolbar does when a chip changes).
    void clearSelection();
    // Places the cursor without an event (the selector, when the panels open).
    void setCursor(std::optional<QPointF> cursor);

    // Pointer and keys. Positions are in view points and clamped here.
    void pointerEntered(QPointF position);
    void pointerMoved(QPointF position);
    void pointerExited();
    void press(QPointF position);
    void release(QPointF position);
    void rightPress();
    // False when the key is not the overlay's and goes to default handling.
    bool keyDown(OverlayKey key, bool shift);

    void updateCursor(QPointF point);
    void nudgeCursor(double dx, double dy);
    void pickPixel(QPointF point);
    std::optional<OverlayWindowTarget> hoveredWindow() const;
    // The frozen image's pixel under a view point, clamped into the image.
    QPoint pixelUnder(QPointF point) const;
    // The whole pixels a view rectangle covers, edges rounded halves away from
    // zero and clamped to the image.
    QRect pixelRect(const QRectF& rect) const;

    // Measure mode: the run of similar pixels through the pixel under the
    // cursor; nothing without a cursor or a pixel copy.
    std::optional<EdgeMeasurement> measureEdges() const;
    // The kept box's size, else the run's, in the unit chosen with U.
    std::optional<QString> measurementText() const;

private:
    QPointF clamped(QPointF point) const;
    void changed();

    QSize m_imageSize;
    QRectF m_bounds;
    SelectionConstraint m_constraint;
    std::optional<QString> m_hintOverride;
    std::vector<OverlayWindowTarget> m_windowTargets;
    SelectionMode m_mode = SelectionMode::area;
    std::optional<QPointF> m_cursor;
    std::optional<QPointF> m_dragStart;
    std::optional<QRectF> m_selection;
    bool m_measuresInPixels = false;
    PixelSource m_pixelSource;
    mutable std::optional<std::optional<PixelBuffer>> m_pixelBuffer;
};

} // namespace stillwick
