// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/ZeroShape.h"

#include "platform/vision/LineNetwork.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace stillwick::vision {
namespace {

// A zero's hole comes within this share of the glyph's height of its top
// and of its bottom: no more than the loop's stroke, where a "6" or a "9"
// has a whole loop of its own between its hole and one of its ends.
constexpr int kHoleReachDivisor = 4;
// A glyph shorter than this has no room for a loop and its hole.
constexpr int kLeastHeight = 5;
constexpr int kLeastWidth = 3;
// Below this height an "8" can be a box with a bar across, as a zero whose
// dot has grown into its sides: only taller, the crossing of an "8" is
// narrower than its loops, where a zero's bar spans it.
constexpr int kLeastBarredHeight = 10;

struct Hole {
    int top = 0;
    int bottom = 0;
};

// A glyph's holes: the runs of ground (4-connected) that its ink encloses,
// each labelled (2 on) in a copy of the glyph with a row and a column of
// ground all around (-1 ink, 1 ground outside).
struct Holes {
    int width = 0;
    int height = 0;
    std::vector<int> label;
    std::vector<Hole> holes;
};

Holes holesOf(const QImage& grey, const QRect& box, int ground)
{
    // The glyph with a row and a column of ground all around: what ground
    // reaches that border is outside the glyph.
    Holes found{box.width() + 2, box.height() + 2, {}, {}};
    const int width = found.width;
    const int height = found.height;
    std::vector<int>& label = found.label;
    label.assign(std::size_t(width * height), 0); // -1 ink, 0 ground not yet reached
    for (int y = 0; y < box.height(); ++y) {
        const uchar* row = grey.constScanLine(box.top() + y);
        for (int x = 0; x < box.width(); ++x) {
            if (isInk(row[box.left() + x], ground))
                label[std::size_t((y + 1) * width + x + 1)] = -1;
        }
    }
    std::vector<int> stack;
    const auto fill = [&](int start, int mark, Hole* hole) {
        stack.assign(1, start);
        label[std::size_t(start)] = mark;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % width;
            const int y = at / width;
            if (hole) {
                hole->top = std::min(hole->top, y);
                hole->bottom = std::max(hole->bottom, y);
            }
            const int next[] = {x > 0 ? at - 1 : -1, x + 1 < width ? at + 1 : -1, y > 0 ? at - width : -1,
                                y + 1 < height ? at + width : -1};
            for (const int n : next) {
                if (n >= 0 && label[std::size_t(n)] == 0) {
                    label[std::size_t(n)] = mark;
                    stack.push_back(n);
                }
            }
        }
    };
    fill(0, 1, nullptr);
    for (int at = 0; at < width * height; ++at) {
        if (label[std::size_t(at)] != 0)
            continue;
        Hole hole{at / width, at / width};
        fill(at, 2 + int(found.holes.size()), &hole);
        found.holes.push_back(hole);
    }
    return found;
}

} // namespace

bool hasZeroShape(const QImage& grey, const QRect& ink, int ground)
{
    const QRect box = ink & grey.rect();
    if (box.height() < kLeastHeight || box.width() < kLeastWidth || grey.format() != QImage::Format_Grayscale8)
        return false;
    const Holes found = holesOf(grey, box, ground);
    const int width = found.width;
    const int height = found.height;
    const std::vector<int>& label = found.label;
    const std::vector<Hole>& holes = found.holes;
    if (holes.empty())
        return false;
    // Parts of a hole split by a slash or by a dot drawn slanted touch at
    // a corner: they are one hole.
    std::vector<int> partOf(holes.size());
    for (std::size_t k = 0; k < holes.size(); ++k)
        partOf[k] = int(k);
    const auto rootOf = [&](int k) {
        while (partOf[std::size_t(k)] != k)
            k = partOf[std::size_t(k)];
        return k;
    };
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const int here = label[std::size_t(y * width + x)];
            if (here < 2)
                continue;
            for (const int beside :
                 {label[std::size_t((y + 1) * width + x - 1)], label[std::size_t((y + 1) * width + x + 1)]}) {
                if (beside >= 2)
                    partOf[std::size_t(rootOf(beside - 2))] = rootOf(here - 2);
            }
        }
    }
    std::vector<Hole> joined(holes.size(), Hole{height, -1});
    for (std::size_t k = 0; k < holes.size(); ++k) {
        Hole& hole = joined[std::size_t(rootOf(int(k)))];
        hole.top = std::min(hole.top, holes[k].top);
        hole.bottom = std::max(hole.bottom, holes[k].bottom);
    }
    std::erase_if(joined, [](const Hole& hole) { return hole.bottom < 0; });
    // Whether a row of the bordered glyph holds ink at the glyph's left and
    // at its right.
    const auto reachesBothSides = [&](int y) {
        const int* row = label.data() + std::size_t(y * width);
        return row[1] == -1 && row[width - 2] == -1;
    };
    // Whether the loop around a hole is narrower than the glyph somewhere.
    const auto narrowerLoop = [&](const Hole& hole) {
        for (int y = hole.top; y <= hole.bottom; ++y) {
            if (!reachesBothSides(y))
                return true;
        }
        return false;
    };
    // Whether the ink between two holes, one above the other, is a zero's
    // dot or slash rather than the crossing of an "8". With no row between
    // them, they are parted aslant, by a slash: an "8" has the rows of its
    // crossing between its loops, at any size. Rows between them that all
    // reach from the glyph's left to its right are a dot grown into the
    // zero's sides, where the crossing of an "8" is narrower than its
    // loops; below kLeastBarredHeight an "8" can be a box with a bar across
    // as well, and the bar is a zero's only where it stands out wider than
    // the loops above and below it.
    const auto partedByDot = [&](const Hole& above, const Hole& below) {
        for (int y = above.bottom + 1; y < below.top; ++y) {
            if (!reachesBothSides(y))
                return false;
        }
        return above.bottom + 1 == below.top || box.height() >= kLeastBarredHeight
            || (narrowerLoop(above) && narrowerLoop(below));
    };
    // Rows in the bordered glyph: its ink stands in rows 1 to box.height().
    const int reach = box.height() / kHoleReachDivisor;
    int top = height;
    int bottom = 0;
    for (const Hole& hole : joined) {
        top = std::min(top, hole.top);
        bottom = std::max(bottom, hole.bottom);
        for (const Hole& other : joined) {
            if (hole.bottom < other.top && !partedByDot(hole, other))
                return false;
        }
    }
    return top - 1 <= reach && box.height() - bottom <= reach;
}

std::optional<int> waistOf(const QImage& grey, const QRect& ink, int ground)
{
    const QRect box = ink & grey.rect();
    if (box.height() < kLeastHeight || box.width() < kLeastWidth || grey.format() != QImage::Format_Grayscale8)
        return std::nullopt;
    const Holes found = holesOf(grey, box, ground);
    if (found.holes.size() < 2)
        return std::nullopt;
    const auto top = std::min_element(found.holes.begin(), found.holes.end(),
                                      [](const Hole& a, const Hole& b) { return a.top < b.top; });
    const auto bottom = std::max_element(found.holes.begin(), found.holes.end(),
                                         [](const Hole& a, const Hole& b) { return a.bottom < b.bottom; });
    if (top->bottom >= bottom->top)
        return std::nullopt;
    // Rows of the bordered glyph: its ink stands in columns 1 to box.width().
    int waist = box.width();
    for (int y = top->bottom + 1; y < bottom->top; ++y) {
        const int* row = found.label.data() + std::size_t(y * found.width);
        int left = found.width;
        int right = -1;
        for (int x = 0; x < found.width; ++x) {
            if (row[x] == -1) {
                left = std::min(left, x);
                right = x;
            }
        }
        if (right >= left)
            waist = std::min(waist, right - left + 1);
    }
    return waist;
}

} // namespace stillwick::vision
