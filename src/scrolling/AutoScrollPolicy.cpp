// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/AutoScrollPolicy.h"

#include "foundation/Log.h"

#include <cmath>

namespace stillwick {

namespace {

// Decides after each captured frame how far to scroll next, or that scrolling is over.
// AutoScroller::step() deals with inner scroll views first, ending after more than
// innerScrollLimit in a row. Until a strategy has moved the page, it also counts failures and
// works through scrollStrategies; after that it leaves the decision to AutoScrollPolicy::next().
// The step size and failure counts live in the policy, which is replaced whenever the strategy
// changes.
constexpr int innerScrollLimit = 10;

} // namespace

QString scrollStrategyDescription(const ScrollStrategy& strategy)
{
    return scrollEventStyleName(strategy.style) + QStringLiteral(" events, direction ")
        + (strategy.direction > 0 ? QStringLiteral("+") : QStringLiteral("-"));
}

QString AutoScrollPolicy::Action::description() const
{
    return kind == Kind::finish ? QStringLiteral("finish") : QStringLiteral("scroll(points: %1)").arg(points);
}

// Four tenths of the height, in whole points: 500.9 gives 200. At 75 this comes to exactly 30, the
// floor used for anything lower.
int AutoScrollPolicy::initialPoints(double regionHeight)
{
    const int height = int(std::trunc(regionHeight));
    return height < 75 ? 30 : height * 4 / 10;
}

AutoScrollPolicy::Action AutoScrollPolicy::next(const ScrollStitcher::AddResult& result)
{
    if (result.isAppended() || result.isFirst()) {
        unchangedCount = 0;
        noMatchCount = 0;
        return Action::scroll(points);
    }
    if (result.isInnerScroll())
        return Action::scroll(points);
    if (result.isUnchanged()) {
        ++unchangedCount;
        // The third unchanged frame since content was last appended ends it; misses in between do
        // not reset the count.
        return unchangedCount <= 2 ? Action::scroll(points) : Action::finish();
    }
    ++noMatchCount;
    if (noMatchCount > 4)
        return Action::finish();
    // Back by the step that lost track, and on with a smaller one.
    const int lost = points;
    // A step of 200 returns -200 and leaves 100 for the next scroll, then 50, then 30. Halving
    // starts at 60, so the step cannot fall below 30.
    points = lost < 60 ? 30 : lost / 2;
    return Action::scroll(-lost);
}

AutoScroller::AutoScroller(double regionHeight)
    : m_regionHeight(regionHeight), m_policy(AutoScrollPolicy::fresh(regionHeight))
{
    qCInfo(log::ScrollingCapture, "Trying %s", qUtf8Printable(scrollStrategyDescription(strategy())));
}

AutoScroller::Action AutoScroller::step(const ScrollStitcher::AddResult& result, bool lastScrollWasBackOff,
                                        const Retarget& retarget)
{
    if (const auto* inner = std::get_if<ScrollStitcher::AddResult::InnerScroll>(&result.value)) {
        // Ten inner scrolls in a row carry on with the same step; the eleventh finishes. The
        // policy's own counts are not touched.
        if (++m_innerScrollStreak <= innerScrollLimit) {
            if (retarget)
                retarget(inner->rows);
            return Action::scroll(m_policy.points);
        }
        qCInfo(log::ScrollingCapture, "Scrolling keeps landing in inner scroll views; stopping");
        return Action::finish();
    }
    m_innerScrollStreak = 0;
    if (m_strategyConfirmed)
        return m_policy.next(result);

    if (result.isAppended()) {
        qCInfo(log::ScrollingCapture, "Page scrolls with %s", qUtf8Printable(scrollStrategyDescription(strategy())));
        // Failures from the search do not count against the strategy once it works, but a step
        // already made smaller stays small.
        m_policy.unchangedCount = 0;
        m_policy.noMatchCount = 0;
        m_strategyConfirmed = true;
        return Action::scroll(m_policy.points);
    }
    if (result.isFirst())
        return m_policy.next(result);
    if (result.isUnchanged()) {
        // A still frame after a back-off says nothing about the strategy, so only forward scrolls
        // count. The second such frame moves on to the next strategy.
        if (!lastScrollWasBackOff)
            ++m_unmovedFrames;
        if (m_unmovedFrames < 2)
            return Action::scroll(m_policy.points);
        return nextStrategy();
    }
    // Only frames without a match get here. The policy's fifth miss, which would otherwise end
    // scrolling, means trying another strategy instead.
    const Action action = m_policy.next(result);
    return action.isFinish() ? nextStrategy() : action;
}

AutoScroller::Action AutoScroller::nextStrategy()
{
    m_unmovedFrames = 0;
    // The new strategy starts with the full first step and zero counts, not with what the last one
    // left behind.
    m_policy = AutoScrollPolicy::fresh(m_regionHeight);
    // At the last strategy the index stays put and the session finishes.
    if (m_strategyIndex + 1 < int(scrollStrategies.size())) {
        ++m_strategyIndex;
        qCInfo(log::ScrollingCapture, "Trying %s", qUtf8Printable(scrollStrategyDescription(strategy())));
        return Action::scroll(m_policy.points);
    }
    qCInfo(log::ScrollingCapture, "No scrolling strategy moved the page; keeping what was captured");
    return Action::finish();
}

std::chrono::milliseconds AutoScroller::settleTime() const
{
    // The shorter wait needs a confirmed trackpad strategy; while strategies are still being
    // tried, trackpad scrolling waits 600 ms too.
    return m_strategyConfirmed && strategy().style == ScrollEventStyle::trackpad ? std::chrono::milliseconds(450)
                                                                                 : std::chrono::milliseconds(600);
}

} // namespace stillwick
