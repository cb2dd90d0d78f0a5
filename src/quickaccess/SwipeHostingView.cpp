// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/SwipeHostingView.h"

#include "platform/workspace/Compositor.h"
#include "quickaccess/QuickAccessView.h"
#include "ui/FloatingPanel.h"

#include <QWheelEvent>

namespace stillwick {

namespace {

// Feeds wheel events on a card's window to the swipe tracker and keeps the held widget and the
// window's outline at the window's size. Momentum and phaseless events both map to none, so with
// them the tracker finds the end of a gesture by the pause between events.
SwipeTracker::Phase phaseOf(Qt::ScrollPhase phase)
{
    switch (phase) {
    case Qt::ScrollBegin:
        return SwipeTracker::Phase::began;
    case Qt::ScrollUpdate:
        return SwipeTracker::Phase::changed;
    case Qt::ScrollEnd:
        return SwipeTracker::Phase::ended;
    case Qt::NoScrollPhase:
    case Qt::ScrollMomentum:
        break;
    }
    return SwipeTracker::Phase::none;
}

} // namespace

SwipeHostingView::SwipeHostingView(QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_composited(workspace::isCompositing())
{
    FloatingPanel::makeFloating(*this, m_composited);
    m_content->setParent(this);
    m_content->setGeometry(rect());
}

void SwipeHostingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    // The outline uses the card's own frame radius, so window and drawn frame round off alike.
    FloatingPanel::shapeToCard(*this, rect(), QuickAccessView::frameRadius, m_composited);
}

void SwipeHostingView::wheelEvent(QWheelEvent* event)
{
    // Touchpads give points; wheels (buttons 6 and 7 sideways) give notches.
    const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                        : QPointF(event->angleDelta()) / 120.0 * pointsPerWheelStep;
    // An angle delta of 120 is one notch, so 240 sideways gives 240 / 120 * 20 = 40 points; a
    // third notch without a pause reaches the threshold of 60.
    if (m_tracker.track(delta.x(), delta.y(), event->timestamp(), phaseOf(event->phase()))) {
        event->accept();
        onSwipeAway();
        return;
    }
    event->ignore();
}

} // namespace stillwick
