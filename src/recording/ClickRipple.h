// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <chrono>

class QPainter;

namespace stillwick {

// One ripple where the user clicked: a disc that grows from a third of its
// size to a quarter more than it over 0.8 s, easing out, and fades in the
// last part of that time. Amber for the left and other buttons, blue for
// the right one.
struct ClickRipple {
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds duration{800};
    // The disc's diameter at scale 1, and its ring's width.
    static constexpr double diameter = 52;
    static constexpr double lineWidth = 4;
    static constexpr double startScale = 0.35;
    static constexpr double endScale = 1.25;

    QPointF centre;
    bool rightClick = false;
    Clock::time_point start;

    // How far it has grown and how opaque it is at `now`.
    struct Frame {
        double scale = startScale;
        double opacity = 1;
    };
    Frame frame(Clock::time_point now) const;
    bool isFinished(Clock::time_point now) const { return now - start >= duration; }

    // The rectangle it can ever cover, ring included.
    QRectF bounds() const;
    // The disc and its ring as drawn at `frame`.
    QRectF disc(const Frame& frame) const;

    static QColor color(bool rightClick);
    // Draws it; `blended` when the window's clear pixels show what lies
    // below, else the disc is drawn solid (its window is cut to it).
    void paint(QPainter& painter, Clock::time_point now, bool blended) const;
};

} // namespace stillwick
