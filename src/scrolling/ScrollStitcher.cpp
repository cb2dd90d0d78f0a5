// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/ScrollStitcher.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace stillwick {

namespace {

// Joins the frames of a scrolling capture into one tall picture. add() compares each frame with
// the last accepted one, sets aside the bands that stayed still at the top and bottom, and has
// findOffset() tell how far the rest moved. Rows not yet written wait in m_pending, counted in the
// last frame's rows; on a match, those about to slip under the header go to commit() and the
// others carry over to the new frame. After the first frame, the reference and the pending rows
// change only once every check and the commit have succeeded.
constexpr int longStaticBand = 40;
constexpr int changedBandLimit = 80;
constexpr int equalRunAfterChange = 20;
constexpr int pinnableOffset = 24;
constexpr int headerRunLength = 6;

QString sizeText(int width, int height)
{
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

// A static band counted from one edge: `equalAt(i)` tells whether the i-th
// row from that edge is equal in both frames; `available` rows may belong
// to it. A band of changed rows (at most 80) near the edge that is followed
// by at least 20 equal rows counts as static too: a clock or a cursor in a
// toolbar.
template <typename EqualAt> int staticBand(int available, const EqualAt& equalAt)
{
    int leading = 0;
    while (leading < available && equalAt(leading))
        ++leading;
    if (leading >= longStaticBand)
        return leading;
    // With 5 equal rows, 30 changed ones and then 25 equal ones, the band is 60 rows; had only 10
    // equal rows followed, it would stay at 5.
    const int limit = std::min(leading + changedBandLimit, available);
    int start = leading;
    while (start < limit && !equalAt(start))
        ++start;
    // If the changed rows reach the limit without an equal one after them, this run is normally
    // empty and the leading rows alone count.
    int end = start;
    while (end < available && equalAt(end))
        ++end;
    return end - start >= equalRunAfterChange ? end : leading;
}

} // namespace

QString ScrollStitcher::AddResult::description() const
{
    if (const auto* appended = std::get_if<Appended>(&value))
        return QStringLiteral("appended(rows: %1)").arg(appended->rows);
    if (const auto* inner = std::get_if<InnerScroll>(&value))
        return QStringLiteral("innerScroll(rows: %1..<%2)").arg(inner->rows.lower).arg(inner->rows.upper);
    if (isFirst())
        return QStringLiteral("first");
    if (isUnchanged())
        return QStringLiteral("unchanged");
    return QStringLiteral("noMatch");
}

ScrollStitcher::AddResult ScrollStitcher::add(const QImage& image, std::optional<int> expectedOffset)
{
    std::optional<LumaFrame> reduced = LumaFrame::make(image);
    if (!reduced) {
        m_lastDiagnostics = QStringLiteral("unreadable frame ") + sizeText(image.width(), image.height());
        return AddResult::noMatch();
    }
    LumaFrame& frame = *reduced;
    const int width = frame.width;
    const int height = frame.height;
    // The first frame has nothing to be compared with, so all of its rows wait until a later match
    // shows which of them are header.
    if (!m_last) {
        m_last = std::move(frame);
        m_pending = RowRange{0, height};
        m_lastDiagnostics = QStringLiteral("first frame ") + sizeText(width, height);
        return AddResult::first();
    }
    // Rows and blocks are compared by index, which means nothing between frames of different
    // sizes.
    if (width != m_last->width || height != m_last->height) {
        m_lastDiagnostics = QStringLiteral("size changed to ") + sizeText(width, height);
        return AddResult::noMatch();
    }
    const LumaFrame& last = *m_last;

    auto equalRow = [&](int row) { return LumaFrame::rowsEqual(last.signatures, frame.signatures, row).equal; };
    const int top = staticBand(height, [&](int i) { return equalRow(i); });
    if (top >= height) {
        m_lastDiagnostics = QStringLiteral("identical");
        return AddResult::unchanged();
    }
    // Only the rows below the top band are offered, so the two bands can never overlap.
    const int bottomRows = staticBand(height - top, [&](int i) { return equalRow(height - 1 - i); });
    const int bottom = height - bottomRows;

    const std::vector<int> moving = LumaFrame::movingColumns(last.signatures, frame.signatures, top, bottom);
    m_lastDiagnostics = QStringLiteral("static top %1 bottom %2, moving blocks %3/%4")
                            .arg(top)
                            .arg(bottomRows)
                            .arg(moving.size())
                            .arg(LumaFrame::blocks);
    // A change in three blocks or fewer, such as a blinking caret, does not count as scrolling.
    // The old reference stays, so slow changes are still measured against it.
    if (moving.size() < 4)
        return AddResult::unchanged();

    // In a frame of 1000 rows, a moving band of fewer than 250 is reported as a box scrolling
    // inside the page. The reference frame is left alone.
    if (bottom - top < 0.25 * height) {
        m_lastDiagnostics += QStringLiteral(", only rows %1..<%2 moved").arg(top).arg(bottom);
        m_lastInnerScrollBlocks = BlockRange{moving.front(), moving.back()};
        return AddResult::innerScroll(RowRange{top, bottom});
    }

    const OffsetMatch match = findOffset(last, frame, top, bottom, moving, expectedOffset);
    m_lastDiagnostics += QStringLiteral(", best offset ")
        + (match.best ? QString::number(*match.best) : QStringLiteral("none")) + QStringLiteral(" rows matched ")
        + (match.score ? QString::asprintf("%.0f%%", *match.score * 100) : QStringLiteral("none"));
    if (!match.accepted)
        return AddResult::noMatch();

    const int offset = *match.accepted;
    // A row y of the last frame is found at y - offset in the new one. Pending rows that now lie
    // in the bottom band are left out.
    const int reach = std::min(m_pending.upper, bottom);
    if (reach - offset < 0)
        return AddResult::noMatch();
    // With the bottom at 900 and an offset of 120, pending rows up to 900 give 120 new ones. If
    // the bottom band shrank so that the bottom is now 920, the 20 rows it uncovered count too,
    // giving 140.
    const int newRows = bottom - reach + offset;
    if (newRows <= 0)
        return AddResult::unchanged();

    const int headerLimit = 45 * height / 100;
    int stickyTop = m_stickyTop;
    // After a short move, even content may look unchanged near the top, so only a move of at least
    // 24 rows may raise the header. It never shrinks again and is held to 45% of the height.
    if (offset >= pinnableOffset)
        stickyTop = std::min(headerLimit, std::max(stickyTop, top));

    // Where the content starts to scroll below a header that stays.
    const std::vector<int> columns = edgeColumns(moving);
    int firstScrolled = top;
    int run = 0;
    int runStart = top;
    // Keeps row + offset inside the last frame, which rowMatch() reads without a check of its own.
    const int scanEnd = std::min(height - offset, bottom);
    for (int row = top; row < scanEnd; ++row) {
        // Rows with too little structure would match at almost any offset, so they neither extend
        // a run nor break it.
        if (!isFeatureRow(frame, row, columns))
            continue;
        if (!rowMatch(last, frame, row, offset, columns, moving)) {
            run = 0;
            continue;
        }
        if (run == 0)
            runStart = row;
        // Six matching feature rows mark the start of the content; if no such run turns up,
        // firstScrolled stays at the top band's end.
        if (++run == headerRunLength) {
            firstScrolled = runStart;
            break;
        }
    }
    const int headerEnd = std::max(stickyTop, std::min(headerLimit, firstScrolled));

    // With rows 100..<900 pending, a header of 100 rows and an offset of 200, the cut is at 300:
    // rows 100..<300 are committed, and the rest begins at row 100 of the new frame.
    const int cut = std::max(m_pending.lower, std::min(headerEnd + offset, reach));
    // A bottom band that grew over the pending rows leaves no valid range:
    // keep the reference frame rather than lose rows.
    if (cut - offset > bottom) {
        m_lastDiagnostics += QStringLiteral(", pending rows overrun the bottom band");
        return AddResult::noMatch();
    }
    if (cut > m_pending.lower) {
        // The rows now hidden under the header. A strip that cannot be made
        // leaves everything as it was, so that no rows go missing.
        if (!commit(last.image, m_pending.lower, cut, m_pendingPinnedBlocks, m_pendingBlankBlocks)) {
            m_lastDiagnostics += QStringLiteral(", commit failed");
            return AddResult::noMatch();
        }
    }

    std::set<int> pinned;
    std::set<int> blank;
    // After a shorter move, fixed and scrolled blocks are hard to tell apart, so both sets stay
    // empty.
    if (offset >= pinnableOffset) {
        auto [classifiedPinned, classifiedBlank] =
            classifyBlocks(last.signatures, height, frame.signatures, offset, top, bottom);
        for (int block = 0; block < LumaFrame::blocks; ++block) {
            // Blocks that did not change at all count as pinned, even if they are also in the
            // blank set. The search relies on movingColumns() returning its blocks in ascending
            // order.
            if (!std::binary_search(moving.begin(), moving.end(), block))
                pinned.insert(block);
        }
        pinned.insert(classifiedPinned.begin(), classifiedPinned.end());
        blank = std::move(classifiedBlank);
    }

    m_stickyTop = stickyTop;
    // `last` refers to the frame replaced here, so nothing below may read it as the old frame.
    m_last = std::move(frame);
    m_pending = RowRange{cut - offset, bottom};
    m_pendingPinnedBlocks = std::move(pinned);
    m_pendingBlankBlocks = std::move(blank);
    m_lastOffset = offset;
    return AddResult::appended(newRows);
}

std::pair<std::set<int>, std::set<int>> ScrollStitcher::classifyBlocks(const std::vector<std::uint8_t>& oldSignatures,
                                                                       int frameHeight,
                                                                       const std::vector<std::uint8_t>& newSignatures,
                                                                       int offset, int top, int bottom)
{
    std::set<int> pinned;
    std::set<int> blank;
    // Row + offset must stay inside the old frame; a move as large as the band leaves no rows to
    // judge by.
    const int end = std::min(frameHeight - offset, bottom);
    if (end <= top)
        return {pinned, blank};
    const int step = end - top >= 200 ? (end - top) / 200 : 1;

    std::array<int, LumaFrame::blocks> content{};
    std::array<int, LumaFrame::blocks> moved{};
    std::array<std::uint8_t, LumaFrame::blocks> sorted{};
    for (int row = top; row < end; row += step) {
        const std::uint8_t* current = newSignatures.data() + std::size_t(row) * LumaFrame::blocks;
        const std::uint8_t* before = oldSignatures.data() + std::size_t(row + offset) * LumaFrame::blocks;
        std::copy(current, current + LumaFrame::blocks, sorted.begin());
        // The median of the row's 64 blocks stands for its background. Blocks within 8 levels of
        // it are skipped, because plain background would seem to match at any offset.
        std::nth_element(sorted.begin(), sorted.begin() + 32, sorted.end());
        const int median = sorted[32];
        for (int block = 0; block < LumaFrame::blocks; ++block) {
            if (std::abs(int(current[block]) - median) < 8)
                continue;
            ++content[block];
            // The old frame is read `offset` rows further down, so a close grey level means that
            // the block moved along with the page.
            if (std::abs(int(before[block]) - int(current[block])) <= 6)
                ++moved[block];
        }
    }
    for (int block = 0; block < LumaFrame::blocks; ++block) {
        // A block needs at least 10 sampled rows with content to be judged. With 100 such rows, it
        // is pinned when fewer than 30 of them moved along.
        if (content[block] <= 9)
            blank.insert(block);
        else if (moved[block] < 0.3 * content[block])
            pinned.insert(block);
    }
    return {pinned, blank};
}

int ScrollStitcher::height() const
{
    if (!m_last)
        return 0;
    // The last term is the part of the last frame below the pending rows: 300 committed rows,
    // 100..<900 pending and a frame of 1000 give 300 + 800 + 100 = 1200.
    return m_committedRows + m_pending.count() + (m_last->height - m_pending.upper);
}

std::optional<double> ScrollStitcher::staticColumnBand(RowRange rows, std::optional<BlockRange> excluded) const
{
    if (!m_last || rows.isEmpty())
        return std::nullopt;
    const int lower = std::clamp(rows.lower, 0, m_last->height);
    const int upper = std::clamp(rows.upper, 0, m_last->height);
    if (upper <= lower)
        return std::nullopt;

    std::array<bool, LumaFrame::blocks> still{};
    for (int block = 0; block < LumaFrame::blocks; ++block) {
        if (excluded && block >= excluded->lower && block <= excluded->upper)
            continue;
        int smallest = 255;
        int largest = 0;
        for (int row = lower; row < upper; ++row) {
            const int value = m_last->signatureRow(row)[block];
            smallest = std::min(smallest, value);
            largest = std::max(largest, value);
        }
        // A block is still when its grey level varies by at most 2 down these rows of the one
        // frame; no second frame is involved.
        still[block] = largest - smallest <= 2;
    }

    struct Run {
        int start = 0;
        int length = 0;
        bool touchesEdge() const { return start == 0 || start + length == LumaFrame::blocks; }
        int gap(const std::optional<BlockRange>& excluded) const
        {
            if (!excluded)
                return 0;
            if (start + length <= excluded->lower)
                return excluded->lower - (start + length);
            return start - excluded->upper;
        }
    };
    std::optional<Run> best;
    // The criteria apply in strict order: a run away from the frame's sides wins first, then the
    // one nearer to the excluded blocks, then the longer, then the one further left.
    auto better = [&](const Run& a, const Run& b) {
        if (a.touchesEdge() != b.touchesEdge())
            return !a.touchesEdge();
        if (a.gap(excluded) != b.gap(excluded))
            return a.gap(excluded) < b.gap(excluded);
        if (a.length != b.length)
            return a.length > b.length;
        return a.start < b.start;
    };
    // The loop has no step of its own, since the inner loop already moves past the whole run.
    for (int block = 0; block < LumaFrame::blocks;) {
        if (!still[block]) {
            ++block;
            continue;
        }
        Run run{block, 0};
        while (block < LumaFrame::blocks && still[block]) {
            ++run.length;
            ++block;
        }
        if (!best || better(run, *best))
            best = run;
    }
    if (!best)
        return std::nullopt;
    // The middle of the run as a fraction of the width: 4 blocks from block 10 give 12 / 64 =
    // 0.1875.
    return (best->start + best->length / 2.0) / LumaFrame::blocks;
}

std::optional<QImage> ScrollStitcher::crop(const QImage& image, int from, int to)
{
    // QImage::copy() would fill rows outside the image with blank pixels instead of failing, so a
    // bad range has to be refused here.
    if (from == to || from < 0 || to > image.height() || from > to)
        return std::nullopt;
    QImage rows = image.copy(0, from, image.width(), to - from);
    if (rows.isNull())
        return std::nullopt;
    return rows;
}

} // namespace stillwick
