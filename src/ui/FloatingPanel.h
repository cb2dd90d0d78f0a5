// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

class QPainter;

namespace stillwick {

// A small feedback window that floats over every other window, on every
// workspace, and never takes the keyboard from the application in front:
// the base of toasts and the working panel. It draws a rounded, slightly
// translucent card with a shadow inside a margin of `outerPadding`; without
// a compositor the card is cut out of the window instead, since clear
// pixels would show black.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int outerPadding = 8;
    static constexpr int cornerRadius = 12;
    // Distance of the panel's bottom edge above the bottom of the screen's
    // visible area.
    static constexpr int bottomOffset = 64;

    explicit FloatingPanel(QWidget* parent = nullptr);

    // Turns a top-level widget into such a floating window: unmanaged, over
    // every other window, never focused; see-through where it paints nothing
    // only with a compositor.
    static void makeFloating(QWidget& window, bool composited);

    // The visible area (without panels and docks) of the screen under the
    // pointer, else of the primary screen; empty without any screen.
    static QRect visibleFrameUnderPointer();

    // Sizes the panel to its content and puts it centred at the bottom of
    // `visibleFrame`, `bottomOffset` above its bottom edge.
    void placeAtBottomCentre(const QRect& visibleFrame);
    // Sizes the panel to its content again, keeping its bottom centre where
    // it was placed.
    void fitToContent();

    bool isComposited() const { return m_composited; }

    // Clear pixels show black without a compositor: then the rounded card is
    // cut out of `widget` as a mask; with one, the mask is cleared.
    static void shapeToCard(QWidget& widget, const QRectF& card, qreal radius, bool composited);
    // Draws the card's material, edge and (with a compositor) a soft shadow in
    // the `margin` around it.
    static void paintCard(QPainter& painter, const QWidget& widget, const QRectF& card, qreal radius, int margin,
                          bool composited);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF cardRect() const;

    bool m_composited = false;
    bool m_placed = false;
    QPoint m_anchor; // bottom centre
};

} // namespace stillwick
