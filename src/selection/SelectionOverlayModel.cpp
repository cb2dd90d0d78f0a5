// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SelectionOverlayModel.h"

#include <algorithm>
#include <cmath>

namespace stillwick {

// Turns pointer and key input on one display into a cursor, a drag and a selection, and reports
// results through optional callbacks. State flows through updateCursor: press sets m_dragStart,
// each later position recomputes m_selection from that start, and release ends the drag and either
// reports the rectangle, keeps it as a measurement box or drops it. Positions are clamped to
// m_bounds before they are stored, and pixelUnder and pixelRect convert them to image pixels.
// Setters and cursor updates end in changed(), so a repaint depends on onChanged being wired.
SelectionOverlayModel::SelectionOverlayModel(QSize imageSize, QSizeF viewSize)
    : m_imageSize(imageSize), m_bounds(QPointF(0, 0), viewSize)
{
}

double SelectionOverlayModel::scale() const
{
    // A 2880 pixel image in a 1440 point view gives 2. The floor of 1.0 keeps an empty view from
    // dividing by zero.
    return m_imageSize.width() / std::max(1.0, m_bounds.width());
}

void SelectionOverlayModel::setConstraint(const SelectionConstraint& constraint)
{
    // A selection already on show is not recomputed here; the new constraint takes effect with the
    // next press or cursor update.
    m_constraint = constraint;
    changed();
}

void SelectionOverlayModel::setHintOverride(std::optional<QString> hint)
{
    m_hintOverride = std::move(hint);
    changed();
}

void SelectionOverlayModel::setWindowTargets(std::vector<OverlayWindowTarget> targets)
{
    m_windowTargets = std::move(targets);
    changed();
}

void SelectionOverlayModel::setMode(SelectionMode mode)
{
    // Setting the current mode again must not disturb a running drag, so it leaves before the
    // resets.
    if (mode == m_mode)
        return;
    m_mode = mode;
    m_dragStart.reset();
    m_selection.reset();
    changed();
}

void SelectionOverlayModel::clearSelection()
{
    m_dragStart.reset();
    m_selection.reset();
    changed();
}

void SelectionOverlayModel::setCursor(std::optional<QPointF> cursor)
{
    // Unlike updateCursor, this leaves m_selection as it is, even during a drag.
    m_cursor = cursor ? std::optional(clamped(*cursor)) : std::nullopt;
    changed();
}

QPointF SelectionOverlayModel::clamped(QPointF point) const
{
    // Both edges are included, so x may equal the full view width; pixelUnder maps that to the
    // last pixel. std::clamp needs a view size that is not negative.
    return QPointF(std::clamp(point.x(), m_bounds.left(), m_bounds.right()),
                   std::clamp(point.y(), m_bounds.top(), m_bounds.bottom()));
}

void SelectionOverlayModel::changed()
{
    if (onChanged)
        onChanged();
}

void SelectionOverlayModel::pointerEntered(QPointF position)
{
    // Runs before the new position is stored, so a handler that reads cursor() still sees the
    // previous one.
    if (onMouseEntered)
        onMouseEntered();
    updateCursor(clamped(position));
}

void SelectionOverlayModel::pointerMoved(QPointF position)
{
    updateCursor(clamped(position));
}

void SelectionOverlayModel::pointerExited()
{
    // While dragging the cursor stays where the pointer left, clamped.
    if (isDragging())
        return;
    m_cursor.reset();
    changed();
}

void SelectionOverlayModel::updateCursor(QPointF point)
{
    m_cursor = point;
    // press starts drags only in area and measure mode, and setMode ends them, so the
    // unconstrained rectangle here belongs to measure mode.
    if (m_dragStart) {
        m_selection = m_mode == SelectionMode::area ? m_constraint.dragRect(*m_dragStart, point, m_bounds)
                                                    : rectBetween(*m_dragStart, point, m_bounds);
    }
    changed();
}

void SelectionOverlayModel::press(QPointF position)
{
    const QPointF p = clamped(position);
    switch (m_mode) {
    // These modes act on release, so a press leaves the state untouched.
    case SelectionMode::window:
    case SelectionMode::color:
        return;
    case SelectionMode::area:
        // A fixed size selects on the press itself; no drag follows.
        if (const auto placed = m_constraint.placement(p, m_bounds, scale())) {
            // m_dragStart stays empty on this path, so the release that follows finds no drag and
            // does nothing.
            if (onSelect)
                onSelect(*placed);
            return;
        }
        break;
    case SelectionMode::measure:
        break;
    }
    // Must be set before updateCursor, which then builds the first selection from the press point.
    m_dragStart = p;
    m_selection.reset();
    updateCursor(p);
}

void SelectionOverlayModel::release(QPointF position)
{
    const QPointF p = clamped(position);
    switch (m_mode) {
    case SelectionMode::window:
        // hoveredWindow reads m_cursor, so the cursor has to move to the release point first.
        updateCursor(p);
        if (const auto hovered = hoveredWindow(); hovered && onSelectWindow)
            onSelectWindow(hovered->target);
        return;
    case SelectionMode::color:
        updateCursor(p);
        pickPixel(p);
        return;
    case SelectionMode::area:
    case SelectionMode::measure:
        break;
    }
    // Reached without a drag after a fixed-size click, or when setMode or clearSelection dropped
    // the drag while the button was down.
    if (!isDragging())
        return;
    // The last rectangle needs m_dragStart, so the drag is ended only afterwards.
    updateCursor(p);
    m_dragStart.reset();
    if (!m_selection) {
        changed();
        return;
    }
    const QRect pixels = pixelRect(*m_selection);
    // Counted in image pixels after rounding: at scale 1, edges at 10.4 and 11.6 become 10 and 12,
    // which is just enough.
    const bool bigEnough = pixels.width() >= 2 && pixels.height() >= 2;
    if (m_mode == SelectionMode::area && bigEnough) {
        // The handler receives view points, not the pixel rectangle used for the size test.
        // m_selection stays set.
        if (onSelect)
            onSelect(*m_selection);
        return;
    }
    // A click without a drag selects nothing; in measure mode a big enough
    // box stays as the measurement box.
    if (!bigEnough)
        m_selection.reset();
    changed();
}

void SelectionOverlayModel::rightPress()
{
    if (onCancel)
        onCancel();
}

bool SelectionOverlayModel::keyDown(OverlayKey key, bool shift)
{
    const double step = shift ? 10 : 1;
    switch (key) {
    case OverlayKey::f:
        // Takes the whole view whatever the constraint is, but not in the middle of a drag.
        if (m_mode != SelectionMode::area || isDragging())
            return false;
        if (onSelect)
            onSelect(m_bounds);
        return true;
    case OverlayKey::u:
        if (m_mode != SelectionMode::measure)
            return false;
        m_measuresInPixels = !m_measuresInPixels;
        changed();
        return true;
    case OverlayKey::returnKey:
        if (m_mode == SelectionMode::color) {
            // Without a cursor nothing is picked, yet the key still counts as handled.
            if (m_cursor)
                pickPixel(*m_cursor);
            return true;
        }
        if (m_mode == SelectionMode::measure) {
            if (const std::optional<QString> text = measurementText(); text && onMeasurement)
                onMeasurement(*text);
            return true;
        }
        return false;
    case OverlayKey::space:
        // Toggling would drop a running drag, and the other two modes take no part in the toggle.
        if (isDragging() || (m_mode != SelectionMode::area && m_mode != SelectionMode::window))
            return false;
        if (onToggleMode)
            onToggleMode();
        return true;
    case OverlayKey::escape:
        if (onCancel)
            onCancel();
        return true;
    case OverlayKey::left:
        // Arrow keys count as handled even if no cursor exists or the pointer can't be moved.
        nudgeCursor(-step, 0);
        return true;
    case OverlayKey::right:
        nudgeCursor(step, 0);
        return true;
    case OverlayKey::down:
        nudgeCursor(0, step);
        return true;
    case OverlayKey::up:
        nudgeCursor(0, -step);
        return true;
    case OverlayKey::other:
        return false;
    }
    return false;
}

void SelectionOverlayModel::nudgeCursor(double dx, double dy)
{
    if (!m_cursor)
        return;
    // Clamping before the warp keeps the real pointer inside the view too. Going through
    // updateCursor afterwards lets the arrow keys resize a running drag.
    const QPointF p = clamped(*m_cursor + QPointF(dx, dy));
    // The real pointer follows, so the next pointer event agrees with us.
    if (!warpPointer || !warpPointer(p))
        return;
    updateCursor(p);
}

void SelectionOverlayModel::pickPixel(QPointF point)
{
    const QPoint pixel = pixelUnder(point);
    if (onPickPixel)
        onPickPixel(pixel.x(), pixel.y());
}

std::optional<OverlayWindowTarget> SelectionOverlayModel::hoveredWindow() const
{
    if (m_mode != SelectionMode::window || !m_cursor)
        return std::nullopt;
    const QPointF c = *m_cursor;
    // The first match wins, so where frames overlap the order given to setWindowTargets decides.
    for (const OverlayWindowTarget& candidate : m_windowTargets) {
        // Minimum edges inside, maximum edges outside.
        const QRectF r = candidate.rect.normalized();
        if (c.x() >= r.left() && c.x() < r.right() && c.y() >= r.top() && c.y() < r.bottom())
            return candidate;
    }
    return std::nullopt;
}

QPoint SelectionOverlayModel::pixelUnder(QPointF point) const
{
    const int w = m_imageSize.width();
    const int h = m_imageSize.height();
    const double bw = m_bounds.width();
    const double bh = m_bounds.height();
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0)
        return QPoint(0, 0);
    // With 2880 pixels over 1440 points, x = 10.7 gives floor(21.4) = 21, and the right edge x =
    // 1440 gives 2880, clamped to 2879.
    const double px = std::floor(point.x() * w / bw);
    const double py = std::floor(point.y() * h / bh);
    return QPoint(int(std::clamp(px, 0.0, double(w - 1))), int(std::clamp(py, 0.0, double(h - 1))));
}

QRect SelectionOverlayModel::pixelRect(const QRectF& viewRect) const
{
    const QRectF rect = viewRect.normalized();
    const double w = m_imageSize.width();
    const double h = m_imageSize.height();
    const double bw = m_bounds.width();
    const double bh = m_bounds.height();
    if (bw <= 0 || bh <= 0)
        return QRect(0, 0, 0, 0);
    const double sx = w / bw;
    const double sy = h / bh;
    // Edges are rounded one by one rather than the size, so neighbours share an edge: at 1.5
    // pixels per point, the spans 0 to 1 and 1 to 2 become 0 to 2 and 2 to 3. The inner max keeps
    // the clamp range valid for a negative image size.
    auto edge = [](double value, double limit) {
        return int(std::clamp(std::round(value), 0.0, std::max(0.0, limit)));
    };
    const int x0 = edge(rect.left() * sx, w);
    const int x1 = edge(rect.right() * sx, w);
    const int y0 = edge(rect.top() * sy, h);
    const int y1 = edge(rect.bottom() * sy, h);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void SelectionOverlayModel::setPixelSource(PixelSource source)
{
    m_pixelSource = std::move(source);
    // Forgets the old copy or failure, so the next measurement asks the new source. Pointers from
    // pixelBuffer() end here.
    m_pixelBuffer.reset();
}

const PixelBuffer* SelectionOverlayModel::pixelBuffer() const
{
    // The outer optional records that the source was asked, the inner one whether it delivered. A
    // failed copy is therefore not tried again.
    if (!m_pixelBuffer)
        m_pixelBuffer = m_pixelSource ? m_pixelSource() : std::nullopt;
    return *m_pixelBuffer ? &**m_pixelBuffer : nullptr;
}

std::optional<EdgeMeasurement> SelectionOverlayModel::measureEdges() const
{
    if (!m_cursor)
        return std::nullopt;
    const PixelBuffer* buffer = pixelBuffer();
    if (!buffer || buffer->width <= 0 || buffer->height <= 0)
        return std::nullopt;
    // The pixel under the cursor is clamped into the image, which the copy
    // has the size of; clamp to the copy as well, should they ever differ.
    const QPoint pixel = pixelUnder(*m_cursor);
    const std::int64_t x = std::clamp<std::int64_t>(pixel.x(), 0, buffer->width - 1);
    const std::int64_t y = std::clamp<std::int64_t>(pixel.y(), 0, buffer->height - 1);
    return Measuring::measureEdges(buffer->width, buffer->height, buffer->bytes.data(), x, y);
}

std::optional<QString> SelectionOverlayModel::measurementText() const
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    // A press starts with an empty rectangle, so the edge scan still supplies the numbers until
    // the box has some area.
    if (m_selection && m_selection->width() > 0 && m_selection->height() > 0) {
        const QRect pixels = pixelRect(*m_selection);
        width = pixels.width();
        height = pixels.height();
    } else if (const std::optional<EdgeMeasurement> edges = measureEdges()) {
        width = edges->width();
        height = edges->height();
    } else {
        return std::nullopt;
    }
    return Measuring::text(width, height, m_measuresInPixels, scale());
}

} // namespace stillwick
