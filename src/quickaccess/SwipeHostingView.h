// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "quickaccess/SwipeTracker.h"

#include <QWidget>

#include <functional>

namespace stillwick {

// The floating window of one thumbnail card: unmanaged, above every other
// window (full-screen ones too), on every workspace, never focused. It turns
// a horizontal scroll on the card (a two-finger swipe, a tilted wheel) into
// a swipe-away; everything else goes to the card it holds.
class SwipeHostingView : public QWidget {
    Q_OBJECT
public:
    // One notch of a wheel without pixel deltas counts as this many points.
    static constexpr qreal pointsPerWheelStep = 20;

    // Takes `content` and fills the window with it.
    explicit SwipeHostingView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    const SwipeTracker& tracker() const { return m_tracker; }

    // Called once per swipe-away; nothing happens until it is set.
    std::function<void()> onSwipeAway = [] {};

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
    SwipeTracker m_tracker;
    bool m_composited;
};

} // namespace stillwick
