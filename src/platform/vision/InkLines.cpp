// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/InkLines.h"

#include "platform/vision/LineNetwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace stillwick::vision {
namespace {

// Runs of ink in a line further apart than this many line heights are read
// apart (when lines are found by their ink): the blank between two panes
// costs as much to read as text and gives only stray characters.
constexpr double kInkGap = 3.0;
// Ink narrower than this many pixels that the column layout left out is not
// read on its own (what is left of a letter's edge, a speck of an icon),
// but for a stroke no line holds any part of, as tall as a row of text and
// at least kLeastStrokeRatio times as tall as wide: a brace or a "1" alone
// on its row is two pixels wide in small text.
constexpr int kLeastUncoveredInk = 3;
constexpr int kLeastStrokeRatio = 3;
// A row of text is at least this many pixels tall (the capitals of text
// in 9-pixel cells; lower-case letters are shorter).
constexpr int kLeastRowHeight = 5;
// A row of a line box where two rows of text meet crosses at most this many
// strokes for each one the rows beside it cross (see stackedRows).
constexpr double kMostCrossings = 0.25;
// A solid block (see eraseSolidBlocks) is at least this many rows tall, at
// least a third as wide as tall (the stem of a "1" or an "l" is narrower, a
// terminal's character cell wider: 5 pixels by 13 in a narrow font) and no
// wider than tall (as a character cell: a pane or a page behind text is
// wider), and of one value within this step.
constexpr int kLeastBlockHeight = 8;
constexpr int kBlockStep = 8;
// A line of a stack (see stacksOfShortLines) is at most this many times as
// long as tall: a word of a few glyphs.
constexpr int kLongestStackedLine = 6;

// How far beyond its own ends a line holds the ink of a run (the edges of
// its letters).
int runPad(const QRect& run)
{
    return std::max(2, run.height() / 6);
}

// Whether `line` holds a part of the ink run `run`: it overlaps the run by
// half the smaller height, and reaches it (with runPad).
bool holdsPartOf(const QRect& line, const QRect& run)
{
    const int pad = runPad(run);
    const int overlap = std::min(line.bottom(), run.bottom()) - std::max(line.top(), run.top()) + 1;
    return 2 * overlap >= std::min(line.height(), run.height()) && line.left() - pad <= run.right()
        && line.right() + pad >= run.left();
}

// The parts of the ink run `run` that no line of `found` holds, cut to their
// ink: what one layout passed over that another saw.
std::vector<QRect> uncoveredInk(const QImage& grey, const QRect& run, const std::vector<QRect>& found)
{
    std::vector<std::pair<int, int>> taken;
    const int pad = runPad(run);
    for (const QRect& line : found) {
        if (holdsPartOf(line, run))
            taken.emplace_back(line.left() - pad, line.right() + pad);
    }
    std::sort(taken.begin(), taken.end());
    std::vector<QRect> parts;
    int x = run.left();
    // The height of the ink of a part.
    const auto inkHeight = [&](const QRect& part) {
        const auto rows = inkRowsOf(grey, part, groundOf(grey, part.adjusted(-2, -1, 2, 1) & grey.rect()));
        return rows ? rows->second - rows->first + 1 : 0;
    };
    const auto wideEnough = [&](const QRect& part) {
        if (part.width() >= kLeastUncoveredInk)
            return true;
        if (!taken.empty())
            return false;
        const int height = inkHeight(part);
        return height >= kLeastRowHeight && height >= kLeastStrokeRatio * part.width();
    };
    const auto keep = [&](int left, int right) {
        if (right - left + 1 < (taken.empty() ? 1 : kLeastUncoveredInk))
            return;
        // Rows a line of `found` holds at the top or the bottom of the part
        // are that line's (the tail of a parenthesis above a lone "}"), and
        // the row beside them too: the ink rule looks one row past a box.
        int top = run.top();
        int bottom = run.bottom();
        for (const QRect& line : found) {
            if (line.right() < left || line.left() > right || holdsPartOf(line, run))
                continue;
            if (line.top() <= top && line.bottom() >= top)
                top = line.bottom() + 2;
            if (line.bottom() >= bottom && line.top() <= bottom)
                bottom = line.top() - 2;
        }
        if (bottom - top + 1 < kLeastUncoveredInk)
            return;
        for (const QRect& part : inkRuns(grey, QRect(left, top, right - left + 1, bottom - top + 1))) {
            if (wideEnough(part))
                parts.push_back(part);
        }
    };
    for (const auto& [left, right] : taken) {
        if (left > x)
            keep(x, std::min(left - 1, run.right()));
        x = std::max(x, right + 1);
        if (x > run.right())
            return parts;
    }
    keep(x, run.right());
    return parts;
}

// Lines side by side on one row (overlapping by half the smaller height)
// and less than `joinGap` times the smaller height apart, joined into one:
// the layout takes the gaps of characters aligned down a column (the "." of
// prices, the ":" of times) for a gap between columns, and splits each row
// there; read apart, "632.61" becomes two pieces, "632." and "61".
std::vector<QRect> joinedSideBySide(std::vector<QRect> lines, double joinGap)
{
    const auto joins = [&](const QRect& a, const QRect& b) {
        const int smaller = std::min(a.height(), b.height());
        const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
        const int gap = std::max(a.left(), b.left()) - std::min(a.right(), b.right()) - 1;
        return 2 * overlap >= smaller && gap < joinGap * smaller;
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < lines.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < lines.size() && !joined; ++j) {
                if (joins(lines[i], lines[j])) {
                    lines[i] |= lines[j];
                    lines.erase(lines.begin() + std::ptrdiff_t(j));
                    joined = true;
                }
            }
        }
    }
    return lines;
}

// A rectangle of one value, found row by row.
struct Block {
    int left = 0;
    int right = 0;
    int top = 0;
    int value = 0;
};

// The value the ring of pixels around `block` (rows `top` to `bottom`) takes,
// when the ring is ink against the block: each pixel of the columns beside
// it, and at least half of the row above and of the row below (the
// descender of a letter in the line above may reach down to a cursor). An
// area selected around a cursor may cut through the ring on two sides: only
// what is inside the image counts.
std::optional<int> groundAround(const QImage& grey, const Block& block, int bottom)
{
    std::array<int, 256> counts{};
    struct Side {
        int inside = 0;
        int differing = 0;
    };
    const auto look = [&](int x, int y, Side& side) {
        if (x < 0 || y < 0 || x >= grey.width() || y >= grey.height())
            return;
        const int value = grey.constScanLine(y)[x];
        ++side.inside;
        ++counts[std::size_t(value)];
        if (isInk(value, block.value))
            ++side.differing;
    };
    Side above;
    Side below;
    Side beside;
    for (int x = block.left - 1; x <= block.right + 1; ++x) {
        look(x, block.top - 1, above);
        look(x, bottom + 1, below);
    }
    for (int y = block.top; y <= bottom; ++y) {
        look(block.left - 1, y, beside);
        look(block.right + 1, y, beside);
    }
    const auto mostly = [](const Side& side) { return 2 * side.differing >= side.inside; };
    if (above.inside + below.inside + beside.inside == 0 || beside.differing < beside.inside || !mostly(above)
        || !mostly(below))
        return std::nullopt;
    return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// Whether ink taller than `block` stands beside it, within twice its width
// on either side: a square dot of a ":" or a "." in large bold text stands
// beside taller letters, a cursor beside none. An edge running through all
// the rows looked at (four times the block's height above and below it) is
// no letter.
bool tallerInkBeside(const QImage& grey, const QRect& block, int ground)
{
    const int reach = 2 * block.width();
    const int top = std::max(0, block.top() - 4 * block.height());
    const int bottom = std::min(grey.height() - 1, block.bottom() + 4 * block.height());
    const auto tallInk = [&](int x) {
        if (x < 0 || x >= grey.width())
            return false;
        int run = 0;
        for (int y = top; y <= bottom + 1; ++y) {
            if (y <= bottom && isInk(grey.constScanLine(y)[x], ground)) {
                ++run;
                continue;
            }
            if (run > block.height() && run < bottom - top + 1)
                return true;
            run = 0;
        }
        return false;
    };
    for (int d = 1; d <= reach; ++d) {
        if (tallInk(block.left() - d) || tallInk(block.right() + d))
            return true;
    }
    return false;
}

} // namespace

// The darkest and the lightest value of column `x` from row `top` to row
// `bottom`.
std::pair<int, int> columnRange(const QImage& grey, int x, int top, int bottom)
{
    int darkest = 255;
    int lightest = 0;
    for (int y = top; y <= bottom; ++y) {
        const int value = grey.constScanLine(y)[x];
        darkest = std::min(darkest, value);
        lightest = std::max(lightest, value);
    }
    return {darkest, lightest};
}

// Whether column `x` holds ink between rows `top` and `bottom`.
bool holdsInk(const QImage& grey, int x, int top, int bottom)
{
    const auto [darkest, lightest] = columnRange(grey, x, top, bottom);
    return lightest - darkest > kInkContrast;
}

void dropCharactersOffInk(const QImage& grey, const QRect& rows, LineWord& word)
{
    if (word.characterBoxes.size() != std::size_t(word.text.size()))
        return;
    const QRect inside = rows & grey.rect();
    const auto offInk = [&](const QRect& box) {
        if (box.isEmpty() || inside.isEmpty())
            return false;
        const int right = std::min(box.right(), inside.right());
        for (int x = std::max(box.left(), inside.left()); x <= right; ++x) {
            if (holdsInk(grey, x, inside.top(), inside.bottom()))
                return false;
        }
        return true;
    };
    std::size_t first = 0;
    std::size_t end = word.characterBoxes.size();
    while (first < end && offInk(word.characterBoxes[first]))
        ++first;
    while (end > first && offInk(word.characterBoxes[end - 1]))
        --end;
    if (first == 0 && end == word.characterBoxes.size())
        return;
    word.text = word.text.mid(qsizetype(first), qsizetype(end - first));
    word.characterBoxes = std::vector<QRect>(word.characterBoxes.begin() + std::ptrdiff_t(first),
                                             word.characterBoxes.begin() + std::ptrdiff_t(end));
    word.box = QRect();
    for (const QRect& box : word.characterBoxes)
        word.box |= box;
}

// The parts of a line box that hold ink, split where more than kInkGap line
// heights of blank columns lie between them; each part is cut to its ink.
std::vector<QRect> inkRuns(const QImage& grey, const QRect& line)
{
    // A column holds ink where its pixels differ, the row above and the row
    // below the box included: a line box ends at its ink, and a stroke as
    // tall as the line (the "I" of "Inbox") differs from nothing inside it.
    // A column that does not change there (a window's or a pane's edge)
    // holds none.
    const int top = std::max(line.top() - 1, 0);
    const int bottom = std::min(line.bottom() + 1, grey.height() - 1);
    std::vector<bool> ink(std::size_t(std::max(0, line.width())), false);
    for (int x = line.left(); x <= line.right(); ++x)
        ink[std::size_t(x - line.left())] = holdsInk(grey, x, top, bottom);
    // The gap is measured against the height of the ink, not of the box: a
    // box the layout drew down a pane's edge beside the line is taller than
    // its text, and the blanks it let through read as stray characters.
    const int ground = groundOf(grey, line);
    int inkTop = line.bottom();
    int inkBottom = line.top();
    for (int y = line.top(); y <= line.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = line.left(); x <= line.right(); ++x) {
            if (ink[std::size_t(x - line.left())] && isInk(row[x], ground)) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
                break;
            }
        }
    }
    const int inkHeight = inkBottom >= inkTop ? inkBottom - inkTop + 1 : line.height();
    const int minGap = std::max(8, int(kInkGap * inkHeight));
    std::vector<QRect> runs;
    int start = -1;
    int lastInk = -1;
    for (int x = line.left(); x <= line.right() + 1; ++x) {
        const bool here = x <= line.right() && ink[std::size_t(x - line.left())];
        if (start >= 0 && (x > line.right() || (here && x - lastInk - 1 >= minGap))) {
            runs.emplace_back(start, line.y(), lastInk - start + 1, line.height());
            start = -1;
        }
        if (here) {
            if (start < 0)
                start = x;
            lastInk = x;
        }
    }
    return runs;
}

// The rows of text a line box holds, the box itself where it holds one (but
// where it is more than twice as tall as that row's ink: then the row).
// Two rows of text meet at a row of the box that crosses few strokes (the
// descenders of a few letters, or none) against the rows of text beside it:
// at most kMostCrossings for each stroke the busiest row on its poorer side
// crosses, where each letter crosses a row through its middle. On either
// side of it stands ink at least kLeastRowHeight pixels and a quarter of
// the box's ink tall: the blank between the bars of a "=", or between a
// line and its marks above or below, has no row of text on one side. The
// bars of an "E" stand over rows that cross as many strokes as they. The
// parts are split again, as a box may hold more than two rows.
std::vector<QRect> stackedRows(const QImage& grey, const QRect& line)
{
    const QRect box = line & grey.rect();
    if (box.isEmpty())
        return {line};
    const int ground = groundOf(grey, box);
    // A column that does not change down the box and the row above and
    // below it (the edge of a window or a pane the box took in) is no part
    // of a row of text: where the box ends, the rows of text end at the ink
    // of the other columns. (The stem of an "l" as tall as the box ends
    // there.)
    std::vector<bool> changing(std::size_t(box.width()));
    const int rowAbove = std::max(box.top() - 1, 0);
    const int rowBelow = std::min(box.bottom() + 1, grey.height() - 1);
    for (int x = box.left(); x <= box.right(); ++x)
        changing[std::size_t(x - box.left())] = holdsInk(grey, x, rowAbove, rowBelow);
    // The strokes each row of the box crosses: its runs of ink, but for a
    // run of columns that do not change (an edge crosses every row, the
    // blank between two rows too, which it made as busy as a row of a few
    // letters); and whether the row holds ink in a column that changes.
    std::vector<int> strokes(std::size_t(box.height()), 0);
    std::vector<bool> textInk(std::size_t(box.height()), false);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        bool before = false;
        bool runChanges = false; // the run of ink at x holds a column that changes
        int& count = strokes[std::size_t(y - box.top())];
        for (int x = box.left(); x <= box.right() + 1; ++x) {
            const bool here = x <= box.right() && isInk(row[x], ground);
            const bool changes = here && changing[std::size_t(x - box.left())];
            if (before && !here && runChanges)
                ++count;
            runChanges = here && ((before && runChanges) || changes);
            before = here;
            if (changes)
                textInk[std::size_t(y - box.top())] = true;
        }
    }
    int first = 0;
    while (first < box.height() && strokes[std::size_t(first)] == 0)
        ++first;
    int last = box.height() - 1;
    while (last > first && strokes[std::size_t(last)] == 0)
        --last;
    if (first >= box.height())
        return {line};
    // The first and the last row of text ink from `from` to `to`, or `from`
    // and `to` where there is none.
    const auto textInkRows = [&](int from, int to) {
        int top = from;
        while (top < to && !textInk[std::size_t(top)])
            ++top;
        int bottom = to;
        while (bottom > top && !textInk[std::size_t(bottom)])
            --bottom;
        return textInk[std::size_t(top)] ? std::pair(top, bottom) : std::pair(from, to);
    };
    // Ink at the box's top edge that goes on through the two rows above the
    // box, down to a blank row of the box, is the foot of the row above
    // (its descenders), which the box cut through; ink at the bottom edge
    // that goes on through the two rows below, up to a blank row, the top
    // of the row below. Read with the row beside it, it reads as other
    // characters. A foot is at most half as tall as the row beside it (the
    // faint top edge of a row's own letters, in the row above the box, is
    // no foot: the rest of the box may hold no more than a cursor).
    const auto goesOnPast = [&](int inside, int step) {
        const int far = inside + 2 * step;
        if (far < 0 || far >= grey.height())
            return false;
        const uchar* in = grey.constScanLine(inside);
        const uchar* out = grey.constScanLine(inside + step);
        const uchar* beyond = grey.constScanLine(far);
        for (int x = box.left(); x <= box.right(); ++x) {
            if (changing[std::size_t(x - box.left())] && isInk(in[x], ground) && isInk(out[x], ground)
                && isInk(beyond[x], ground))
                return true;
        }
        return false;
    };
    bool trimmed = false;
    if (first == 0 && goesOnPast(box.top(), -1)) {
        int blank = first;
        while (blank <= last && strokes[std::size_t(blank)] > 0)
            ++blank;
        int next = blank;
        while (next <= last && strokes[std::size_t(next)] == 0)
            ++next;
        if (next <= last && 2 * (blank - first) <= last - next + 1 && last - next + 1 >= kLeastRowHeight) {
            first = next;
            trimmed = true;
        }
    }
    if (last == box.height() - 1 && goesOnPast(box.bottom(), 1)) {
        int blank = last;
        while (blank >= first && strokes[std::size_t(blank)] > 0)
            --blank;
        int next = blank;
        while (next >= first && strokes[std::size_t(next)] == 0)
            --next;
        if (next >= first && 2 * (last - blank) <= next - first + 1 && next - first + 1 >= kLeastRowHeight) {
            last = next;
            trimmed = true;
        }
    }
    const auto [textTop, textBottom] = textInkRows(first, last);
    const QRect inkRows(QPoint(line.left(), box.top() + textTop), QPoint(line.right(), box.top() + textBottom));
    const int inkHeight = last - first + 1;
    // A box more than twice as tall as its one row of text (the rest blank
    // but for an edge, a cursor erased below the row) is that row.
    const bool mostlyBlank = 2 * (textBottom - textTop + 1) < box.height();
    if (inkHeight < 2 * kLeastRowHeight)
        return {trimmed || mostlyBlank ? inkRows : line};
    const int leastSide = std::max(kLeastRowHeight, inkHeight / 4);
    // The busiest row of each side of a row: from the top down and from the
    // bottom up.
    std::vector<int> busiestAbove(strokes.size(), 0);
    std::vector<int> busiestBelow(strokes.size(), 0);
    for (int y = first, most = 0; y <= last; ++y) {
        busiestAbove[std::size_t(y)] = most;
        most = std::max(most, strokes[std::size_t(y)]);
    }
    for (int y = last, most = 0; y >= first; --y) {
        busiestBelow[std::size_t(y)] = most;
        most = std::max(most, strokes[std::size_t(y)]);
    }
    // The last row with ink above each row, and the first below it.
    std::vector<int> inkAbove(strokes.size(), first);
    std::vector<int> inkBelow(strokes.size(), last);
    for (int y = first + 1; y <= last; ++y)
        inkAbove[std::size_t(y)] = strokes[std::size_t(y - 1)] > 0 ? y - 1 : inkAbove[std::size_t(y - 1)];
    for (int y = last - 1; y >= first; --y)
        inkBelow[std::size_t(y)] = strokes[std::size_t(y + 1)] > 0 ? y + 1 : inkBelow[std::size_t(y + 1)];
    // The row that ends the upper row of text: of the rows crossing fewest
    // strokes, the last (the foot of the upper row's descenders).
    int cut = -1;
    double fewest = 0;
    for (int y = first + leastSide - 1; y <= last - leastSide; ++y) {
        const std::size_t at = std::size_t(y);
        const int upper = (strokes[at] > 0 ? y : inkAbove[at]) - first + 1;
        const int lower = last - inkBelow[at] + 1;
        if (upper < leastSide || lower < leastSide)
            continue;
        const int poorer = std::min(busiestAbove[at], busiestBelow[at]);
        const double share = double(strokes[at]) / std::max(1, poorer);
        if (share <= kMostCrossings && (cut < 0 || share <= fewest)) {
            cut = y;
            fewest = share;
        }
    }
    if (cut < 0)
        return {trimmed || mostlyBlank ? inkRows : line};
    // Each part ends at its ink on both sides: the blank the box holds above
    // its first row or below its last (a window's edge it took in runs on
    // past the text) is no part of that row, which would stand taller than
    // the same row found alone and be read twice.
    const int upperEnd = strokes[std::size_t(cut)] > 0 ? cut : inkAbove[std::size_t(cut)];
    const auto [upperTop, upperBottom] = textInkRows(first, upperEnd);
    std::vector<QRect> rows = stackedRows(
        grey, QRect(QPoint(line.left(), box.top() + upperTop), QPoint(line.right(), box.top() + upperBottom)));
    const auto [lowerTop, lowerBottom] = textInkRows(inkBelow[std::size_t(cut)], last);
    const std::vector<QRect> below = stackedRows(
        grey, QRect(QPoint(line.left(), box.top() + lowerTop), QPoint(line.right(), box.top() + lowerBottom)));
    rows.insert(rows.end(), below.begin(), below.end());
    return rows;
}

std::vector<QRect> textRows(const QImage& grey, const std::vector<QRect>& boxes)
{
    std::vector<QRect> rows;
    for (const QRect& box : boxes) {
        const std::vector<QRect> parts = stackedRows(grey, box);
        rows.insert(rows.end(), parts.begin(), parts.end());
    }
    // Rows that overlap across and by half the shorter one's height down are
    // parts of one row when they are of about one height (the taller at most
    // half as tall again), or the shorter lies inside the other, at most
    // twice as tall, across most of its width (the lower part of a row, cut
    // from a box that started in its middle). A narrower row inside a box
    // much taller than it is no part of that box: the layout's box of lines
    // of panes side by side, whose rows do not line up, takes in the rows of
    // a pane that it also gives alone.
    const auto oneRow = [](const QRect& a, const QRect& b) {
        const int across = std::min(a.right(), b.right()) - std::max(a.left(), b.left()) + 1;
        const int down = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
        const int shorter = std::min(a.height(), b.height());
        const int taller = std::max(a.height(), b.height());
        if (across <= 0 || 2 * down < shorter)
            return false;
        return 2 * taller <= 3 * shorter
            || (down == shorter && taller <= 2 * shorter && 4 * across >= 3 * std::max(a.width(), b.width()));
    };
    // A box much taller than a row of about its width whose top or bottom
    // edge it crosses holds part of that row: the layout's box of rows set
    // close together may start in the middle of a row it also gives whole.
    // That part is the row's.
    bool merged = false;
    for (const QRect& row : std::vector<QRect>(rows)) {
        for (QRect& box : rows) {
            const int across = std::min(row.right(), box.right()) - std::max(row.left(), box.left()) + 1;
            if (2 * box.height() <= 3 * row.height() || 4 * across < 3 * box.width())
                continue;
            if (row.top() < box.top() && box.top() <= row.bottom() && row.bottom() < box.bottom()) {
                box.setTop(row.bottom() + 1);
                merged = true;
            } else if (box.top() < row.top() && row.top() <= box.bottom() && box.bottom() < row.bottom()) {
                box.setBottom(row.top() - 1);
                merged = true;
            }
        }
    }
    // From the top down: a row takes in each row below it that it holds in
    // part, and looks again, grown, from the next one on.
    std::sort(rows.begin(), rows.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = i + 1; j < rows.size() && rows[j].top() <= rows[i].bottom();) {
            if (oneRow(rows[i], rows[j])) {
                rows[i] |= rows[j];
                rows.erase(rows.begin() + std::ptrdiff_t(j));
                merged = true;
                j = i + 1;
            } else {
                ++j;
            }
        }
    }
    if (!merged)
        return rows;
    // Two rows made one, or a box cut, may reach into the rows beside it.
    std::vector<QRect> split;
    for (const QRect& row : rows) {
        const std::vector<QRect> parts = stackedRows(grey, row);
        split.insert(split.end(), parts.begin(), parts.end());
    }
    return split;
}

std::vector<QRect> runsOfRows(const QImage& grey, const std::vector<QRect>& boxes)
{
    const std::vector<QRect> rows = textRows(grey, boxes);
    // A run whose ink stays in the half of the row at one edge and goes on
    // past that edge, or lies all beside the row (a run holds the ink of the
    // rows just above and below it), is cut from a glyph or a row beside:
    // the descender of a "g" of the row above, which reaches the tops of
    // this row's letters, or the half of a row of a pane that a box of
    // another pane's rows took in. It is not read where it is no wider than
    // a glyph, or where another row holds its ink whole.
    const auto cutFromBeside = [&](const QRect& run, const QRect& own) {
        const int ground = groundOf(grey, run);
        const auto span = inkRowsOf(grey, run, ground);
        if (!span)
            return true; // its ink is all outside it, on the row above or below
        const int top = span->first;
        const int bottom = span->second;
        const auto inkOnRow = [&](int y) {
            if (y < 0 || y >= grey.height())
                return false;
            const uchar* row = grey.constScanLine(y);
            for (int x = run.left(); x <= run.right(); ++x) {
                if (isInk(row[x], ground))
                    return true;
            }
            return false;
        };
        const bool half = 2 * (bottom - top + 1) <= run.height();
        const bool cut = half
            && ((top == run.top() && inkOnRow(run.top() - 1))
                || (bottom == run.bottom() && inkOnRow(run.bottom() + 1)));
        if (!cut)
            return false;
        if (run.width() <= run.height())
            return true;
        return std::any_of(rows.begin(), rows.end(), [&](const QRect& other) {
            const int across = std::min(run.right(), other.right()) - std::max(run.left(), other.left()) + 1;
            return other != own && 2 * across >= run.width() && other.top() <= top && other.bottom() >= bottom;
        });
    };
    std::vector<QRect> runs;
    for (const QRect& row : rows) {
        for (const QRect& run : inkRuns(grey, row)) {
            if (!cutFromBeside(run, row))
                runs.push_back(withMarksBeside(grey, run));
        }
    }
    return runs;
}

std::vector<LineStack> stacksOfShortLines(const std::vector<QRect>& boxes)
{
    const auto isShort = [](const QRect& box) {
        return !box.isEmpty() && box.width() <= kLongestStackedLine * box.height();
    };
    // Lines one stack holds, joined pair by pair.
    std::vector<std::size_t> root(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        root[i] = i;
    const auto rootOf = [&](std::size_t i) {
        while (root[i] != i)
            i = root[i] = root[root[i]];
        return i;
    };
    // Each short line is paired with those below it, taken from the top
    // down: one of at most half as tall again stands at most three of its
    // heights below, so no more than the rows within that reach are looked
    // at (a screen of short words holds tens of thousands).
    std::vector<std::size_t> byTop;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (isShort(boxes[i]))
            byTop.push_back(i);
    }
    std::sort(byTop.begin(), byTop.end(),
              [&](std::size_t a, std::size_t b) { return boxes[a].top() < boxes[b].top(); });
    for (std::size_t m = 0; m < byTop.size(); ++m) {
        const QRect& a = boxes[byTop[m]];
        for (std::size_t n = m + 1; n < byTop.size(); ++n) {
            const QRect& b = boxes[byTop[n]];
            if (2 * (b.top() - a.top()) > 9 * a.height())
                break;
            const int shorter = std::min(a.height(), b.height());
            const int taller = std::max(a.height(), b.height());
            const int across = std::min(a.right(), b.right()) - std::max(a.left(), b.left()) + 1;
            const int apart = b.top() - a.top();
            if (2 * taller <= 3 * shorter && across > 0 && apart >= shorter && apart <= 3 * taller)
                root[rootOf(byTop[n])] = rootOf(byTop[m]);
        }
    }
    std::vector<std::vector<std::size_t>> groups(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (isShort(boxes[i]))
            groups[rootOf(i)].push_back(i);
    }
    std::vector<LineStack> stacks;
    for (std::vector<std::size_t>& group : groups) {
        if (group.size() < 2)
            continue;
        std::sort(group.begin(), group.end(),
                  [&](std::size_t a, std::size_t b) { return boxes[a].top() < boxes[b].top(); });
        // The pitch: the middle step from one line to the next, top to top
        // and bottom to bottom (a lower-case word's top stands below a
        // capital's, a descender's foot below the baseline).
        std::vector<int> steps;
        for (std::size_t k = 1; k < group.size(); ++k) {
            steps.push_back(boxes[group[k]].top() - boxes[group[k - 1]].top());
            steps.push_back(boxes[group[k]].bottom() - boxes[group[k - 1]].bottom());
        }
        std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
        const int pitch = steps[steps.size() / 2];
        if (pitch <= 0)
            continue;
        const int first = boxes[group.front()].top();
        // A line's top stands within a quarter of the pitch of its place (a
        // lower-case word's top below a capital's).
        const int slack = std::max(2, pitch / 4);
        bool regular = true;
        std::vector<int> places;
        int highest = std::numeric_limits<int>::max();
        int lowest = std::numeric_limits<int>::min();
        for (const std::size_t i : group) {
            const int place = int(std::lround(double(boxes[i].top() - first) / pitch));
            regular = regular && std::abs(boxes[i].top() - first - place * pitch) <= slack
                && (places.empty() || place > places.back());
            places.push_back(place);
            highest = std::min(highest, boxes[i].top() - place * pitch);
            lowest = std::max(lowest, boxes[i].bottom() - place * pitch);
        }
        if (!regular || 2 * (lowest - highest + 1) > 3 * pitch)
            continue;
        LineStack stack;
        for (std::size_t k = 0; k < group.size(); ++k) {
            const QRect& box = boxes[group[k]];
            stack.lines.push_back(group[k]);
            stack.rows.push_back(QRect(QPoint(box.left(), highest + places[k] * pitch),
                                       QPoint(box.right(), lowest + places[k] * pitch)));
        }
        stacks.push_back(std::move(stack));
    }
    return stacks;
}

// Whether `box` holds more specks of ink than any line of text, or changes
// between ink and ground more often. A letter is one to three pieces of
// ink, and a line holds a few letters for each stretch of its width as long
// as it is tall (a few dozen pieces at most, against the 256 allowed). And
// down a column of a line, and along as many pixels of its rows, text
// crosses a few strokes, each twice (ten changes allowed): grain changes
// at nearly every other pixel, more the taller its line. Where the layout
// takes a field of noise (film grain, a dithered picture) for lines of
// text, reading them costs seconds and gives only stray characters. A piece
// is counted where its ink starts: an ink pixel with none to its left or
// above it (a letter open at the top, as "u", counts more than once).
bool isSpeckled(const QImage& grey, const QRect& box)
{
    constexpr long kMostSpecks = 256; // for each square of the line's height along it
    constexpr long kMostChanges = 10; // for each column of the line
    const QRect inside = box & grey.rect();
    if (inside.isEmpty())
        return false;
    const long most = kMostSpecks * (inside.width() / inside.height() + 1);
    const long mostChanges = kMostChanges * inside.width();
    const int ground = groundOf(grey, inside);
    const auto ink = [&](const uchar* row, int x) {
        return row && x >= inside.left() && x <= inside.right() && isInk(row[x], ground);
    };
    long specks = 0;
    long changes = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        const uchar* above = y > inside.top() ? grey.constScanLine(y - 1) : nullptr;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const bool here = ink(row, x);
            if (x > inside.left() && here != ink(row, x - 1))
                ++changes;
            if (above && here != ink(above, x))
                ++changes;
            if (here && !ink(row, x - 1) && !ink(above, x - 1) && !ink(above, x) && !ink(above, x + 1)
                && ++specks > most)
                return true;
        }
    }
    return changes > mostChanges;
}

// The line box with a small mark beside either end taken in: the layout
// takes marks of a few pixels for specks, and the dot of "./bin" or the
// period, colon or semicolon ending a line was not read. A mark starts
// within three quarters of the line's height of its end (past the faint edge
// of the last glyph where the layout's box ends inside it), is no more than
// half the line's height wide and no stroke of it taller (the dots of a
// colon stand further apart), stands within the line's rows (but for the
// tail of a comma), and has as many blank columns beyond it as it may have
// before it: a mark as near the next letters as to the line is theirs (the
// point of "503.82" where the layout split it in two). A monospaced font
// sets a small dot in the middle of its cell, as far from the line as most
// of a cell.
QRect withMarksBeside(const QImage& grey, const QRect& line)
{
    // How far from the line's end a mark may start, and how many blank
    // columns it needs beyond it.
    const int reach = std::max(2, 3 * line.height() / 4);
    // How wide a mark may be, and how tall a stroke of it.
    const int markSize = std::max(2, line.height() / 2);
    // How far the tail of a comma or a semicolon may hang below the line.
    const int descent = line.height() / 3 + 1;
    const int ground = groundOf(grey, line);
    const auto blankOutside = [&](int x) {
        const auto blankAt = [&](int y) {
            return y < 0 || y >= grey.height() || !isInk(grey.constScanLine(y)[x], ground);
        };
        bool ends = false;
        for (int y = line.bottom() + 1; y <= line.bottom() + 1 + descent && !ends; ++y)
            ends = blankAt(y);
        return blankAt(line.top() - 1) && ends;
    };
    const auto inside = [&](int x) { return x >= 0 && x < grey.width(); };
    // The far edge of the mark from column `x` on, beside the line's end at
    // `edge`, or the edge itself where there is none.
    const auto markFrom = [&](int x, int edge, int step) {
        int gap = 0;
        for (; gap < reach && inside(x) && !holdsInk(grey, x, line.top(), line.bottom()); ++gap)
            x += step;
        if (!inside(x) || !holdsInk(grey, x, line.top(), line.bottom()))
            return edge;
        int top = line.bottom();
        int bottom = line.top();
        int tallest = 0; // the tallest stroke
        int width = 0;
        for (; inside(x) && holdsInk(grey, x, line.top(), line.bottom()); x += step, ++width) {
            if (width >= markSize || !blankOutside(x))
                return edge;
            int run = 0;
            for (int y = line.top(); y <= line.bottom(); ++y) {
                run = isInk(grey.constScanLine(y)[x], ground) ? run + 1 : 0;
                tallest = std::max(tallest, run);
                if (run > 0) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        // Ink touching the line's end is part of its last glyph (the arms
        // of a bracket), taken in only when small as a whole.
        if ((gap == 0 ? bottom - top + 1 : tallest) > markSize)
            return edge;
        const int far = x - step;
        for (int blank = 0; blank < reach && inside(x); ++blank, x += step) {
            if (holdsInk(grey, x, line.top(), line.bottom()))
                return edge;
        }
        return far;
    };
    const auto markEnd = [&](int edge, int step) {
        const int mark = markFrom(edge + step, edge, step);
        if (mark != edge)
            return mark;
        // The layout's box may end a column or two inside the last glyph
        // (its faint edge): the mark stands past the glyph.
        int x = edge + step;
        for (int glyph = 0; glyph < reach && inside(x) && holdsInk(grey, x, line.top(), line.bottom()); ++glyph)
            x += step;
        return x == edge + step ? edge : markFrom(x, edge, step);
    };
    return QRect(QPoint(markEnd(line.left(), -1), line.top()), QPoint(markEnd(line.right(), 1), line.bottom()));
}

void eraseSolidBlocks(QImage& grey)
{
    struct Found {
        QRect rect;
        int ground = 0;
    };
    std::vector<Found> found;
    const auto close = [&](const Block& block, int bottom) {
        const int height = bottom - block.top + 1;
        const int width = block.right - block.left + 1;
        if (height < kLeastBlockHeight || 3 * width < height || width > height)
            return;
        const QRect rect(QPoint(block.left, block.top), QPoint(block.right, bottom));
        if (const std::optional<int> ground = groundAround(grey, block, bottom);
            ground && !tallerInkBeside(grey, rect, *ground))
            found.push_back({rect, *ground});
    };
    // The runs of one value of the rows above, at least as wide as the
    // least block, that went on down to the row before.
    std::vector<Block> open;
    std::vector<Block> continued;
    const int leastWidth = (kLeastBlockHeight + 2) / 3;
    for (int y = 0; y <= grey.height(); ++y) {
        continued.clear();
        std::size_t k = 0;
        if (y < grey.height()) {
            const uchar* row = grey.constScanLine(y);
            for (int x = 0; x < grey.width();) {
                const int value = row[x];
                int end = x + 1;
                while (end < grey.width() && std::abs(int(row[end]) - value) <= kBlockStep)
                    ++end;
                if (end - x >= leastWidth) {
                    for (; k < open.size() && open[k].left < x; ++k)
                        close(open[k], y - 1);
                    if (k < open.size() && open[k].left == x && open[k].right == end - 1
                        && std::abs(open[k].value - value) <= kBlockStep) {
                        continued.push_back(open[k++]);
                    } else {
                        continued.push_back({x, end - 1, y, value});
                    }
                }
                x = end;
            }
        }
        for (; k < open.size(); ++k)
            close(open[k], y - 1);
        std::swap(open, continued);
    }
    for (const Found& block : found) {
        for (int y = block.rect.top(); y <= block.rect.bottom(); ++y)
            std::fill_n(grey.scanLine(y) + block.rect.left(), block.rect.width(), uchar(block.ground));
    }
}

std::vector<QRect> linesWithInkFilledIn(const QImage& grey, const std::vector<QRect>& layout,
                                        const std::vector<QRect>& byInk, double joinGap)
{
    // The rows of text the lines found by their ink hold (see textRows: a
    // box may hold two rows set close together, or every row beside a
    // window's edge).
    const std::vector<QRect> inkRows = textRows(grey, byInk);
    // A box of the layout is read row by row (see stackedRows) where the
    // lines found by their ink found each of those rows too: a box of two
    // rows set close together, or one begun in the feet of the row above,
    // is read as neither row. Elsewhere the box is read as the layout gave
    // it: the rows of a box of an interface (a label beside an icon, a
    // heading) are not cut apart on the strokes alone.
    const auto foundByInk = [&](const QRect& part) {
        return std::any_of(inkRows.begin(), inkRows.end(), [&](const QRect& row) {
            const int down = std::min(part.bottom(), row.bottom()) - std::max(part.top(), row.top()) + 1;
            const int across = std::min(part.right(), row.right()) - std::max(part.left(), row.left()) + 1;
            return across > 0 && 2 * down >= std::min(part.height(), row.height())
                && 2 * down >= std::max(part.height(), row.height()) - 1;
        });
    };
    std::vector<QRect> layoutRows;
    for (const QRect& box : layout) {
        const std::vector<QRect> parts = stackedRows(grey, box);
        if (std::all_of(parts.begin(), parts.end(), foundByInk))
            layoutRows.insert(layoutRows.end(), parts.begin(), parts.end());
        else
            layoutRows.push_back(box);
    }
    // The layout's lines cut to their ink across: a line box also takes in
    // an edge beside the text (a window's frame at the selection's side),
    // which the reading would see as a letter.
    std::vector<QRect> found;
    for (const QRect& box : layoutRows) {
        const std::vector<QRect> runs = inkRuns(grey, box);
        found.push_back(runs.empty() ? box
                                     : withMarksBeside(grey,
                                                       QRect(QPoint(runs.front().left(), box.top()),
                                                             QPoint(runs.back().right(), box.bottom()))));
    }
    found = joinedSideBySide(std::move(found), joinGap);
    // A run of ink that the layout read only in part (a table's row, whose
    // narrow column it passed over) is read whole, in place of the layout's
    // lines inside it: a character read on its own, without the line around
    // it, is read worse (a "C" as "Cc", a "0" as "10)"). Where a line of the
    // layout reaches past the run, only the parts it left out are read.
    std::vector<bool> replaced(found.size(), false);
    std::vector<QRect> added;
    for (const QRect& box : inkRows) {
        // A box more than twice as tall as a line of the layout it holds is
        // no line: the edge of a frame or a shape with the text inside it,
        // taken for one line (a clock inside a rounded bar read as "=").
        if (std::any_of(found.begin(), found.end(), [&](const QRect& line) {
                return box.contains(line.center()) && 2 * line.height() < box.height();
            }))
            continue;
        for (const QRect& run : inkRuns(grey, box)) {
            const std::vector<QRect> parts = uncoveredInk(grey, run, found);
            if (parts.empty())
                continue;
            const int pad = runPad(run);
            std::vector<std::size_t> inside;
            bool whole = true;
            for (std::size_t i = 0; i < found.size() && whole; ++i) {
                if (!holdsPartOf(found[i], run))
                    continue;
                if (found[i].left() >= run.left() - pad && found[i].right() <= run.right() + pad)
                    inside.push_back(i);
                else
                    whole = false;
            }
            if (whole) {
                for (const std::size_t i : inside)
                    replaced[i] = true;
                added.push_back(run);
            } else {
                added.insert(added.end(), parts.begin(), parts.end());
            }
        }
    }
    std::vector<QRect> lines;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!replaced[i])
            lines.push_back(found[i]);
    }
    for (const QRect& box : added)
        lines.push_back(withMarksBeside(grey, box));
    return lines;
}
} // namespace stillwick::vision
