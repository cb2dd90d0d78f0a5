// SPDX-License-Identifier: GPL-3.0-or-later
// How far the content moved between two frames: feature rows of the new
// frame are matched against the old frame at each candidate offset.
#include "scrolling/ScrollStitcher.h"

#include "foundation/BackgroundPool.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

namespace stillwick {

namespace {

struct Score {
    bool scored = false;
    double score = 0;
    double error = std::numeric_limits<double>::infinity();
};

struct Search {
    const LumaFrame& old;
    const LumaFrame& current;
    int bottom = 0;
    std::vector<int> edgeColumns;
    const std::vector<int>& movingBlocks;
    std::vector<int> features;

    // An offset's score, worked out only as far as needed to tell that it
    // cannot exceed `ceiling`: then `low` is set and `bound` is the most it
    // could have scored. Otherwise `score` is exact.
    struct Bounded {
        Score score;
        bool low = false;
        double bound = 0;
    };

    Bounded bounded(int offset, double ceiling) const
    {
        // Rows whose old counterpart lies inside the moving band.
        const auto end = std::lower_bound(features.begin(), features.end(), bottom - offset);
        const int usable = int(end - features.begin());
        if (usable < 8)
            return {};
        const int step = usable >= 100 ? usable / 100 : 1;
        const int samples = (usable + step - 1) / step;
        int tried = 0;
        int matches = 0;
        double ratios = 0;
        for (int i = 0; i < usable; i += step) {
            ++tried;
            if (const std::optional<double> ratio =
                    ScrollStitcher::rowMatch(old, current, features[i], offset, edgeColumns, movingBlocks)) {
                ++matches;
                ratios += *ratio;
                continue;
            }
            const double bound = double(matches + samples - tried) / samples;
            if (bound <= ceiling)
                return Bounded{Score{true, 0, std::numeric_limits<double>::infinity()}, true, bound};
        }
        Bounded result;
        result.score.scored = true;
        result.score.score = double(matches) / samples;
        if (matches > 0)
            result.score.error = ratios / matches;
        result.bound = result.score.score;
        return result;
    }

    Score score(int offset) const { return bounded(offset, -1).score; }

    struct Best {
        std::optional<int> offset;
        double score = 0;
        double error = 0;
    };

    // Offsets lo…hi tried in ascending order: a later one replaces the best
    // only when it scores clearly higher, or about as high with a closer
    // match.
    Best best(int lo, int hi) const
    {
        Best best;
        if (hi < lo)
            return best;
        std::vector<int> offsets(hi - lo + 1);
        std::iota(offsets.begin(), offsets.end(), lo);
        std::vector<Score> scores(offsets.size());
        auto run = [&](const int& offset) { scores[offset - lo] = score(offset); };
        // A full search over a display-high band is worth the pool's threads.
        if (offsets.size() * std::min<std::size_t>(features.size(), 200) > 20000)
            QtConcurrent::blockingMap(&backgroundPool(), offsets, run);
        else
            std::for_each(offsets.begin(), offsets.end(), run);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const Score& s = scores[i];
            if (!s.scored)
                continue;
            if (!best.offset || s.score > best.score + 0.02
                || (std::abs(s.score - best.score) <= 0.02 && s.error < best.error)) {
                best.offset = offsets[i];
                best.score = s.score;
                best.error = s.error;
            }
        }
        return best;
    }

    // What best(lo, hi) finds, for a window in which one offset near
    // `expected` stands out: most offsets are then dismissed after a few
    // rows, and only those that score near the strongest are worked out in
    // full. Nothing when the dismissed offsets could sway the choice (close
    // scores, or none that stands out); best(lo, hi) must decide then.
    std::optional<Best> bestNear(int lo, int hi, int expected) const
    {
        // A strong offset, looked for outward from the expected one; each
        // offset is followed only while it could still beat the strongest.
        const int pivot = std::clamp(expected, lo, hi);
        double strongest = -1;
        for (int distance = 0; distance <= hi - lo && strongest < 1.0; ++distance) {
            const int sides[] = {pivot + distance, pivot - distance};
            for (int side = 0; side < (distance == 0 ? 1 : 2); ++side) {
                const int offset = sides[side];
                if (offset < lo || offset > hi)
                    continue;
                const Bounded tried = bounded(offset, strongest);
                if (tried.score.scored && !tried.low)
                    strongest = std::max(strongest, tried.score.score);
            }
        }
        const double ceiling = strongest - 0.03;
        if (ceiling <= 0)
            return std::nullopt;

        // The choice of best(lo, hi), made with offsets that score at most
        // `ceiling` known only by that bound. Those never win against a
        // chosen offset above them by more than the tie margin, and lose to
        // any offset above all of them by more than that margin.
        enum class Held { nothing, dismissed, known };
        Held held = Held::nothing;
        double dismissedBound = 0;
        Best best;
        for (int offset = lo; offset <= hi; ++offset) {
            const Bounded tried = bounded(offset, ceiling);
            if (!tried.score.scored)
                continue;
            if (tried.low) {
                if (held == Held::known) {
                    if (!(best.score - tried.bound > 0.02))
                        return std::nullopt;
                } else {
                    dismissedBound = held == Held::nothing ? tried.bound : std::max(dismissedBound, tried.bound);
                    held = Held::dismissed;
                }
                continue;
            }
            const Score& s = tried.score;
            if (held == Held::dismissed && !(s.score > dismissedBound + 0.02))
                return std::nullopt;
            if (held != Held::known || s.score > best.score + 0.02
                || (std::abs(s.score - best.score) <= 0.02 && s.error < best.error)) {
                held = Held::known;
                best.offset = offset;
                best.score = s.score;
                best.error = s.error;
            }
        }
        if (held != Held::known)
            return std::nullopt;
        return best;
    }
};

// The sums over every column and block, the common case of content moving
// across the whole width: contiguous, so the compiler vectorizes them,
// which the index lists of the general case prevent. Run for every sampled
// row at every candidate offset.
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] std::pair<int, int> allEdgeDifferences(
    const std::uint16_t* a, const std::uint16_t* b)
{
    int difference = 0;
    int sum = 0;
    for (int c = 0; c < LumaFrame::segments; ++c) {
        difference += std::abs(int(a[c]) - int(b[c]));
        sum += int(a[c]) + int(b[c]);
    }
    return {difference, sum};
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] int allGreyDifferences(const std::uint8_t* a,
                                                                                      const std::uint8_t* b)
{
    int grey = 0;
    for (int block = 0; block < LumaFrame::blocks; ++block)
        grey += std::abs(int(a[block]) - int(b[block]));
    return grey;
}

ScrollStitcher::OffsetMatch accepted(const Search::Best& best)
{
    return ScrollStitcher::OffsetMatch{best.offset, best.offset, best.score};
}

ScrollStitcher::OffsetMatch rejected(const Search::Best& best)
{
    if (!best.offset)
        return {};
    return ScrollStitcher::OffsetMatch{std::nullopt, best.offset, best.score};
}

} // namespace

int ScrollStitcher::maxOffset(int band)
{
    if (band < 25)
        return 0;
    const int leastOverlap = band >= 144 ? band / 6 : 24;
    return band - leastOverlap;
}

ScrollStitcher::SearchWindow ScrollStitcher::searchWindow(int expectedOffset, int maxOffset)
{
    const int halfWidth = 3 * expectedOffset < 120 ? 12 : 3 * expectedOffset / 10;
    const int lo = expectedOffset - halfWidth < 2 ? 1 : expectedOffset - halfWidth;
    return SearchWindow{lo, std::min(expectedOffset + halfWidth, maxOffset), halfWidth};
}

std::vector<int> ScrollStitcher::edgeColumns(const std::vector<int>& movingBlocks)
{
    std::vector<int> columns;
    for (const int block : movingBlocks)
        columns.push_back(block * LumaFrame::segments / LumaFrame::blocks);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
}

bool ScrollStitcher::isFeatureRow(const LumaFrame& frame, int row, const std::vector<int>& edgeColumns)
{
    if (edgeColumns.empty())
        return false;
    const std::uint16_t* edges = frame.edgeRow(row);
    int sum = 0;
    for (const int column : edgeColumns)
        sum += edges[column];
    return sum >= std::max(1.875 * double(edgeColumns.size()), 10.0);
}

std::optional<double> ScrollStitcher::rowMatch(const LumaFrame& old, const LumaFrame& current, int row, int offset,
                                               const std::vector<int>& edgeColumns,
                                               const std::vector<int>& movingBlocks)
{
    const std::uint16_t* oldEdges = old.edgeRow(row + offset);
    const std::uint16_t* newEdges = current.edgeRow(row);
    int difference = 0;
    int sum = 0;
    // The columns are sorted and distinct: all of them is 0..<segments.
    if (edgeColumns.size() == std::size_t(LumaFrame::segments)) {
        std::tie(difference, sum) = allEdgeDifferences(oldEdges, newEdges);
    } else {
        for (const int column : edgeColumns) {
            difference += std::abs(int(oldEdges[column]) - int(newEdges[column]));
            sum += int(oldEdges[column]) + int(newEdges[column]);
        }
    }
    const double ratio = sum > 1 ? double(difference) / sum : double(difference);
    if (ratio > 0.25)
        return std::nullopt;
    if (movingBlocks.empty())
        return std::nullopt;
    const std::uint8_t* oldSignature = old.signatureRow(row + offset);
    const std::uint8_t* newSignature = current.signatureRow(row);
    int grey = 0;
    if (movingBlocks.size() == std::size_t(LumaFrame::blocks)) {
        grey = allGreyDifferences(oldSignature, newSignature);
    } else {
        for (const int block : movingBlocks)
            grey += std::abs(int(oldSignature[block]) - int(newSignature[block]));
    }
    if (double(grey) / double(movingBlocks.size()) > 14.0)
        return std::nullopt;
    return ratio;
}

ScrollStitcher::OffsetMatch ScrollStitcher::findOffset(const LumaFrame& old, const LumaFrame& current, int top,
                                                       int bottom, const std::vector<int>& movingBlocks,
                                                       std::optional<int> expectedOffset)
{
    const int band = bottom - top;
    if (band < 25)
        return {};
    const int largest = maxOffset(band);

    Search search{old, current, bottom, edgeColumns(movingBlocks), movingBlocks, {}};
    for (int row = top; row < bottom; ++row) {
        if (isFeatureRow(current, row, search.edgeColumns))
            search.features.push_back(row);
    }
    if (search.features.size() < 8)
        return {};

    if (!expectedOffset) {
        const Search::Best best = search.best(1, largest);
        return best.offset && best.score >= 0.65 ? accepted(best) : rejected(best);
    }

    const int expected = *expectedOffset;
    const SearchWindow window = searchWindow(expected, largest);
    // The scroll usually moved about as far as expected: the offsets near
    // it are checked first, and the whole window only when that is not
    // conclusive. Both give the same offset.
    std::optional<Search::Best> near = search.bestNear(window.lo, window.hi, expected);
    const Search::Best inWindow = near ? *near : search.best(window.lo, window.hi);
    if (inWindow.offset && inWindow.score >= 0.5)
        return accepted(inWindow);
    // A move shorter than expected (the content ended) is looked for below
    // the window; one beyond it never is.
    if (expected - window.halfWidth >= 2) {
        const Search::Best smaller = search.best(1, std::min(expected - window.halfWidth - 1, largest));
        if (smaller.offset && smaller.score >= 0.65)
            return accepted(smaller);
    }
    return rejected(inWindow);
}

} // namespace stillwick
