// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scrolling/ScrollEvents.h"
#include "scrolling/ScrollStitcher.h"

#include <QString>

#include <array>
#include <chrono>
#include <functional>

namespace stillwick {

// One way of scrolling: which events, and which sign moves the content on.
struct ScrollStrategy {
    ScrollEventStyle style = ScrollEventStyle::trackpad;
    int direction = 1;
};

// Tried in this order until one moves the content.
inline constexpr std::array<ScrollStrategy, 4> scrollStrategies{{
    {ScrollEventStyle::trackpad, 1},
    {ScrollEventStyle::trackpad, -1},
    {ScrollEventStyle::wheel, 1},
    {ScrollEventStyle::wheel, -1},
}};

// "trackpad events, direction +", for the log.
QString scrollStrategyDescription(const ScrollStrategy& strategy);

// How far to scroll next, when to back off and when the content has ended.
struct AutoScrollPolicy {
    struct Action {
        enum class Kind { scroll, finish };
        Kind kind = Kind::scroll;
        int points = 0;

        static Action scroll(int points) { return {Kind::scroll, points}; }
        static Action finish() { return {Kind::finish, 0}; }
        bool isFinish() const { return kind == Kind::finish; }
        // "scroll(points: 40)" or "finish".
        QString description() const;
        bool operator==(const Action& other) const
        {
            return kind == other.kind && (kind == Kind::finish || points == other.points);
        }
    };

    // The step, in points (never below 30).
    int points = 30;
    int unchangedCount = 0;
    int noMatchCount = 0;

    // The first step for a region this many points high.
    static int initialPoints(double regionHeight);
    static AutoScrollPolicy fresh(double regionHeight) { return AutoScrollPolicy{initialPoints(regionHeight), 0, 0}; }

    Action next(const ScrollStitcher::AddResult& result);
};

// The decisions of automatic scrolling for one session: the policy, which
// strategy is being tried or has been found, and how often scrolling landed
// in a box inside the content instead.
class AutoScroller {
public:
    using Action = AutoScrollPolicy::Action;
    // Moves the scroll point off an inner scroll view over these rows.
    using Retarget = std::function<void(RowRange rows)>;

    // Starts with the first strategy (and says so in the log).
    explicit AutoScroller(double regionHeight);

    // The decision after a frame; `lastScrollWasBackOff` when the scroll
    // before it went back.
    Action step(const ScrollStitcher::AddResult& result, bool lastScrollWasBackOff, const Retarget& retarget);
    // Gives up on the current strategy.
    Action nextStrategy();

    const ScrollStrategy& strategy() const { return scrollStrategies[m_strategyIndex]; }
    // The wait after a scroll before the next grab.
    std::chrono::milliseconds settleTime() const;

    const AutoScrollPolicy& policy() const { return m_policy; }
    int strategyIndex() const { return m_strategyIndex; }
    bool strategyConfirmed() const { return m_strategyConfirmed; }
    int innerScrollStreak() const { return m_innerScrollStreak; }

private:
    double m_regionHeight = 0;
    AutoScrollPolicy m_policy;
    int m_strategyIndex = 0;
    int m_unmovedFrames = 0;
    bool m_strategyConfirmed = false;
    int m_innerScrollStreak = 0;
};

} // namespace stillwick
