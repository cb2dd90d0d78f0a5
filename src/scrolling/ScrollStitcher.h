// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scrolling/LumaFrame.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace stillwick {

// Rows lower..<upper.
struct RowRange {
    int lower = 0;
    int upper = 0;
    int count() const { return upper - lower; }
    bool isEmpty() const { return upper <= lower; }
    bool operator==(const RowRange&) const = default;
};

// Column blocks lower…upper, both included.
struct BlockRange {
    int lower = 0;
    int upper = 0;
    bool operator==(const BlockRange&) const = default;
};

namespace imaging {
class RowStore;
}

// Turns the grabs of one fixed screen area, taken while the content inside
// it scrolls vertically, into one tall image. A new frame is cut into
// static bands at the top and bottom (toolbars, headers, footers), a moving
// band between them and 64 column blocks; the rows that left the screen are
// committed as strips, a sticky header is kept once, and margin columns that
// do not scroll with the page are painted over in later strips.
//
// It sees only the frames it is given, never the screen or the clock. The
// output is always the committed strips, then rows `pending` of the
// reference frame, then the rest of the reference frame (its static bottom
// band, so that a footer shows once, at the end).
//
// Committed strips are kept one below the other in one block of rows, with
// their margins already painted over, so that the final image is that block
// with the reference frame's rows after it: the output is never copied
// together from pieces.
class ScrollStitcher {
public:
    // Rows firstRow..<firstRow + rowCount of the committed rows.
    struct Strip {
        int firstRow = 0;
        int rowCount = 0;
        std::set<int> pinnedBlocks;
        std::set<int> blankBlocks;
    };

    struct AddResult {
        struct Appended {
            int rows = 0;
            bool operator==(const Appended&) const = default;
        };
        struct InnerScroll {
            RowRange rows;
            bool operator==(const InnerScroll&) const = default;
        };
        struct First {
            bool operator==(const First&) const = default;
        };
        struct Unchanged {
            bool operator==(const Unchanged&) const = default;
        };
        struct NoMatch {
            bool operator==(const NoMatch&) const = default;
        };
        std::variant<Appended, InnerScroll, First, Unchanged, NoMatch> value;

        static AddResult appended(int rows) { return {Appended{rows}}; }
        static AddResult innerScroll(RowRange rows) { return {InnerScroll{rows}}; }
        static AddResult first() { return {First{}}; }
        static AddResult unchanged() { return {Unchanged{}}; }
        static AddResult noMatch() { return {NoMatch{}}; }

        bool isAppended() const { return std::holds_alternative<Appended>(value); }
        bool isInnerScroll() const { return std::holds_alternative<InnerScroll>(value); }
        bool isFirst() const { return std::holds_alternative<First>(value); }
        bool isUnchanged() const { return std::holds_alternative<Unchanged>(value); }
        bool isNoMatch() const { return std::holds_alternative<NoMatch>(value); }
        // The case name with its labelled payload, as the log shows it:
        // "appended(rows: 120)", "innerScroll(rows: 80..<200)", "first".
        QString description() const;
        bool operator==(const AddResult&) const = default;
    };

    // What the offset search found.
    struct OffsetMatch {
        std::optional<int> accepted;
        std::optional<int> best;
        std::optional<double> score;
        bool operator==(const OffsetMatch&) const = default;
    };

    // One run of column blocks start..<end painted over in a strip.
    struct FillRun {
        int start = 0;
        int end = 0;
        bool operator==(const FillRun&) const = default;
    };

    // --- Adding frames -------------------------------------------------------

    // `expectedOffset`: the rows the last scroll should have moved the
    // content, when known.
    AddResult add(const QImage& image, std::optional<int> expectedOffset);

    // Margin blocks whose content stayed in place (pinned) or that hold no
    // content (blank), judged on the new frame's rows top..<min(height −
    // offset, bottom). Only for offsets of 24 rows or more.
    static std::pair<std::set<int>, std::set<int>> classifyBlocks(const std::vector<std::uint8_t>& oldSignatures,
                                                                  int frameHeight,
                                                                  const std::vector<std::uint8_t>& newSignatures,
                                                                  int offset, int top, int bottom);

    // The output's height so far.
    int height() const;

    // The centre, as a share of the width, of the best band of blocks that
    // stayed still over `rows` of the reference frame, leaving out
    // `excluded`.
    std::optional<double> staticColumnBand(RowRange rows, std::optional<BlockRange> excluded) const;

    // Rows from..<to of `image` as an image of their own.
    static std::optional<QImage> crop(const QImage& image, int from, int to);

    // --- The output ------------------------------------------------------------

    // The stitched image so far; nothing before the first frame, or when a
    // part of it cannot be made (an image with rows missing is never given).
    // The image is read-only and shares the stitcher's memory; writing to it
    // makes it a copy of its own.
    std::optional<QImage> image() const;
    // Readies the memory the next frames' rows will go to, so that adding
    // them does not wait for the system to find fresh pages: for the time
    // between frames.
    void prepare();
    // The rows of a committed strip, read-only.
    QImage stripImage(const Strip& strip) const;
    // At most two runs, left margin first.
    static std::vector<FillRun> fillRuns(const std::set<int>& pinned, const std::set<int>& blank);
    // The most common colour of `rect` (image pixels) of `image`.
    static std::optional<QColor> backgroundColor(const QRectF& rect, const QImage& image);

    // --- The offset search ------------------------------------------------------

    // The largest offset tried over a moving band of `band` rows: the band
    // less its least overlap (a sixth, at least 24 rows); 0 when the band is
    // too short to search.
    static int maxOffset(int band);
    // The offsets tried first around an expected offset, lo…hi (empty when
    // hi < lo), and `halfWidth` on either side of it.
    struct SearchWindow {
        int lo = 0;
        int hi = 0;
        int halfWidth = 0;
        bool operator==(const SearchWindow&) const = default;
    };
    static SearchWindow searchWindow(int expectedOffset, int maxOffset);
    // The distinct edge segments of the given blocks, ascending.
    static std::vector<int> edgeColumns(const std::vector<int>& movingBlocks);
    // How far the content moved between the old and the new frame, over the
    // new frame's moving band top..<bottom.
    static OffsetMatch findOffset(const LumaFrame& old, const LumaFrame& current, int top, int bottom,
                                  const std::vector<int>& movingBlocks, std::optional<int> expectedOffset);
    // A row with enough edges over `edgeColumns` to be matched.
    static bool isFeatureRow(const LumaFrame& frame, int row, const std::vector<int>& edgeColumns);
    // The edge ratio when row `row` of `current` matches row row + offset of
    // `old` (edges over `edgeColumns`, grey levels over `movingBlocks`);
    // nothing when it does not.
    static std::optional<double> rowMatch(const LumaFrame& old, const LumaFrame& current, int row, int offset,
                                          const std::vector<int>& edgeColumns, const std::vector<int>& movingBlocks);

    // --- State -----------------------------------------------------------------

    const std::vector<Strip>& committed() const { return m_committed; }
    const std::optional<LumaFrame>& last() const { return m_last; }
    RowRange pending() const { return m_pending; }
    const std::set<int>& pendingPinnedBlocks() const { return m_pendingPinnedBlocks; }
    const std::set<int>& pendingBlankBlocks() const { return m_pendingBlankBlocks; }
    int stickyTop() const { return m_stickyTop; }
    std::optional<BlockRange> lastInnerScrollBlocks() const { return m_lastInnerScrollBlocks; }
    const QString& lastDiagnostics() const { return m_lastDiagnostics; }
    // The offset accepted for the last appended frame. Scroll events move
    // the content by steps whose size only the content knows; this is where
    // the caller learns it.
    std::optional<int> lastOffset() const { return m_lastOffset; }

private:
    // Copies rows from..<to of `image` below the committed rows and paints
    // over the margins `pinned` and `blank` leave; false when there is no
    // memory for them.
    bool commit(const QImage& image, int from, int to, const std::set<int>& pinned, const std::set<int>& blank);
    // Writes rows from..<to of `image` at `row` of `store` and paints the
    // margins over; `colours` keeps each margin's colour for later strips.
    void place(imaging::RowStore& store, const QImage& image, int from, int to, int row, const std::set<int>& pinned,
               const std::set<int>& blank, std::map<std::pair<int, int>, QColor>& colours) const;

    std::shared_ptr<imaging::RowStore> m_rows;
    int m_committedRows = 0;
    // The colour of each margin run, measured where it was first painted.
    std::map<std::pair<int, int>, QColor> m_colours;
    std::vector<Strip> m_committed;
    std::optional<LumaFrame> m_last;
    RowRange m_pending;
    std::set<int> m_pendingPinnedBlocks;
    std::set<int> m_pendingBlankBlocks;
    int m_stickyTop = 0;
    std::optional<BlockRange> m_lastInnerScrollBlocks;
    QString m_lastDiagnostics;
    std::optional<int> m_lastOffset;
};

} // namespace stillwick
