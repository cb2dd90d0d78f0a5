// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/GlyphAgreement.h"

#include "platform/vision/ZeroShape.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace stillwick::vision {
namespace {

// A glyph seen this many times at least is worth a vote.
constexpr int kLeastVotes = 3;
// Capitals and small letters are told apart by height where their heights
// differ by this many pixels at least; less, and a pixel of rounding could
// turn one into the other.
constexpr int kLeastCaseDifference = 2;
// A glyph within this many pixels of a height is of that height.
constexpr int kHeightTolerance = 1;
// Against one height alone: a glyph shorter than the capitals by a fifth is
// a small letter, one taller than the small letters by a quarter a capital
// (the x-height of a font is about three quarters of its cap height).
constexpr int kSmallerNumerator = 4;
constexpr int kSmallerDenominator = 5;
// A glyph cut out to be read alone stands on its line's ground with this
// share of the line's height around it (and kLeastCutOutMargin pixels at
// least): room like that of a line read whole.
constexpr int kCutOutMarginDivisor = 2;
constexpr int kLeastCutOutMargin = 3;
// The ground of a line is taken with rows above and below it, this share of
// its height (and kLeastGroundRows at least): a line of one bold glyph can
// hold more ink than ground.
constexpr int kGroundRowsDivisor = 4;
constexpr int kLeastGroundRows = 2;

// A character of a word read: where it stands in which word.
struct Reading {
    LineWord* word = nullptr;
    qsizetype position = 0;
};

// Keeps a word's choices in step with its characters where `count` of them
// from `position` are about to become one: that one was seen as whatever
// any of them was seen as. Choices out of step with the characters are
// dropped.
void joinChoices(LineWord& word, qsizetype position, qsizetype count)
{
    std::vector<CharacterChoices>& choices = word.characterChoices;
    if (choices.size() != std::size_t(word.text.size())) {
        choices.clear();
        return;
    }
    CharacterChoices& joined = choices[std::size_t(position)];
    for (qsizetype k = position + 1; k < position + count; ++k) {
        const CharacterChoices& other = choices[std::size_t(k)];
        for (int n = 0; n < other.count; ++n)
            joined.offer(other.characters[std::size_t(n)], other.probabilities[std::size_t(n)]);
    }
    choices.erase(choices.begin() + position + 1, choices.begin() + position + count);
}

// A run of ink columns of a line.
struct Glyph {
    int left = 0;
    int right = 0;

    int middle() const { return (left + right) / 2; }
};

// The runs of columns of `box` that hold ink, with blank columns between them.
std::vector<Glyph> glyphsOf(const QImage& grey, const QRect& box, int ground)
{
    std::vector<Glyph> glyphs;
    int start = -1;
    for (int x = box.left(); x <= box.right() + 1; ++x) {
        bool ink = false;
        for (int y = box.top(); x <= box.right() && y <= box.bottom() && !ink; ++y)
            ink = isInk(grey.constScanLine(y)[x], ground);
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            glyphs.push_back({start, x - 1});
            start = -1;
        }
    }
    return glyphs;
}

// Pitches under this many pixels cannot be told apart from the recogniser's
// scatter.
constexpr int kLeastPitch = 4;
// Cells narrower than this are not told apart by the recogniser's boxes:
// a box a pixel or two off crosses into its neighbour's cell.
constexpr int kLeastTellingPitch = 8;
// A line's characters are in a grid when every glyph apart from its
// neighbours stands inside one cell, and each character's middle, as the
// recogniser placed it, stands within this share of a pitch of its cell's
// middle. (How much ink the cells' boundaries hold tells no grid from none:
// at small sizes, letters such as "m" fill their cells and run over them.)
constexpr double kMiddleReach = 0.3;
// A character boxed wider than this many cells stands in none of them that
// its box tells: the recogniser boxed it over its neighbours.
constexpr int kMostCells = 2;
// Most characters stand so: the recogniser misplaces a few.
constexpr double kLeastNearShare = 0.8;
// A pitch is told by this many pairs of neighbouring characters at least.
constexpr std::size_t kLeastPairs = 4;
// A grid is shown by this many glyphs apart from their neighbours at least.
constexpr int kLeastApart = 2;

// Text in a fixed pitch of whole pixels (a terminal, a code editor, a
// column of a monospaced font) stands in cells: the n-th cell of a line
// starts `phase` + n × `pitch` pixels from the image's left edge, and every
// character drawn in a cell has the same pixels wherever it stands, even
// where its ink runs into its neighbours' and no blank column parts them.
struct CellGrid {
    int pitch = 0;
    int phase = 0;

    int cellOf(int x) const { return (x - phase) / pitch - (x < phase && (x - phase) % pitch != 0 ? 1 : 0); }
    int leftOf(int cell) const { return phase + cell * pitch; }
    // Whether a character the recogniser placed here stands in a cell:
    // near enough to its middle.
    bool holds(double middle) const
    {
        const int cell = cellOf(int(std::floor(middle)));
        return std::abs(middle - (leftOf(cell) + pitch / 2.0)) <= kMiddleReach * pitch + 0.5;
    }
};

// The middle of a character's box.
double middleOf(const QRect& box)
{
    return box.left() + box.width() / 2.0;
}

// The grid the characters of the line at `box` stand in, if they stand in
// one: a whole-pixel pitch near the usual distance between neighbouring
// characters, and the phase that puts every glyph apart from its
// neighbours inside one cell, with the fewest strokes across the cells'
// boundaries.
std::optional<CellGrid> gridOf(const QImage& grey, const QRect& box, int ground, const std::vector<Glyph>& glyphs,
                               const std::vector<LineWord>& words)
{
    std::vector<double> distances;
    std::vector<double> middles;
    for (const LineWord& word : words) {
        if (word.characterBoxes.size() != std::size_t(word.text.size()))
            continue;
        for (std::size_t k = 0; k < word.characterBoxes.size(); ++k) {
            if (word.characterBoxes[k].isEmpty() || word.text[qsizetype(k)].isSpace())
                continue;
            middles.push_back(middleOf(word.characterBoxes[k]));
            if (k > 0 && !word.characterBoxes[k - 1].isEmpty() && !word.text[qsizetype(k) - 1].isSpace()
                && word.characterBoxes[k - 1] != word.characterBoxes[k])
                distances.push_back(middles.back() - middleOf(word.characterBoxes[k - 1]));
        }
    }
    if (distances.size() < kLeastPairs)
        return std::nullopt;
    std::nth_element(distances.begin(), distances.begin() + std::ptrdiff_t(distances.size() / 2), distances.end());
    const int usual = int(std::lround(distances[distances.size() / 2]));
    if (usual < kLeastPitch)
        return std::nullopt;

    // Each column's ink, and the ink running into it from the column
    // before it: a stroke across the boundary of two cells.
    std::vector<int> columnInk(std::size_t(box.width()), 0);
    std::vector<int> crossingInk(std::size_t(box.width()), 0);
    long totalInk = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        bool before = false;
        for (int x = box.left(); x <= box.right(); ++x) {
            const bool ink = isInk(row[x], ground);
            if (ink) {
                ++columnInk[std::size_t(x - box.left())];
                crossingInk[std::size_t(x - box.left())] += before ? 1 : 0;
                ++totalInk;
            }
            before = ink;
        }
    }
    if (totalInk == 0)
        return std::nullopt;
    // Glyphs apart from their neighbours (no wider than a cell) each stand
    // inside one cell of a grid; the grid's boundaries hold the least ink.
    const auto insideCells = [&](const CellGrid& grid) {
        int apart = 0;
        int inside = 0;
        for (const Glyph& glyph : glyphs) {
            if (glyph.right - glyph.left + 1 > grid.pitch)
                continue;
            ++apart;
            const int left = grid.leftOf(grid.cellOf(glyph.middle()));
            inside += glyph.left >= left && glyph.right < left + grid.pitch ? 1 : 0;
        }
        return std::pair{inside, apart};
    };
    // Of each pitch's grids, the one with the most glyphs inside their cells,
    // then the fewest strokes across its boundaries, then the least ink on
    // them. Where glyphs such as "w" and "m" fill their cells and touch their
    // neighbours, while those apart from them leave a pixel to spare, the
    // cells' first columns hold the wide glyphs' stems: a boundary a pixel
    // before them stands on less ink, but cuts through their strokes. Of the
    // pitches, the one whose grids hold the most glyphs inside their cells
    // with the least ink on a boundary.
    struct Candidate {
        CellGrid grid;
        int inside = 0;
        int apart = 0;
        long crossing = 0;
        double ink = 0;
    };
    const auto moreInside = [](const Candidate& one, const Candidate& other) {
        return long(one.inside) * other.apart - long(other.inside) * one.apart;
    };
    std::optional<Candidate> best;
    double bestPitchInk = 0;
    for (int pitch = std::max(kLeastPitch, usual - 1); pitch <= usual + 1; ++pitch) {
        std::optional<Candidate> ofPitch;
        double leastInk = 0;
        for (int phase = 0; phase < pitch; ++phase) {
            Candidate candidate{{pitch, phase}};
            const CellGrid& grid = candidate.grid;
            long ink = 0;
            int boundaries = 0;
            for (int x = grid.leftOf(grid.cellOf(box.left()) + 1); x <= box.right(); x += pitch) {
                ink += columnInk[std::size_t(x - box.left())];
                candidate.crossing += crossingInk[std::size_t(x - box.left())];
                ++boundaries;
            }
            if (boundaries == 0)
                continue;
            candidate.ink = double(ink) / boundaries;
            std::tie(candidate.inside, candidate.apart) = insideCells(grid);
            const long more = ofPitch ? moreInside(candidate, *ofPitch) : 1;
            if (more > 0 || (more == 0 && candidate.ink < leastInk))
                leastInk = candidate.ink;
            if (more > 0
                || (more == 0
                    && std::pair(candidate.crossing, candidate.ink) < std::pair(ofPitch->crossing, ofPitch->ink)))
                ofPitch = candidate;
        }
        if (!ofPitch)
            continue;
        const long more = best ? moreInside(*ofPitch, *best) : 1;
        if (more > 0 || (more == 0 && leastInk < bestPitchInk)) {
            best = ofPitch;
            bestPitchInk = leastInk;
        }
    }
    if (!best || best->apart < kLeastApart || best->inside < best->apart)
        return std::nullopt;
    const CellGrid grid = best->grid;
    const auto near = [&](double middle) { return grid.holds(middle); };
    if (double(std::count_if(middles.begin(), middles.end(), near)) < kLeastNearShare * double(middles.size()))
        return std::nullopt;
    return grid;
}

// The grid the lines of a picture stand in, where two lines at least
// found one of their own and all found the same: a terminal's cells are
// one grid across its window.
std::optional<CellGrid> pictureGridOf(const std::vector<std::optional<CellGrid>>& grids)
{
    std::optional<CellGrid> found;
    int lines = 0;
    for (const std::optional<CellGrid>& grid : grids) {
        if (!grid)
            continue;
        if (found && (found->pitch != grid->pitch || found->phase != grid->phase))
            return std::nullopt;
        found = grid;
        ++lines;
    }
    if (lines < 2)
        return std::nullopt;
    return found;
}

// Whether every glyph of a line apart from its neighbours (no wider than a
// cell) stands inside one cell of `grid`: a line of one word, or of
// letters that touch, shows too few such glyphs to find its grid alone,
// but can stand in its picture's.
bool insideCellsOf(const CellGrid& grid, const std::vector<Glyph>& glyphs)
{
    return std::all_of(glyphs.begin(), glyphs.end(), [&](const Glyph& glyph) {
        if (glyph.right - glyph.left + 1 > grid.pitch)
            return true;
        const int left = grid.leftOf(grid.cellOf(glyph.middle()));
        return glyph.left >= left && glyph.right < left + grid.pitch;
    });
}

// One glyph read twice as the same character ("11881" for "1881"): two
// neighbouring characters of a word alike, both standing near the middle of
// one cell, are one, boxed where both were.
void dropGlyphsReadTwice(const CellGrid& grid, LineWord& word)
{
    const auto cellOf = [&](const QRect& box) { return grid.cellOf(int(std::floor(middleOf(box)))); };
    for (qsizetype k = 1; k < word.text.size();) {
        const QRect& before = word.characterBoxes[std::size_t(k - 1)];
        const QRect& box = word.characterBoxes[std::size_t(k)];
        const QChar character = word.text[k];
        if (character != word.text[k - 1] || character.isSpace() || character.isSurrogate() || before.isEmpty()
            || box.isEmpty() || before == box || !grid.holds(middleOf(before)) || !grid.holds(middleOf(box))
            || cellOf(before) != cellOf(box)) {
            ++k;
            continue;
        }
        joinChoices(word, k - 1, 2);
        word.characterBoxes[std::size_t(k - 1)] = before.united(box);
        word.characterBoxes.erase(word.characterBoxes.begin() + k);
        word.text.remove(k, 1);
    }
}

// The widest blank between two neighbouring glyphs of `glyphs` (in order,
// left to right) that reaches into the columns from `left` to `right`.
int widestBlank(const std::vector<Glyph>& glyphs, int left, int right)
{
    int widest = 0;
    for (std::size_t k = 1; k < glyphs.size(); ++k) {
        const int from = glyphs[k - 1].right + 1;
        const int to = glyphs[k].left - 1;
        if (from <= right && to >= left)
            widest = std::max(widest, to - from + 1);
    }
    return widest;
}

// A space between two words of a line in a grid is a cell without ink. Where
// the last character of one word and the first of the next stand in
// neighbouring cells, and the blank between their ink is narrower than
// three quarters of a cell (glyphs that reach over their cells' edges
// narrow the blank of a space to less than a whole cell), no cell is left
// for a space: the two are one word ("/etc/ fstab" for "/etc/fstab", the
// blank a glyph leaves at its cell's edge taken for a space). Only words
// whose characters stand one a cell count. A line in no grid (a
// proportional font) is left as read: no cell tells there how wide a space
// is, and the recogniser tells it from the gaps between letters.
void joinWordsSplitInsideCells(const CellGrid& grid, const std::vector<Glyph>& glyphs, std::vector<LineWord>& words)
{
    const auto spelled = [](const LineWord& word) {
        return !word.text.isEmpty() && word.characterBoxes.size() == std::size_t(word.text.size());
    };
    const auto cellHolding = [&](const QRect& box) -> std::optional<int> {
        if (box.isEmpty() || !grid.holds(middleOf(box)))
            return std::nullopt;
        return grid.cellOf(int(std::floor(middleOf(box))));
    };
    // Each character of the word in the cell after the one before, its
    // characters as far apart on average as the grid's pitch (within a
    // pixel): a reading of as many characters as the word's cells, which the
    // grid fits. One with a character left out or read twice does not, nor
    // a grid whose pitch, told from a few characters' boxes, is not the
    // font's.
    const auto cellByCell = [&](const LineWord& word) {
        const std::vector<QRect>& boxes = word.characterBoxes;
        const std::optional<int> first = cellHolding(boxes.front());
        for (std::size_t k = 0; first && k < boxes.size(); ++k) {
            if (cellHolding(boxes[k]) != *first + int(k))
                return false;
        }
        const double step =
            boxes.size() > 1 ? (middleOf(boxes.back()) - middleOf(boxes.front())) / double(boxes.size() - 1) : 0;
        return first.has_value() && (boxes.size() < 2 || std::abs(step - grid.pitch) <= 1.0);
    };
    std::stable_sort(words.begin(), words.end(),
                     [](const LineWord& a, const LineWord& b) { return a.box.left() < b.box.left(); });
    for (std::size_t k = 1; k < words.size();) {
        LineWord& before = words[k - 1];
        LineWord& after = words[k];
        const bool fit = spelled(before) && spelled(after) && cellByCell(before) && cellByCell(after)
            && before.text.size() + after.text.size() > 2;
        const std::optional<int> last = fit ? cellHolding(before.characterBoxes.back()) : std::nullopt;
        const std::optional<int> first = fit ? cellHolding(after.characterBoxes.front()) : std::nullopt;
        if (!last || !first || *first != *last + 1 || before.text.back().isSpace() || after.text.front().isSpace()
            || 4
                    * widestBlank(glyphs, int(std::floor(middleOf(before.characterBoxes.back()))),
                                  int(std::floor(middleOf(after.characterBoxes.front()))))
                >= 3 * grid.pitch) {
            ++k;
            continue;
        }
        appendWord(before, after);
        words.erase(words.begin() + std::ptrdiff_t(k));
    }
}

// A period drawn small on a monospaced line (a dot two pixels wide and one
// high) is read as a hyphen, an underscore or a tilde ("-/bin" for
// "./bin"). Those stand at the middle of the small letters or below the
// line, and an underscore fills its cell: a mark read as one of them whose
// ink stands on the line's baseline (where the bottoms of most glyphs of the
// line are), no wider than half a cell and no taller than a third of the
// line, is a period.
void periodsReadAsDashes(const QImage& grey, const QRect& box, int ground, const CellGrid& grid,
                         const std::vector<Glyph>& glyphs, std::vector<LineWord>& words)
{
    const auto isDash = [](QChar c) { return c == u'-' || c == u'_' || c == u'~'; };
    const bool anyDash = std::any_of(words.begin(), words.end(), [&](const LineWord& word) {
        return std::any_of(word.text.begin(), word.text.end(), isDash);
    });
    if (!anyDash)
        return;
    std::map<int, int> bottoms;
    std::vector<std::optional<std::pair<int, int>>> rows;
    for (const Glyph& glyph : glyphs) {
        rows.push_back(
            inkRowsOf(grey, QRect(QPoint(glyph.left, box.top()), QPoint(glyph.right, box.bottom())), ground));
        if (rows.back())
            ++bottoms[rows.back()->second];
    }
    if (bottoms.empty())
        return;
    const int baseline = std::max_element(bottoms.begin(), bottoms.end(), [](const auto& a, const auto& b) {
                             return a.second < b.second;
                         })->first;
    for (LineWord& word : words) {
        if (word.characterBoxes.size() != std::size_t(word.text.size()))
            continue;
        for (qsizetype k = 0; k < word.text.size(); ++k) {
            const QRect& characterBox = word.characterBoxes[std::size_t(k)];
            if (!isDash(word.text[k]) || characterBox.isEmpty())
                continue;
            // The one glyph under the character.
            std::optional<std::size_t> under;
            int count = 0;
            for (std::size_t g = 0; g < glyphs.size(); ++g) {
                if (glyphs[g].middle() >= characterBox.left() && glyphs[g].middle() <= characterBox.right()) {
                    under = g;
                    ++count;
                }
            }
            if (count != 1 || !rows[*under])
                continue;
            const Glyph& glyph = glyphs[*under];
            const auto [top, bottom] = *rows[*under];
            if (2 * (glyph.right - glyph.left + 1) <= grid.pitch && std::abs(bottom - baseline) <= kHeightTolerance
                && 3 * (bottom - top + 1) <= box.height())
                word.text[k] = u'.';
        }
    }
}

// The rows of `box` in which the glyph has ink: its top and bottom row, or
// none.
std::optional<std::pair<int, int>> inkRows(const QImage& grey, const QRect& box, const Glyph& glyph, int ground)
{
    return inkRowsOf(grey, QRect(QPoint(glyph.left, box.top()), QPoint(glyph.right, box.bottom())), ground);
}

// The columns of `cell` (inside `box`) that hold ink, or none.
std::optional<Glyph> inkColumns(const QImage& grey, const QRect& box, const Glyph& cell, int ground)
{
    int left = -1;
    int right = -1;
    for (int x = std::max(cell.left, box.left()); x <= std::min(cell.right, box.right()); ++x) {
        for (int y = box.top(); y <= box.bottom(); ++y) {
            if (isInk(grey.constScanLine(y)[x], ground)) {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
        }
    }
    if (left < 0)
        return std::nullopt;
    return Glyph{left, right};
}

// Whether a word's ink, in a grid, fills as many cells as it has
// characters, each of them holding ink: then the n-th character is the
// n-th cell's, wherever the recogniser boxed it (it boxes a character after
// a mark over three cells at times, or two in one cell).
bool fillsOneCellEach(const QImage& grey, const QRect& box, int ground, const CellGrid& grid,
                      const std::vector<const Glyph*>& inWord, const QString& text)
{
    if (inWord.empty() || std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace() || c.isSurrogate(); }))
        return false;
    const int first = grid.cellOf(inWord.front()->left);
    const int last = grid.cellOf(inWord.back()->right);
    if (last - first + 1 != text.size())
        return false;
    for (int cell = first; cell <= last; ++cell) {
        if (!inkColumns(grey, box, Glyph{grid.leftOf(cell), grid.leftOf(cell) + grid.pitch - 1}, ground))
            return false;
    }
    return true;
}

// The glyph's pixels, cut to its ink, as a key: the same glyph drawn
// elsewhere gives the same key.
QByteArray glyphKey(const QImage& grey, const Glyph& glyph, int top, int bottom)
{
    const int width = glyph.right - glyph.left + 1;
    QByteArray key;
    key.reserve(8 + width * (bottom - top + 1));
    const int size[] = {width, bottom - top + 1};
    key.append(reinterpret_cast<const char*>(size), sizeof(size));
    for (int y = top; y <= bottom; ++y)
        key.append(reinterpret_cast<const char*>(grey.constScanLine(y)) + glyph.left, width);
    return key;
}

// Letters whose capital is their small letter drawn larger: alone, without
// letters of known height beside them, the recogniser cannot tell which it
// sees, and reads a lone "C" as "Cc", "c" or "C".
bool isCaseAlike(QChar c)
{
    return QStringLiteral("cosvwxzCOSVWXZ").contains(c);
}

// How tall capitals and small letters are in the image, from the letters
// read that have one height only: capitals and digits without a part below
// the line, small letters without a part above or below it (each the median
// of their glyphs' heights; 0 where none was read).
class LetterHeights {
public:
    void add(QChar read, int height)
    {
        if ((read.isUpper() && !isCaseAlike(read) && !QStringLiteral("JQ").contains(read))
            || (read.isDigit() && read.unicode() < 128))
            m_capitals.push_back(height);
        else if (QStringLiteral("aemnru").contains(read))
            m_small.push_back(height);
    }

    // Which of the two a glyph of this height is: its capital, its small
    // letter, or either (nullopt) when the heights read do not tell.
    std::optional<bool> isCapital(int height)
    {
        const int capital = median(m_capitals);
        const int small = median(m_small);
        if (capital > 0 && small > 0 && capital - small >= kLeastCaseDifference) {
            if (std::abs(height - capital) < std::abs(height - small))
                return true;
            if (std::abs(height - capital) > std::abs(height - small))
                return false;
            return std::nullopt;
        }
        if (capital > 0) {
            if (std::abs(height - capital) <= kHeightTolerance)
                return true;
            if (height * kSmallerDenominator <= capital * kSmallerNumerator)
                return false;
        }
        if (small > 0) {
            if (std::abs(height - small) <= kHeightTolerance)
                return false;
            if (height * kSmallerNumerator >= small * kSmallerDenominator)
                return true;
        }
        return std::nullopt;
    }

    // The capitals' and digits' height, or 0 where none was read.
    int capitalHeight() { return median(m_capitals); }

private:
    static int median(std::vector<int>& heights)
    {
        if (heights.empty())
            return 0;
        std::nth_element(heights.begin(), heights.begin() + qsizetype(heights.size() / 2), heights.end());
        return heights[heights.size() / 2];
    }

    std::vector<int> m_capitals;
    std::vector<int> m_small;
};

// A word that is one glyph alone, a letter that looks alike in both cases.
struct LoneLetter {
    LineWord* word = nullptr;
    int height = 0;
    QByteArray key;
};

// Where a glyph stands: its ink, its line, and the line's ground.
struct GlyphPlace {
    QRect ink;
    QRect line;
    int ground = 0;
};

// One glyph read as several characters: the word, the characters it was
// read as (`count` from `position`; the whole word where it is one glyph
// alone), the glyph's key, and where it stands.
struct OverRead {
    LineWord* word = nullptr;
    qsizetype position = 0;
    qsizetype count = 0;
    QByteArray key;
    GlyphPlace place;

    bool wholeWord() const { return position == 0 && count == word->text.size(); }
};

// The characters of an over-read glyph read in place of one character: the
// character, boxed where they were.
void becomeOne(const OverRead& over, QChar character)
{
    LineWord& word = *over.word;
    const auto first = word.characterBoxes.begin() + over.position;
    QRect box;
    for (auto it = first; it != first + over.count; ++it)
        box |= *it;
    joinChoices(word, over.position, over.count);
    word.text.replace(over.position, over.count, character);
    *first = box.isEmpty() && over.wholeWord() ? word.box : box;
    word.characterBoxes.erase(first + 1, first + over.count);
}

// Two characters side by side whose boxes overlap by half the narrower one
// at least: read off the same ink twice ("Q@" for a dotted "0", "5S" for a
// "5"), where letters that merely touch stand each in a box of its own.
bool overlapByHalf(const QRect& a, const QRect& b)
{
    const int overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left()) + 1;
    return !a.isEmpty() && !b.isEmpty() && 2 * overlap >= std::min(a.width(), b.width());
}

GlyphAlone cutOut(const QImage& grey, const GlyphPlace& place)
{
    return glyphAlone(grey, place.ink, place.line, place.ground);
}

// The readings of one glyph, and where it was first seen.
struct GlyphReadings {
    std::vector<Reading> readings;
    GlyphPlace place;
    // Whether it was seen on a line of whole-pixel cells, where each
    // character is drawn as one glyph (elsewhere, text placed at fractions
    // of a pixel draws one character as glyphs a little different).
    bool inCells = false;
};

// The one character every reading of a glyph says, if they agree.
std::optional<QChar> agreedReading(const GlyphReadings& glyph)
{
    const std::vector<Reading>& readings = glyph.readings;
    if (readings.empty())
        return std::nullopt;
    const QChar character = readings.front().word->text[readings.front().position];
    if (!std::all_of(readings.begin(), readings.end(),
                     [&](const Reading& reading) { return reading.word->text[reading.position] == character; }))
        return std::nullopt;
    return character;
}

// Of the characters `votes` holds, the one likeliest over every reading of
// one glyph: the one whose probabilities, as the recogniser saw them at
// each reading, add up to the most (the number of readings expected to say
// it). Nothing where no reading tells its probabilities, or two characters
// are alike likely.
std::optional<QChar> likeliestOf(const std::vector<Reading>& readings, const std::map<char16_t, int>& votes)
{
    if (votes.size() == 1)
        return QChar(votes.begin()->first);
    std::vector<std::pair<char16_t, double>> scores;
    for (const auto& vote : votes)
        scores.emplace_back(vote.first, 0.0);
    bool told = false;
    for (const Reading& reading : readings) {
        const LineWord& word = *reading.word;
        if (word.characterChoices.size() != std::size_t(word.text.size()))
            continue;
        const CharacterChoices& choices = word.characterChoices[std::size_t(reading.position)];
        for (auto& [character, score] : scores) {
            if (const std::optional<float> probability = choices.probabilityOf(QChar(character))) {
                score += *probability;
                told = true;
            }
        }
    }
    if (!told)
        return std::nullopt;
    std::sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (scores[0].second == scores[1].second)
        return std::nullopt;
    return QChar(scores[0].first);
}

// One letter read in both its cases off one glyph ("delta" and "Lima"),
// the two readings no more than that: a capital stands at a word's start or
// among capitals, so a reading right after a small letter of its word says
// the glyph is small. Only a small letter whose shape tells its case counts
// (not one alike in both, nor the same letter, which may be this glyph
// misread too). Capitals read around a reading tell nothing: a font's small
// letters read as capitals come several in a row ("STV" for "srv").
std::optional<QChar> caseByPlace(const std::vector<Reading>& readings, const std::map<char16_t, int>& votes)
{
    if (votes.size() != 2)
        return std::nullopt;
    const QChar small = QChar(votes.begin()->first).toLower();
    if (!small.isLetter() || QChar(std::next(votes.begin())->first).toLower() != small)
        return std::nullopt;
    const bool smallTold = std::any_of(readings.begin(), readings.end(), [&](const Reading& reading) {
        const QChar before = reading.position > 0 ? reading.word->text[reading.position - 1] : QChar();
        return before.isLower() && !isCaseAlike(before) && before != small;
    });
    if (!smallTold)
        return std::nullopt;
    return small;
}

// A glyph's ink, row by row, as its line's ground tells it: which pixels
// are ink, which pixels of ground its ink encloses (its holes), and which
// pixels are bare ground, untouched by its ink (its edges cover pixels in
// part, and a part too small to count as ink is no bare ground).
struct GlyphInk {
    int width = 0;
    int height = 0;
    int amount = 0;
    std::vector<bool> ink;
    std::vector<bool> bare;
    std::vector<bool> hole;

    bool inside(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
    bool inkAt(int x, int y) const { return inside(x, y) && ink[std::size_t(y * width + x)]; }
    bool bareAt(int x, int y) const { return !inside(x, y) || bare[std::size_t(y * width + x)]; }
    bool holeAt(int x, int y) const { return inside(x, y) && hole[std::size_t(y * width + x)]; }
};

// A pixel is bare ground within this share of the distance from the
// ground of its glyph's farthest pixel (8 for an eighth): no more than the
// ground's own noise and rounding.
constexpr int kBareDivisor = 8;

GlyphInk inkOf(const QImage& grey, const GlyphPlace& place)
{
    const QRect box = place.ink & grey.rect();
    const int width = box.width();
    const int height = box.height();
    const std::size_t size = std::size_t(width * height);
    GlyphInk glyph{width, height, 0, std::vector<bool>(size), std::vector<bool>(size), std::vector<bool>(size, true)};
    int farthest = 0;
    for (int y = 0; y < height; ++y) {
        const uchar* row = grey.constScanLine(box.top() + y);
        for (int x = 0; x < width; ++x)
            farthest = std::max(farthest, std::abs(row[box.left() + x] - place.ground));
    }
    std::vector<int> outside;
    for (int y = 0; y < height; ++y) {
        const uchar* row = grey.constScanLine(box.top() + y);
        for (int x = 0; x < width; ++x) {
            const int value = row[box.left() + x];
            const std::size_t at = std::size_t(y * width + x);
            if (isInk(value, place.ground)) {
                glyph.ink[at] = true;
                glyph.hole[at] = false;
                ++glyph.amount;
            } else if (x == 0 || y == 0 || x + 1 == width || y + 1 == height) {
                glyph.hole[at] = false;
                outside.push_back(int(at));
            }
            glyph.bare[at] = kBareDivisor * std::abs(value - place.ground) < farthest;
        }
    }
    // Ground that reaches the box's edge is outside the glyph.
    while (!outside.empty()) {
        const int at = outside.back();
        outside.pop_back();
        const int x = at % width;
        const int y = at / width;
        for (const auto& [nx, ny] :
             {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}}) {
            if (glyph.holeAt(nx, ny)) {
                glyph.hole[std::size_t(ny * width + nx)] = false;
                outside.push_back(ny * width + nx);
            }
        }
    }
    return glyph;
}

// Glyphs of one font differ in width by this many pixels at most.
constexpr int kWidthTolerance = 1;
// A glyph with this share more ink than another (3 for a third) is drawn
// bolder than it: the same character in another weight can differ in shape.
constexpr int kBolderDivisor = 3;

// Whether two glyphs are plainly different characters of one font and
// weight: of one height and width, with about as much ink, and however
// they are set side by side, neither's ink held by the other's, or one's
// ink on bare ground inside a hole of the other (the slash of a zero that
// is an "8" besides, drawn faint at small sizes). The same character drawn
// in another colour covers the same pixels, in the same shares: only how
// many of its edges' pixels count as ink differs, and one of its two
// drawings holds the other; with a neighbour's ink run into it, it has
// more on its outside.
bool plainlyDifferent(const GlyphInk& a, const GlyphInk& b)
{
    if (a.height != b.height || std::abs(a.width - b.width) > kWidthTolerance || a.amount == 0 || b.amount == 0)
        return false;
    const int lighter = std::min(a.amount, b.amount);
    if (std::max(a.amount, b.amount) - lighter > lighter / kBolderDivisor)
        return false;
    // Whether `outer` holds the ink of `inner` set `shift` pixels to its
    // right, and whether `ink` has ink on the bare ground of a hole of
    // `other`, set so.
    const auto holds = [](const GlyphInk& outer, const GlyphInk& inner, int shift) {
        for (int y = 0; y < inner.height; ++y) {
            for (int x = 0; x < inner.width; ++x) {
                if (inner.inkAt(x, y) && !outer.inkAt(x + shift, y))
                    return false;
            }
        }
        return true;
    };
    const auto inkInHole = [](const GlyphInk& ink, const GlyphInk& other, int shift) {
        for (int y = 0; y < other.height; ++y) {
            for (int x = 0; x < other.width; ++x) {
                if (other.holeAt(x, y) && other.bareAt(x, y) && ink.inkAt(x + shift, y))
                    return true;
            }
        }
        return false;
    };
    for (int shift = -kWidthTolerance; shift <= kWidthTolerance; ++shift) {
        if ((holds(a, b, shift) || holds(b, a, -shift)) && !inkInHole(a, b, shift) && !inkInHole(b, a, -shift))
            return false;
    }
    return true;
}

// Round glyphs a zero with a dot or a slash is read as besides digits.
bool isRoundLookAlike(QChar c)
{
    return QStringLiteral("@\u00A9\u00AEOQo").contains(c);
}

bool isLatinDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A glyph seen in cells, read only as digits (and round look-alikes of a
// zero): its readings as they were before any of them was settled, and
// its ink.
struct DigitGlyph {
    const GlyphReadings* glyph = nullptr;
    GlyphInk ink;
    std::map<char16_t, int> votes;
    // The share of its readings that say "0".
    double zeros = 0;
    // What more than half of its readings say, if anything.
    QChar most;
    std::optional<int> waist;

    void become(QChar character) const
    {
        for (const Reading& reading : glyph->readings)
            reading.word->text[reading.position] = character;
    }
};

std::vector<DigitGlyph> digitGlyphs(const QImage& grey, const QHash<QByteArray, GlyphReadings>& byGlyph)
{
    std::vector<DigitGlyph> digits;
    for (const GlyphReadings& glyph : byGlyph) {
        if (!glyph.inCells)
            continue;
        DigitGlyph digit{&glyph, {}, {}, 0, QChar(), std::nullopt};
        for (const Reading& reading : glyph.readings)
            ++digit.votes[reading.word->text[reading.position].unicode()];
        if (!std::all_of(digit.votes.begin(), digit.votes.end(), [](const auto& vote) {
                return isLatinDigit(QChar(vote.first)) || isRoundLookAlike(QChar(vote.first));
            }))
            continue;
        const int count = int(glyph.readings.size());
        const auto zeros = digit.votes.find(u'0');
        digit.zeros = zeros == digit.votes.end() ? 0 : double(zeros->second) / count;
        for (const auto& [character, votes] : digit.votes) {
            if (2 * votes > count)
                digit.most = QChar(character);
        }
        digit.ink = inkOf(grey, glyph.place);
        digit.waist = waistOf(grey, glyph.place.ink, glyph.place.ground);
        digits.push_back(std::move(digit));
    }
    return digits;
}

// A glyph read as "0" here and as another digit there ("2022" read
// "2822", its slash or dot taken for the waist of an "8"), where another
// glyph of the picture, of the same size and weight and plainly another
// shape, is read mostly as one of the two and less often than this one as
// the other: on a screen each character is drawn as one glyph, so this
// glyph is the other of the two, whatever most of its readings say.
void settleDigitsTornWithZero(const std::vector<DigitGlyph>& digits)
{
    for (const DigitGlyph& glyph : digits) {
        std::set<char16_t> others;
        for (const auto& vote : glyph.votes) {
            if (vote.first != u'0' && isLatinDigit(QChar(vote.first)))
                others.insert(vote.first);
        }
        if (glyph.zeros == 0 || others.empty())
            continue;
        std::set<char16_t> elsewhere;
        bool zeroElsewhere = false;
        for (const DigitGlyph& other : digits) {
            if (&other == &glyph || other.most.isNull() || !plainlyDifferent(glyph.ink, other.ink))
                continue;
            if (other.most == u'0' && other.zeros > glyph.zeros)
                zeroElsewhere = true;
            else if (others.contains(other.most.unicode()) && other.zeros < glyph.zeros)
                elsewhere.insert(other.most.unicode());
        }
        if (zeroElsewhere && elsewhere.empty() && others.size() == 1)
            glyph.become(QChar(*others.begin()));
        else if (!zeroElsewhere && elsewhere == others)
            glyph.become(u'0');
    }
}

// Two glyphs plainly different, both read as "8" and never as "0", where
// no glyph is read mostly as "0": one of them is a zero whose dot or slash
// was taken for the crossing of an "8". An "8" pinches to a waist between
// its loops; a zero keeps both its sides, its dot or slash spanning it: the
// one whose loops are parted by ink across its whole width, where every
// other such glyph pinches, is the zero.
void settleZerosReadAsEights(const std::vector<DigitGlyph>& digits)
{
    for (const DigitGlyph& glyph : digits) {
        if (glyph.most != u'8' || glyph.zeros > 0 || !glyph.waist || *glyph.waist < glyph.ink.width)
            continue;
        bool eightElsewhere = false;
        bool widest = true;
        for (const DigitGlyph& other : digits) {
            if (&other == &glyph || other.most.isNull() || !plainlyDifferent(glyph.ink, other.ink))
                continue;
            if (other.most == u'0') {
                widest = false;
            } else if (other.most == u'8') {
                eightElsewhere = true;
                widest = widest && other.waist && *other.waist < *glyph.waist;
            }
        }
        if (eightElsewhere && widest)
            glyph.become(u'0');
    }
}

// A glyph shaped as a zero read as a small letter whose one hole stands in
// its upper or lower part ("e", "a"): no such letter has a zero's shape, so
// the glyph is a zero wherever it was read so, where it is no shorter than
// the digits (at the smallest sizes a small letter is only a pixel shorter,
// and its bowl can fill it).
void settleZerosReadAsSmallLetters(const QImage& grey, const QHash<QByteArray, GlyphReadings>& byGlyph,
                                   LetterHeights& heights)
{
    const auto lookAlike = [](QChar c) { return c == u'e' || c == u'a'; };
    for (const GlyphReadings& glyph : byGlyph) {
        const std::vector<Reading>& readings = glyph.readings;
        if (std::none_of(readings.begin(), readings.end(),
                         [&](const Reading& reading) { return lookAlike(reading.word->text[reading.position]); })
            || glyph.place.ink.height() < heights.capitalHeight()
            || !heights.isCapital(glyph.place.ink.height()).value_or(false)
            || !hasZeroShape(grey, glyph.place.ink, glyph.place.ground))
            continue;
        for (const Reading& reading : readings) {
            if (lookAlike(reading.word->text[reading.position]))
                reading.word->text[reading.position] = u'0';
        }
    }
}

// Letters whose small form stands between the baseline and the height of
// the small letters, with no part above or below them.
bool isXHeightLetter(QChar c)
{
    return QStringLiteral("acemnorsuvwxz").contains(c);
}

// Whether a glyph's height says it is not `read`: a small letter as tall as
// the capitals and digits, or a digit or a capital as short as the small
// letters ("e" for a zero, "s" for a "3").
bool heightDenies(LetterHeights& heights, QChar read, int height)
{
    const std::optional<bool> capital = heights.isCapital(height);
    if (!capital)
        return false;
    if (isXHeightLetter(read))
        return *capital;
    if ((read.isDigit() && read.unicode() < 128)
        || (read.isUpper() && !isCaseAlike(read) && !QStringLiteral("JQ").contains(read)))
        return !*capital;
    return false;
}

// Whether a glyph's ink is a block around its letter, as a cell of
// selected (inverted) text is against its line's ground: ink all around
// its edges.
bool isBlock(const GlyphInk& glyph)
{
    for (int x = 0; x < glyph.width; ++x) {
        if (!glyph.inkAt(x, 0) || !glyph.inkAt(x, glyph.height - 1))
            return false;
    }
    for (int y = 0; y < glyph.height; ++y) {
        if (!glyph.inkAt(0, y) || !glyph.inkAt(glyph.width - 1, y))
            return false;
    }
    return true;
}

// A glyph's own ink, without what a neighbour's ink run over into its cell
// adds at its edge (the foot of a "/" beside an "s"): the parts of its ink
// (8-connected) that reach inside its outer columns, and the box they
// stand in within the image.
std::pair<GlyphInk, QRect> ownInkOf(const GlyphInk& glyph, const QRect& ink)
{
    const int width = glyph.width;
    const int height = glyph.height;
    if (width < 3)
        return {glyph, ink};
    std::vector<int> part(std::size_t(width * height), -1);
    std::vector<bool> inside;
    std::vector<int> stack;
    for (int start = 0; start < width * height; ++start) {
        if (!glyph.ink[std::size_t(start)] || part[std::size_t(start)] >= 0)
            continue;
        const int label = int(inside.size());
        inside.push_back(false);
        part[std::size_t(start)] = label;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % width;
            const int y = at / width;
            if (x > 0 && x + 1 < width)
                inside[std::size_t(label)] = true;
            for (int ny = y - 1; ny <= y + 1; ++ny) {
                for (int nx = x - 1; nx <= x + 1; ++nx) {
                    const int next = ny * width + nx;
                    if (glyph.inkAt(nx, ny) && part[std::size_t(next)] < 0) {
                        part[std::size_t(next)] = label;
                        stack.push_back(next);
                    }
                }
            }
        }
    }
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int label = part[std::size_t(y * width + x)];
            if (label >= 0 && inside[std::size_t(label)]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {glyph, ink};
    GlyphInk own;
    own.width = right - left + 1;
    own.height = bottom - top + 1;
    const std::size_t size = std::size_t(own.width * own.height);
    own.ink.assign(size, false);
    own.bare.assign(size, false);
    own.hole.assign(size, false);
    for (int y = 0; y < own.height; ++y) {
        for (int x = 0; x < own.width; ++x) {
            const std::size_t from = std::size_t((y + top) * width + x + left);
            const std::size_t to = std::size_t(y * own.width + x);
            const int label = part[from];
            own.ink[to] = label >= 0 && inside[std::size_t(label)];
            own.amount += own.ink[to] ? 1 : 0;
            own.bare[to] = label < 0 && glyph.bare[from];
            own.hole[to] = glyph.hole[from];
        }
    }
    return {own, QRect(ink.left() + left, ink.top() + top, own.width, own.height)};
}

// One shape of a picture read as a character: the glyphs of it (the same
// character drawn in colours or weights that differ), the first one's own
// ink, where it stands, and the rows and height of that ink.
struct GlyphShape {
    std::vector<const GlyphReadings*> glyphs;
    GlyphInk ink;
    GlyphPlace place;
    int top = 0;
    int bottom = 0;
    int height = 0;
};

GlyphShape shapeOf(const QImage& grey, const GlyphReadings* glyph)
{
    auto [ink, box] = ownInkOf(inkOf(grey, glyph->place), glyph->place.ink & grey.rect());
    GlyphShape shape{{glyph}, std::move(ink), glyph->place, box.top(), box.bottom(), box.height()};
    shape.place.ink = box;
    return shape;
}

// A stroke is narrow where it takes this share of its glyph's width at most
// (3 for a third).
constexpr int kNarrowStrokeShare = 3;

// A glyph's strokes: its own ink at half its contrast at least, where the
// edges that smoothing greys between two strokes drawn close together
// (the bowls of a small "S") are left out.
struct GlyphStrokes {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;

    bool inkAt(int x, int y) const
    {
        return x >= 0 && x < width && y >= 0 && y < height && ink[std::size_t(y * width + x)];
    }
};

GlyphStrokes strokesOf(const QImage& grey, const GlyphShape& shape)
{
    const QRect& box = shape.place.ink;
    const int ground = shape.place.ground;
    GlyphStrokes strokes{shape.ink.width, shape.ink.height, std::vector<bool>(shape.ink.ink.size())};
    if (box.width() != strokes.width || box.height() != strokes.height || !grey.rect().contains(box))
        return strokes;
    int farthest = 0;
    for (int y = 0; y < strokes.height; ++y) {
        for (int x = 0; x < strokes.width; ++x)
            farthest = std::max(farthest, std::abs(grey.constScanLine(box.top() + y)[box.left() + x] - ground));
    }
    for (int y = 0; y < strokes.height; ++y) {
        for (int x = 0; x < strokes.width; ++x) {
            const int distance = std::abs(grey.constScanLine(box.top() + y)[box.left() + x] - ground);
            strokes.ink[std::size_t(y * strokes.width + x)] = shape.ink.inkAt(x, y) && 2 * distance >= farthest;
        }
    }
    return strokes;
}

// Whether a glyph's ink touches the picture's edge: a glyph cut by it.
bool touchesEdge(const QImage& grey, const GlyphShape& shape)
{
    const QRect& ink = shape.place.ink;
    return ink.left() <= 0 || ink.top() <= 0 || ink.right() + 1 >= grey.width() || ink.bottom() + 1 >= grey.height();
}

// Strokes that close a counter in this many rows at least are a stroke of
// their own, where a row or two can be a bolder bowl's edges meeting.
constexpr int kLeastClosedRows = 2;

// Whether the glyph `outer` holds every pixel of `inner`'s ink, wherever
// across its columns `inner` is set to do so, with a stroke beyond what
// `inner`'s ink grown by a pixel to each side along its rows covers: a part
// of another character (the bar of a "4" across the "1" of a font whose
// "1" has a long flag, the bar of an "e" across a "c"). The same character
// drawn in another colour differs from itself only in how much of its
// edges counts as ink, and in a bolder weight by strokes a pixel wider:
// neither reaches past its strokes grown so, however much more ink it has. A glyph cut by the
// picture's edge is held by its whole self, and a block of selected text
// holds anything: neither counts.
bool holdsAPartMore(const QImage& grey, const GlyphShape& outer, const GlyphShape& inner)
{
    const GlyphInk& more = outer.ink;
    const GlyphInk& less = inner.ink;
    if (more.height != less.height || less.width > more.width || less.amount == 0 || isBlock(more) || isBlock(less)
        || touchesEdge(grey, outer) || touchesEdge(grey, inner))
        return false;
    const GlyphStrokes strokes = strokesOf(grey, outer);
    const GlyphStrokes lessStrokes = strokesOf(grey, inner);
    bool held = false;
    for (int shift = -kWidthTolerance; shift <= more.width - less.width + kWidthTolerance; ++shift) {
        bool holds = true;
        for (int y = 0; y < less.height && holds; ++y) {
            for (int x = 0; x < less.width && holds; ++x)
                holds = !lessStrokes.inkAt(x, y) || more.inkAt(x + shift, y);
        }
        if (!holds)
            continue;
        held = true;
        bool beyond = false;
        for (int y = 0; y < more.height && !beyond; ++y) {
            for (int x = 0; x < more.width && !beyond; ++x) {
                const int at = x - shift;
                beyond = strokes.inkAt(x, y) && !less.inkAt(at - 1, y) && !less.inkAt(at, y) && !less.inkAt(at + 1, y);
            }
        }
        // Or strokes that close a counter of `inner` (bare ground between two
        // of its strokes along a row) in rows enough to be a stroke of
        // their own: the middle stem of an "m" in the counter of an "n".
        int closed = 0;
        for (int y = 0; y < less.height && !beyond; ++y) {
            int x = 0;
            while (x < less.width) {
                if (less.inkAt(x, y) || !less.inkAt(x - 1, y)) {
                    ++x;
                    continue;
                }
                int end = x;
                bool bare = true;
                bool filled = true;
                while (end < less.width && !less.inkAt(end, y)) {
                    bare = bare && less.bareAt(end, y);
                    filled = filled && more.inkAt(end + shift, y);
                    ++end;
                }
                if (end < less.width && bare && filled)
                    ++closed;
                x = end;
            }
        }
        beyond = beyond || closed >= kLeastClosedRows;
        if (!beyond)
            return false;
    }
    return held;
}

// Whether two glyphs are one shape: of one height and width (within a
// pixel), with the very same strokes, set side by side within a pixel (the
// same character beside a neighbour whose faint edge runs into its cell).
// At small sizes a dotted zero's strokes lie on the ink of an "8": only
// its strokes tell the two apart.
bool sameShape(const QImage& grey, const GlyphShape& a, const GlyphShape& b)
{
    if (a.ink.height != b.ink.height || std::abs(a.ink.width - b.ink.width) > kWidthTolerance)
        return false;
    const GlyphStrokes strokesA = strokesOf(grey, a);
    const GlyphStrokes strokesB = strokesOf(grey, b);
    const auto on = [](const GlyphStrokes& strokes, const GlyphStrokes& other, int shift) {
        for (int y = 0; y < strokes.height; ++y) {
            for (int x = 0; x < strokes.width; ++x) {
                if (strokes.inkAt(x, y) && !other.inkAt(x + shift, y))
                    return false;
            }
        }
        return true;
    };
    for (int shift = -kWidthTolerance; shift <= kWidthTolerance; ++shift) {
        if (on(strokesA, strokesB, shift) && on(strokesB, strokesA, -shift))
            return true;
    }
    return false;
}

// Whether two glyphs read alike are plainly different shapes: different
// pixels of one font, size and weight, or one as tall as the capitals and
// the other as the small letters, standing on one baseline. Neither a glyph
// cut by the picture's edge, nor one underlined (its ink reaches below the
// other's), nor a block of selected text counts.
bool shapesDiffer(const QImage& grey, const GlyphShape& a, const GlyphShape& b)
{
    if (plainlyDifferent(a.ink, b.ink) || holdsAPartMore(grey, a, b) || holdsAPartMore(grey, b, a))
        return true;
    if (std::abs(a.height - b.height) < kLeastCaseDifference)
        return false;
    const auto strokes = [&](const GlyphShape& shape) {
        const QRect& ink = shape.place.ink;
        return !isBlock(shape.ink) && ink.top() > 0 && ink.bottom() + 1 < grey.height();
    };
    const int bottomA = a.bottom - a.place.line.top();
    const int bottomB = b.bottom - b.place.line.top();
    return strokes(a) && strokes(b) && std::abs(bottomA - bottomB) <= kHeightTolerance;
}

// Whether `character` can be what a shape read as `read` is instead: a
// letter or a digit that no other glyph of the picture is read as, and that
// the shape's height does not deny; a digit for a digit (a number keeps its
// digits); not the other case of the same letter (a letter's two cases are
// two shapes that both belong to it, told apart by their heights where
// they differ).
bool freeFor(QChar character, QChar read, const std::set<char16_t>& held, LetterHeights& heights, int height)
{
    return character != read && character.isLetterOrNumber() && !character.isSurrogate()
        && (!isLatinDigit(read) || isLatinDigit(character)) && character.toLower() != read.toLower()
        && !held.contains(character.unicode()) && !heightDenies(heights, character, height);
}

// The likeliest character other than `read` at the readings of a shape,
// among those free for it, as the recogniser saw them: the one whose
// probabilities over all of them add up to the most (none where a reading
// did not keep it).
std::optional<QChar> likeliestOther(const GlyphShape& shape, QChar read, const std::set<char16_t>& held,
                                    LetterHeights& heights)
{
    std::map<char16_t, double> sums;
    for (const GlyphReadings* glyph : shape.glyphs) {
        for (const Reading& reading : glyph->readings) {
            const LineWord& word = *reading.word;
            if (word.characterChoices.size() != std::size_t(word.text.size()))
                return std::nullopt;
            const CharacterChoices& choices = word.characterChoices[std::size_t(reading.position)];
            for (int k = 0; k < choices.count; ++k)
                sums[choices.characters[std::size_t(k)].unicode()] += choices.probabilities[std::size_t(k)];
        }
    }
    std::optional<QChar> best;
    double bestSum = 0;
    for (const auto& [character, sum] : sums) {
        if (sum > bestSum && freeFor(QChar(character), read, held, heights, shape.height)) {
            best = QChar(character);
            bestSum = sum;
        }
    }
    return best;
}

// Calls `visit` with the recogniser's choices at each reading of a shape
// that tells them, until it returns false.
template <typename Visit> void forEachToldChoice(const GlyphShape& shape, Visit visit)
{
    for (const GlyphReadings* glyph : shape.glyphs) {
        for (const Reading& reading : glyph->readings) {
            const LineWord& word = *reading.word;
            if (word.characterChoices.size() != std::size_t(word.text.size()))
                continue;
            if (!visit(word.characterChoices[std::size_t(reading.position)]))
                return;
        }
    }
}

// Whether the recogniser doubted `read` at a shape: at one of its readings
// at least it saw `other` likelier, or over all of them it saw `read` less
// likely than not (a reading settled by the other readings of its glyph).
bool doubtedAt(const GlyphShape& shape, QChar read, QChar other)
{
    double sure = 0;
    int told = 0;
    bool likelierOther = false;
    forEachToldChoice(shape, [&](const CharacterChoices& choices) {
        const float probability = choices.probabilityOf(read).value_or(0);
        if (choices.probabilityOf(other).value_or(0) > probability) {
            likelierOther = true;
            return false;
        }
        sure += probability;
        ++told;
        return true;
    });
    return likelierOther || (told > 0 && 2 * sure < told);
}

// Whether the recogniser was sure of `read` at a shape: it saw it likelier
// than not at every reading that tells its probabilities.
bool sureAt(const GlyphShape& shape, QChar read)
{
    int told = 0;
    bool sure = true;
    forEachToldChoice(shape, [&](const CharacterChoices& choices) {
        sure = 2 * choices.probabilityOf(read).value_or(0) >= 1;
        ++told;
        return sure;
    });
    return sure && told > 0;
}

// The recogniser's likelihood of `character` at a shape, on average over
// its readings that tell their choices (0 where none does).
double meanLikelihood(const GlyphShape& shape, QChar character)
{
    double sum = 0;
    int told = 0;
    forEachToldChoice(shape, [&](const CharacterChoices& choices) {
        sum += choices.probabilityOf(character).value_or(0);
        ++told;
        return true;
    });
    return told > 0 ? sum / told : 0;
}

// A second choice the recogniser saw at this share of the readings of a
// shape at least (4 for a quarter) is a real doubt, where at the other
// shape it saw that choice this many times less likely at most.
constexpr int kDoubtShare = 4;
constexpr int kLessDoubted = 4;

// On a line of whole-pixel cells each character is drawn as one glyph:
// where two plainly different shapes of one picture are both read as one
// letter or digit, one of them is misread ("4" for the "1" of a font whose
// "1" has a long flag, "n" for an "m" cramped into a small cell). Which one
// is told by their heights (a small letter as tall as the digits is none),
// or else by the recogniser's doubt: it doubted the character at one shape
// (or saw another choice there as a real chance, far likelier than at the
// other) and was sure of it at every reading of the other. The misread one
// becomes its likeliest other choice that no other glyph of the picture, of
// another shape than it, is read as.
// Where the recogniser tells no choices, the shapes are read alone: the one
// its height denies becomes what it reads as alone, and of two shapes the
// one that reads alone as another character, where the other reads as the
// character read, becomes that character (if no other glyph is read as it).
// Where nothing tells, both are left as read.
void settleShapesReadAlike(const QImage& grey, const QHash<QByteArray, GlyphReadings>& byGlyph, LetterHeights& heights,
                           const GlyphReader& readAlone, DisagreeingGlyphs disagreeing)
{
    std::vector<std::pair<const GlyphReadings*, char16_t>> agreed;
    std::map<char16_t, std::vector<const GlyphReadings*>> byCharacter;
    for (const GlyphReadings& glyph : byGlyph) {
        const std::optional<QChar> character = agreedReading(glyph);
        if (!character)
            continue;
        agreed.emplace_back(&glyph, character->unicode());
        if (glyph.inCells && character->isLetterOrNumber() && !character->isSurrogate())
            byCharacter[character->unicode()].push_back(&glyph);
    }
    struct Conflict {
        QChar read;
        GlyphShape shapes[2];
        // Which of the two is misread, and what it is, once told.
        int misread = -1;
        QChar instead;
        // The one whose height denies the character, if only one's does.
        int denied = -1;
    };
    std::vector<Conflict> conflicts;
    for (const auto& [character, glyphs] : byCharacter) {
        if (glyphs.size() < 2)
            continue;
        // The glyphs in shapes: those not plainly different are one shape.
        std::vector<GlyphShape> singles;
        for (const GlyphReadings* glyph : glyphs)
            singles.push_back(shapeOf(grey, glyph));
        std::vector<GlyphShape> shapes;
        std::vector<std::vector<std::size_t>> members;
        for (std::size_t k = 0; k < singles.size(); ++k) {
            bool joined = false;
            for (std::size_t s = 0; s < shapes.size() && !joined; ++s) {
                if (!shapesDiffer(grey, shapes[s], singles[k])) {
                    shapes[s].glyphs.push_back(glyphs[k]);
                    members[s].push_back(k);
                    joined = true;
                }
            }
            if (!joined) {
                shapes.push_back(singles[k]);
                members.push_back({k});
            }
        }
        if (shapes.size() != 2)
            continue;
        // Every glyph of a shape plainly different from the other shape.
        bool apart = true;
        for (std::size_t s = 0; s < 2 && apart; ++s) {
            for (const std::size_t k : members[s])
                apart = apart && shapesDiffer(grey, singles[k], shapes[1 - s]);
        }
        if (!apart)
            continue;
        conflicts.push_back({QChar(character), {std::move(shapes[0]), std::move(shapes[1])}, -1, QChar(), -1});
    }
    if (conflicts.empty())
        return;

    // The characters other glyphs of the picture are read as, against a
    // shape: a glyph of the same shape (the same character beside a
    // neighbour whose faint edge runs into its cell) holds none.
    std::vector<std::optional<GlyphShape>> agreedShapes(agreed.size());
    const auto heldAgainst = [&](const GlyphShape& shape) {
        std::set<char16_t> held;
        for (std::size_t k = 0; k < agreed.size(); ++k) {
            const auto& [glyph, character] = agreed[k];
            if (held.contains(character)
                || std::find(shape.glyphs.begin(), shape.glyphs.end(), glyph) != shape.glyphs.end())
                continue;
            if (glyph->inCells) {
                if (!agreedShapes[k])
                    agreedShapes[k] = shapeOf(grey, glyph);
                if (sameShape(grey, *agreedShapes[k], shape))
                    continue;
            }
            held.insert(character);
        }
        return held;
    };
    std::vector<std::pair<Conflict*, int>> toReadAlone;
    for (Conflict& conflict : conflicts) {
        const QChar read = conflict.read;
        const std::set<char16_t> held[2] = {heldAgainst(conflict.shapes[0]), heldAgainst(conflict.shapes[1])};
        const bool denied[2] = {heightDenies(heights, read, conflict.shapes[0].height),
                                heightDenies(heights, read, conflict.shapes[1].height)};
        if (denied[0] != denied[1]) {
            const int misread = denied[0] ? 0 : 1;
            if (const auto other = likeliestOther(conflict.shapes[misread], read, held[misread], heights)) {
                conflict.misread = misread;
                conflict.instead = *other;
                continue;
            }
        }
        // The shape at which the recogniser doubted the character read,
        // where it was sure of it at the other.
        bool doubted[2] = {false, false};
        std::optional<QChar> others[2];
        for (int s = 0; s < 2; ++s) {
            others[s] = likeliestOther(conflict.shapes[s], read, held[s], heights);
            doubted[s] = others[s] && doubtedAt(conflict.shapes[s], read, *others[s]);
        }
        for (int s = 0; s < 2 && conflict.misread < 0; ++s) {
            if (doubted[s] && !doubted[1 - s] && sureAt(conflict.shapes[std::size_t(1 - s)], read)) {
                conflict.misread = s;
                conflict.instead = *others[s];
            }
        }
        // Or the one at which it saw another choice as a real chance, where
        // it was sure of the character at the other and saw that choice
        // there far less likely.
        double doubts[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            if (others[s] && sureAt(conflict.shapes[1 - s], read)) {
                const double here = meanLikelihood(conflict.shapes[s], *others[s]);
                const double there = meanLikelihood(conflict.shapes[1 - s], *others[s]);
                if (kDoubtShare * here >= 1 && kLessDoubted * there <= here)
                    doubts[s] = here;
            }
        }
        for (int s = 0; s < 2 && conflict.misread < 0; ++s) {
            if (doubts[s] > 0 && doubts[1 - s] == 0) {
                conflict.misread = s;
                conflict.instead = *others[s];
            }
        }
        if (conflict.misread >= 0)
            continue;
        // Where the recogniser tells no choices, the shapes are read alone:
        // the one whose height denies the character, or else both.
        if (disagreeing == DisagreeingGlyphs::readAlone && readAlone) {
            conflict.denied = denied[0] != denied[1] ? (denied[0] ? 0 : 1) : -1;
            for (int s = 0; s < 2; ++s) {
                if (conflict.denied < 0 || conflict.denied == s)
                    toReadAlone.emplace_back(&conflict, s);
            }
        }
    }
    if (!toReadAlone.empty()) {
        std::vector<GlyphAlone> alone;
        for (const auto& [conflict, s] : toReadAlone)
            alone.push_back(cutOut(grey, conflict->shapes[s].place));
        const std::vector<QString> texts = readAlone(alone);
        // What each shape read alone as.
        std::map<std::pair<const Conflict*, int>, QString> aloneAs;
        for (std::size_t k = 0; k < toReadAlone.size() && k < texts.size(); ++k)
            aloneAs[toReadAlone[k]] = texts[k].trimmed();
        // The shape whose height denies the character becomes what it reads
        // as alone; of two shapes, the one that reads alone as another
        // character where the other reads as the character.
        for (Conflict& conflict : conflicts) {
            for (int s = 0; s < 2; ++s) {
                const auto mine = aloneAs.find({&conflict, s});
                if (mine == aloneAs.end() || mine->second.size() != 1
                    || !freeFor(mine->second[0], conflict.read, heldAgainst(conflict.shapes[s]), heights,
                                conflict.shapes[s].height))
                    continue;
                const auto theirs = aloneAs.find({&conflict, 1 - s});
                if (conflict.denied == s || (theirs != aloneAs.end() && theirs->second == QString(conflict.read))) {
                    conflict.misread = s;
                    conflict.instead = mine->second[0];
                }
            }
        }
    }
    for (const Conflict& conflict : conflicts) {
        if (conflict.misread < 0)
            continue;
        for (const GlyphReadings* glyph : conflict.shapes[conflict.misread].glyphs) {
            for (const Reading& reading : glyph->readings)
                reading.word->text[reading.position] = conflict.instead;
        }
    }
}

// Whether some column of a glyph's strokes holds ink in every one of its
// rows: the stroke through a "$".
bool hasStrokeThrough(const GlyphStrokes& strokes)
{
    for (int x = 0; x < strokes.width; ++x) {
        int y = 0;
        while (y < strokes.height && strokes.inkAt(x, y))
            ++y;
        if (strokes.height > 0 && y == strokes.height)
            return true;
    }
    return false;
}

// Whether a glyph's strokes reach its top and bottom rows: an outline
// drawn to its full height, where the ends of a stroke through it are
// fainter (a "$" drawn smoothed).
bool strokesFillHeight(const GlyphStrokes& strokes)
{
    bool top = false;
    bool bottom = false;
    for (int x = 0; x < strokes.width; ++x) {
        top = top || strokes.inkAt(x, 0);
        bottom = bottom || strokes.inkAt(x, strokes.height - 1);
    }
    return top && bottom;
}

// Whether faint ink (lighter than the glyph's ink, yet no bare ground) lies
// in a narrow run right above or below a glyph's ink: the ends of a "$"'s
// stroke drawn thin in colours of little contrast, which the rounded ends
// of an "S" do not show so narrow.
bool faintStrokeBeyond(const QImage& grey, const GlyphShape& shape)
{
    const QRect& box = shape.place.ink;
    const int ground = shape.place.ground;
    int farthest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            farthest = std::max(farthest, std::abs(grey.constScanLine(y)[x] - ground));
    }
    for (const int y : {box.top() - 1, box.bottom() + 1}) {
        if (y < 0 || y >= grey.height())
            continue;
        int faint = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            faint += kBareDivisor * std::abs(grey.constScanLine(y)[x] - ground) >= farthest ? 1 : 0;
        if (faint > 0 && kNarrowStrokeShare * faint <= box.width())
            return true;
    }
    return false;
}

// Whether a glyph's strokes enclose ground: the space between the loops of
// a "§".
bool enclosesGround(const GlyphStrokes& strokes)
{
    const int width = strokes.width;
    const int height = strokes.height;
    std::vector<bool> outside(std::size_t(width * height), false);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((x == 0 || y == 0 || x + 1 == width || y + 1 == height) && !strokes.inkAt(x, y)) {
                outside[std::size_t(y * width + x)] = true;
                stack.emplace_back(x, y);
            }
        }
    }
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        for (const auto& [nx, ny] :
             {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}}) {
            if (nx >= 0 && nx < width && ny >= 0 && ny < height && !strokes.inkAt(nx, ny)
                && !outside[std::size_t(ny * width + nx)]) {
                outside[std::size_t(ny * width + nx)] = true;
                stack.emplace_back(nx, ny);
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!strokes.inkAt(x, y) && !outside[std::size_t(y * width + x)])
                return true;
        }
    }
    return false;
}

// A "$" shows its stroke: reaching past the capitals' height or the
// baseline, or through its bowls. A "§" reaches below the baseline and
// encloses ground between its loops. A glyph read as either that is as tall
// as the capitals and no taller, whose strokes reach its top and bottom
// rows, with no column of them through all its rows, no ground enclosed
// and no faint stroke's end beyond it, is the letter its outline is ("$tarted" read for "Started"): an "S", or a
// "5" where the line network saw a "5" likelier. (The engines' alternatives
// rank a glyph by the line around it as much as by its shape: among digits,
// a "5" above the "S" it is.)
void settleMarksOfCapitalHeight(const QImage& grey, const QHash<QByteArray, GlyphReadings>& byGlyph,
                                LetterHeights& heights, DisagreeingGlyphs disagreeing)
{
    const auto isMark = [](QChar c) { return c == u'$' || c == u'\u00A7'; };
    const auto isOutline = [&](QChar c) { return isMark(c) || c == u'S' || c == u'5'; };
    for (const GlyphReadings& glyph : byGlyph) {
        const std::vector<Reading>& readings = glyph.readings;
        const auto readAs = [](const Reading& reading) { return reading.word->text[reading.position]; };
        if (std::none_of(readings.begin(), readings.end(), [&](const Reading& r) { return isMark(readAs(r)); })
            || !std::all_of(readings.begin(), readings.end(), [&](const Reading& r) { return isOutline(readAs(r)); }))
            continue;
        const GlyphShape shape = shapeOf(grey, &glyph);
        if (heights.isCapital(shape.height) != true || shape.height > heights.capitalHeight())
            continue;
        const GlyphStrokes strokes = strokesOf(grey, shape);
        if (!strokesFillHeight(strokes) || hasStrokeThrough(strokes) || enclosesGround(strokes)
            || faintStrokeBeyond(grey, shape))
            continue;
        double letter = 0;
        double digit = 0;
        for (const Reading& reading : readings) {
            const LineWord& word = *reading.word;
            if (disagreeing != DisagreeingGlyphs::likeliest
                || word.characterChoices.size() != std::size_t(word.text.size()))
                continue;
            const CharacterChoices& choices = word.characterChoices[std::size_t(reading.position)];
            letter += choices.probabilityOf(u'S').value_or(0);
            digit += choices.probabilityOf(u'5').value_or(0);
        }
        const QChar character = digit > letter ? u'5' : u'S';
        for (const Reading& reading : readings)
            reading.word->text[reading.position] = character;
    }
}

} // namespace

bool isPlacedMark(char16_t c)
{
    static const QString marks = QStringLiteral(".,:;'`\"\u2018\u2019\u201C\u201D-_\u2010\u2013\u2014");
    return marks.contains(QChar(c));
}

int lineGroundOf(const QImage& grey, const QRect& box)
{
    const int around = std::max(kLeastGroundRows, box.height() / kGroundRowsDivisor);
    return groundOf(grey, box.adjusted(0, -around, 0, around));
}

std::vector<std::pair<int, int>> inkColumnRunsOf(const QImage& grey, const QRect& box, int ground)
{
    std::vector<std::pair<int, int>> runs;
    for (const Glyph& glyph : glyphsOf(grey, box, ground))
        runs.emplace_back(glyph.left, glyph.right);
    return runs;
}

std::optional<LineCells> lineCellsOf(const QImage& grey, const QRect& line, const std::vector<LineWord>& words)
{
    const QRect box = line & grey.rect();
    if (box.isEmpty())
        return std::nullopt;
    const int ground = lineGroundOf(grey, box);
    const std::vector<Glyph> glyphs = glyphsOf(grey, box, ground);
    if (glyphs.empty())
        return std::nullopt;
    const std::optional<CellGrid> grid = gridOf(grey, box, ground, glyphs, words);
    if (!grid)
        return std::nullopt;
    return LineCells{grid->pitch, grid->phase};
}

GlyphAlone glyphAlone(const QImage& grey, const QRect& ink, const QRect& line, int ground)
{
    const int margin = std::max(kLeastCutOutMargin, line.height() / kCutOutMarginDivisor);
    GlyphAlone alone{QImage(ink.width() + 2 * margin, line.height() + 2 * margin, QImage::Format_Grayscale8),
                     QRect(margin, margin, ink.width(), line.height())};
    alone.image.fill(uint(ground));
    for (int y = line.top(); y <= line.bottom(); ++y)
        std::memcpy(alone.image.scanLine(y - line.top() + margin) + margin, grey.constScanLine(y) + ink.left(),
                    std::size_t(ink.width()));
    return alone;
}

void agreeOnGlyphs(const QImage& grey, const std::vector<ReadLine>& lines, const GlyphReader& readAlone,
                   DisagreeingGlyphs disagreeing)
{
    QHash<QByteArray, GlyphReadings> byGlyph;
    LetterHeights heights;
    std::vector<LoneLetter> loneLetters;
    std::vector<OverRead> overReads;
    // Each line's ground, glyphs and grid; a line that finds no grid of its
    // own stands in its picture's if its glyphs fit it.
    struct LineInk {
        QRect box;
        int ground = 0;
        std::vector<Glyph> glyphs;
    };
    std::vector<LineInk> inks(lines.size());
    std::vector<std::optional<CellGrid>> grids(lines.size());
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const QRect box = lines[n].box & grey.rect();
        if (box.isEmpty() || !lines[n].words)
            continue;
        inks[n] = {box, lineGroundOf(grey, box), {}};
        inks[n].glyphs = glyphsOf(grey, box, inks[n].ground);
        if (!inks[n].glyphs.empty())
            grids[n] = gridOf(grey, box, inks[n].ground, inks[n].glyphs, *lines[n].words);
    }
    if (const std::optional<CellGrid> pictureGrid = pictureGridOf(grids)) {
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (!grids[n] && !inks[n].glyphs.empty() && insideCellsOf(*pictureGrid, inks[n].glyphs))
                grids[n] = pictureGrid;
        }
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const ReadLine& line = lines[n];
        const QRect box = inks[n].box;
        const int ground = inks[n].ground;
        const std::vector<Glyph>& glyphs = inks[n].glyphs;
        if (glyphs.empty())
            continue;
        const std::optional<CellGrid>& grid = grids[n];
        if (grid) {
            joinWordsSplitInsideCells(*grid, glyphs, *line.words);
            periodsReadAsDashes(grey, box, ground, *grid, glyphs, *line.words);
        }
        const auto placeOf = [&](const Glyph& glyph, std::pair<int, int> rows) {
            return GlyphPlace{QRect(QPoint(glyph.left, rows.first), QPoint(glyph.right, rows.second)), box, ground};
        };
        // A word whose box holds as many glyphs as it has characters, each
        // glyph's middle inside its character's box: the n-th glyph is the
        // n-th character. Where glyphs touch or one is drawn in two parts,
        // the counts differ and the word is left out.
        for (LineWord& word : *line.words) {
            if (word.characterBoxes.size() != std::size_t(word.text.size()) || word.text.isEmpty())
                continue;
            std::vector<const Glyph*> inWord;
            for (const Glyph& glyph : glyphs) {
                if (glyph.middle() >= word.box.left() && glyph.middle() <= word.box.right())
                    inWord.push_back(&glyph);
            }
            // One glyph read as one letter alike in both cases, or as any
            // letter twice, once in each case ("Cc", "Nn"): its case is
            // settled once the heights of the other letters are known.
            const QString& text = word.text;
            const bool bothCases =
                text.size() == 2 && text[0].isLetter() && text[0] != text[1] && text[0].toLower() == text[1].toLower();
            if (inWord.size() == 1 && ((text.size() == 1 && isCaseAlike(text[0])) || bothCases)) {
                if (const auto rows = inkRows(grey, box, *inWord.front(), ground))
                    loneLetters.push_back({&word, rows->second - rows->first + 1,
                                           glyphKey(grey, *inWord.front(), rows->first, rows->second)});
                continue;
            }
            // In a grid, each character is the ink of its cell; a word
            // whose characters all fall in one cell is that cell's glyph
            // read as more.
            if (grid) {
                dropGlyphsReadTwice(*grid, word);
                std::vector<std::pair<Glyph, qsizetype>> cells;
                std::map<int, int> held;
                const bool inOrder = fillsOneCellEach(grey, box, ground, *grid, inWord, text);
                for (qsizetype k = 0; k < text.size() && inOrder; ++k) {
                    const int cell = grid->cellOf(inWord.front()->left) + int(k);
                    ++held[cell];
                    cells.push_back({Glyph{grid->leftOf(cell), grid->leftOf(cell) + grid->pitch - 1}, k});
                }
                for (qsizetype k = 0; k < text.size() && !inOrder; ++k) {
                    const QRect& characterBox = word.characterBoxes[std::size_t(k)];
                    if (characterBox.isEmpty() || text[k].isSpace() || text[k].isSurrogate()
                        || !grid->holds(middleOf(characterBox)) || characterBox.width() > kMostCells * grid->pitch)
                        continue;
                    const int cell = grid->cellOf(int(std::floor(middleOf(characterBox))));
                    ++held[cell];
                    cells.push_back({Glyph{grid->leftOf(cell), grid->leftOf(cell) + grid->pitch - 1}, k});
                }
                if (held.size() == 1 && text.size() > 1) {
                    // Only where the word's ink is that cell's: the
                    // recogniser may also have put two characters of
                    // neighbouring cells in one.
                    const Glyph& cell = cells.front().first;
                    const bool alone = std::all_of(inWord.begin(), inWord.end(), [&](const Glyph* glyph) {
                        return glyph->left >= cell.left && glyph->right <= cell.right;
                    });
                    const auto ink = alone ? inkColumns(grey, box, cell, ground) : std::nullopt;
                    if (ink) {
                        if (const auto rows = inkRows(grey, box, *ink, ground))
                            overReads.push_back({&word, 0, text.size(), glyphKey(grey, *ink, rows->first, rows->second),
                                                 placeOf(*ink, *rows)});
                    }
                    continue;
                }
                // More characters than the cells they stand in: a glyph read
                // twice ("Q@" for a dotted "0"), settled by the word's runs
                // of ink below as in any other text.
                // Or two characters side by side boxed over each other in
                // one cell, the second off its middle ("Q@" for a slashed
                // "0", its slash read as more). Only in cells wide enough
                // for a box a pixel or two off to stay inside its own.
                bool readTwice = !inOrder && !cells.empty()
                    && qsizetype(cells.size())
                        > grid->cellOf(cells.back().first.left) - grid->cellOf(cells.front().first.left) + 1;
                for (qsizetype k = 1; k < text.size() && !inOrder && !readTwice && grid->pitch >= kLeastTellingPitch;
                     ++k) {
                    const QRect& before = word.characterBoxes[std::size_t(k - 1)];
                    const QRect& characterBox = word.characterBoxes[std::size_t(k)];
                    readTwice = !text[k].isSpace() && !text[k - 1].isSpace() && overlapByHalf(before, characterBox)
                        && grid->cellOf(int(std::floor(middleOf(before))))
                            == grid->cellOf(int(std::floor(middleOf(characterBox))));
                }
                for (const auto& [cell, k] : cells) {
                    if (readTwice || held[grid->cellOf(cell.left)] != 1)
                        continue;
                    const auto ink = inkColumns(grey, box, cell, ground);
                    const auto rows = ink ? inkRows(grey, box, *ink, ground) : std::nullopt;
                    if (!rows)
                        continue;
                    heights.add(text[k], rows->second - rows->first + 1);
                    GlyphReadings& readings = byGlyph[glyphKey(grey, *ink, rows->first, rows->second)];
                    if (readings.readings.empty())
                        readings.place = placeOf(*ink, *rows);
                    readings.readings.push_back({&word, k});
                    readings.inCells = true;
                }
                if (!readTwice)
                    continue;
            }
            // One glyph read as more ("10)" for a "0", "WN" for an "N"): what
            // the same glyph reads as elsewhere settles it.
            if (inWord.size() == 1 && text.size() > 1) {
                if (const auto rows = inkRows(grey, box, *inWord.front(), ground))
                    overReads.push_back({&word, 0, text.size(),
                                         glyphKey(grey, *inWord.front(), rows->first, rows->second),
                                         placeOf(*inWord.front(), *rows)});
                continue;
            }
            // The n-th glyph is the n-th character where the counts agree;
            // where glyphs touch (a monospaced font's letters run into each
            // other at small sizes, "/d" one run of ink), each glyph that
            // holds one character's middle, inside that character's box, is
            // that character, and the touching ones are left out.
            std::vector<std::pair<const Glyph*, qsizetype>> pairs;
            const auto readable = [&](qsizetype k) {
                const QRect& characterBox = word.characterBoxes[std::size_t(k)];
                return !characterBox.isEmpty() && !text[k].isSpace() && !text[k].isSurrogate();
            };
            if (inWord.size() == std::size_t(text.size())) {
                bool matched = true;
                for (std::size_t k = 0; k < inWord.size() && matched; ++k) {
                    const QRect& characterBox = word.characterBoxes[k];
                    const int middle = inWord[k]->middle();
                    matched = readable(qsizetype(k)) && middle >= characterBox.left() && middle <= characterBox.right();
                    pairs.emplace_back(inWord[k], qsizetype(k));
                }
                if (!matched)
                    continue;
            } else if (inWord.size() > 1) {
                // Every character's middle on a glyph and a character on
                // every glyph, or the boxes do not fit the ink.
                std::vector<std::vector<qsizetype>> held(inWord.size());
                bool fits = true;
                for (qsizetype k = 0; k < text.size() && fits; ++k) {
                    const QRect& characterBox = word.characterBoxes[std::size_t(k)];
                    const int characterMiddle = characterBox.left() + characterBox.width() / 2;
                    bool onGlyph = false;
                    for (std::size_t g = 0; g < inWord.size(); ++g) {
                        if (characterMiddle >= inWord[g]->left && characterMiddle <= inWord[g]->right) {
                            held[g].push_back(k);
                            onGlyph = true;
                        }
                    }
                    fits = onGlyph;
                }
                for (std::size_t g = 0; g < inWord.size() && fits; ++g)
                    fits = !held[g].empty();
                // How far apart the word's glyphs stand, on average: a
                // monospaced font's cell. One glyph read twice fits in it;
                // ink under two characters that is wider is two letters
                // that touch ("in" in an interface's font).
                const int pitch = (inWord.back()->middle() - inWord.front()->middle()) / int(inWord.size() - 1);
                for (std::size_t g = 0; g < inWord.size() && fits; ++g) {
                    // A glyph under two characters read off its one ink,
                    // among glyphs read one character each.
                    const int width = inWord[g]->right - inWord[g]->left + 1;
                    // Both characters are boxed on that glyph (within a
                    // quarter of a cell): a letter boxed half over its
                    // neighbour is one whose own ink touches another
                    // glyph ("i" of "fi" boxed over the "n" after it).
                    const auto onGlyph = [&](qsizetype k) {
                        const QRect& characterBox = word.characterBoxes[std::size_t(k)];
                        return 4 * (inWord[g]->left - characterBox.left()) <= pitch
                            && 4 * (characterBox.right() - inWord[g]->right) <= pitch;
                    };
                    if (held[g].size() == 2 && held[g][1] == held[g][0] + 1 && width <= pitch && onGlyph(held[g][0])
                        && onGlyph(held[g][1])
                        && overlapByHalf(word.characterBoxes[std::size_t(held[g][0])],
                                         word.characterBoxes[std::size_t(held[g][1])])) {
                        if (const auto rows = inkRows(grey, box, *inWord[g], ground))
                            overReads.push_back({&word, held[g][0], 2,
                                                 glyphKey(grey, *inWord[g], rows->first, rows->second),
                                                 placeOf(*inWord[g], *rows)});
                        continue;
                    }
                    if (held[g].size() != 1 || !readable(held[g].front()))
                        continue;
                    // Middles that meet within a quarter of the box, and ink
                    // inside it.
                    const Glyph* glyph = inWord[g];
                    const qsizetype k = held[g].front();
                    const QRect& characterBox = word.characterBoxes[std::size_t(k)];
                    const int characterMiddle = characterBox.left() + characterBox.width() / 2;
                    if (4 * std::abs(glyph->middle() - characterMiddle) <= characterBox.width()
                        && glyph->left >= characterBox.left() - 1 && glyph->right <= characterBox.right() + 1)
                        pairs.emplace_back(glyph, k);
                }
            }
            for (const auto& [glyph, k] : pairs) {
                const auto rows = inkRows(grey, box, *glyph, ground);
                if (!rows)
                    continue;
                heights.add(text[k], rows->second - rows->first + 1);
                GlyphReadings& readings = byGlyph[glyphKey(grey, *glyph, rows->first, rows->second)];
                if (readings.readings.empty())
                    readings.place = placeOf(*glyph, *rows);
                readings.readings.push_back({&word, k});
                readings.inCells = readings.inCells || grid.has_value();
            }
        }
    }

    // Zeros read as other digits, told by the other glyphs of the picture
    // (each settled by what the readings were before any of them).
    const std::vector<DigitGlyph> digits = digitGlyphs(grey, byGlyph);
    settleDigitsTornWithZero(digits);
    settleZerosReadAsEights(digits);

    // Glyphs whose readings disagree with no majority among them, to be read
    // alone.
    std::vector<const GlyphReadings*> undecided;
    for (const GlyphReadings& glyph : std::as_const(byGlyph)) {
        const std::vector<Reading>& readings = glyph.readings;
        // A digit read off a glyph shaped as a zero is that zero, however
        // many of its readings took its dot or slash for another loop or
        // stroke: no other digit has one hole from its top to its bottom.
        const auto zeroLookAlike = [](QChar c) { return c >= u'1' && c <= u'9'; };
        if (std::any_of(readings.begin(), readings.end(),
                        [&](const Reading& reading) { return zeroLookAlike(reading.word->text[reading.position]); })
            && hasZeroShape(grey, glyph.place.ink, glyph.place.ground)) {
            for (const Reading& reading : readings) {
                if (zeroLookAlike(reading.word->text[reading.position]))
                    reading.word->text[reading.position] = u'0';
            }
        }
        std::map<char16_t, int> votes;
        for (const Reading& reading : readings)
            ++votes[reading.word->text[reading.position].unicode()];
        if (votes.size() < 2)
            continue;
        if (const std::optional<QChar> byPlace = caseByPlace(readings, votes)) {
            for (const Reading& reading : readings)
                reading.word->text[reading.position] = *byPlace;
            continue;
        }
        const bool anyMark =
            std::any_of(votes.begin(), votes.end(), [](const auto& vote) { return isPlacedMark(vote.first); });
        const auto most = std::max_element(votes.begin(), votes.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        const char16_t winner = most->first;
        const int winnerVotes = most->second;
        bool settled = false;
        if (readings.size() >= std::size_t(kLeastVotes) && winnerVotes >= 2 && !isPlacedMark(winner)) {
            for (const Reading& reading : readings) {
                const char16_t read = reading.word->text[reading.position].unicode();
                if (read != winner && winnerVotes >= 2 * votes[read] && !isPlacedMark(read)) {
                    reading.word->text[reading.position] = QChar(winner);
                    settled = true;
                }
            }
        }
        if (settled || anyMark)
            continue;
        undecided.push_back(&glyph);
    }
    if (disagreeing == DisagreeingGlyphs::likeliest) {
        // On a screen each character is drawn as one glyph (in one font,
        // size and colour): a character that another glyph is read as,
        // wherever it was read, is not this one's, where one of its other
        // readings is no other glyph's. Of the readings left, the likeliest
        // by what the recogniser saw settles it.
        std::set<char16_t> readElsewhere;
        for (const GlyphReadings& glyph : std::as_const(byGlyph)) {
            if (const std::optional<QChar> character = agreedReading(glyph))
                readElsewhere.insert(character->unicode());
        }
        for (const GlyphReadings* glyph : undecided) {
            const std::vector<Reading>& readings = glyph->readings;
            std::map<char16_t, int> votes;
            for (const Reading& reading : readings) {
                const char16_t read = reading.word->text[reading.position].unicode();
                if (!readElsewhere.contains(read))
                    ++votes[read];
            }
            if (votes.empty()) {
                for (const Reading& reading : readings)
                    ++votes[reading.word->text[reading.position].unicode()];
            }
            if (const std::optional<QChar> likeliest = likeliestOf(readings, votes)) {
                for (const Reading& reading : readings)
                    reading.word->text[reading.position] = *likeliest;
            }
        }
        undecided.clear();
    }
    if (readAlone && !undecided.empty()) {
        std::vector<GlyphAlone> alone;
        for (const GlyphReadings* glyph : undecided)
            alone.push_back(cutOut(grey, glyph->place));
        const std::vector<QString> texts = readAlone(alone);
        for (std::size_t k = 0; k < undecided.size() && k < texts.size(); ++k) {
            const QString text = texts[k].trimmed();
            const std::vector<Reading>& readings = undecided[k]->readings;
            const bool oneOfThem = text.size() == 1
                && std::any_of(readings.begin(), readings.end(),
                               [&](const Reading& reading) { return reading.word->text[reading.position] == text[0]; });
            if (!oneOfThem)
                continue;
            for (const Reading& reading : readings)
                reading.word->text[reading.position] = text[0];
        }
    }

    settleShapesReadAlike(grey, byGlyph, heights, readAlone, disagreeing);
    settleZerosReadAsSmallLetters(grey, byGlyph, heights);
    settleMarksOfCapitalHeight(grey, byGlyph, heights, disagreeing);

    // What each over-read glyph becomes, settled first and written after:
    // writing one changes the places of the characters after it.
    std::vector<std::pair<const OverRead*, QChar>> settledOverReads;
    std::vector<const OverRead*> unsettled;
    // The one character a glyph reads as wherever else it was read, if its
    // readings agree (and it is no mark).
    QHash<const OverRead*, QChar> elsewhere;
    for (const OverRead& over : overReads) {
        const auto group = byGlyph.constFind(over.key);
        if (group != byGlyph.cend() && group->readings.size() >= 2) {
            // Once agreed, every reading of the glyph says one character.
            const std::optional<QChar> character = agreedReading(*group);
            if (character && !isPlacedMark(character->unicode()))
                elsewhere.insert(&over, *character);
        }
        // Inside a word, two characters on one run of ink may as well be
        // two letters that touch ("fi" in an interface's font): only a
        // reading alone tells that it is one glyph.
        if (over.wholeWord() && elsewhere.contains(&over))
            settledOverReads.emplace_back(&over, elsewhere.value(&over));
        else
            unsettled.push_back(&over);
    }
    // Those that nothing elsewhere settles are read alone. Ink wider than
    // tall is left as read: more likely glyphs that touch ("64") than one
    // glyph read as more.
    std::erase_if(unsettled, [](const OverRead* over) { return over->place.ink.width() > over->place.ink.height(); });
    if (readAlone && !unsettled.empty()) {
        // Each glyph once, however often it was read as more.
        std::vector<GlyphAlone> alone;
        QHash<QByteArray, std::size_t> readAt;
        for (const OverRead* over : unsettled) {
            if (!readAt.contains(over->key)) {
                readAt.insert(over->key, alone.size());
                alone.push_back(cutOut(grey, over->place));
            }
        }
        const std::vector<QString> texts = readAlone(alone);
        for (const OverRead* over : unsettled) {
            const std::size_t k = readAt.value(over->key);
            const QString text = k < texts.size() ? texts[k].trimmed() : QString();
            // One character, and no ligature of several ("\uFB01" for "fi").
            if (text.size() != 1 || isPlacedMark(text[0].unicode()) || text[0].isSpace()
                || text[0].decompositionTag() != QChar::NoDecomposition)
                continue;
            // A word of one glyph becomes what it reads as alone if that is
            // one of the characters read: alone, with nothing beside it, a
            // glyph can read as anything. Inside a word, a glyph that reads
            // as one character alone was read twice: it becomes what it
            // reads as elsewhere, or else what it reads as alone.
            if (!over->wholeWord())
                settledOverReads.emplace_back(over, elsewhere.value(over, text[0]));
            else if (over->word->text.contains(text[0]))
                settledOverReads.emplace_back(over, text[0]);
        }
    }
    // The last in each word first.
    std::stable_sort(settledOverReads.begin(), settledOverReads.end(),
                     [](const auto& a, const auto& b) { return a.first->position > b.first->position; });
    for (const auto& [over, character] : settledOverReads)
        becomeOne(*over, character);

    for (const LoneLetter& lone : loneLetters) {
        LineWord& word = *lone.word;
        QChar letter = word.text[0];
        // The very glyph read elsewhere, all alike, as one character is that
        // character (a zero read as "O" alone and as "0" in numbers); else
        // its height tells its case.
        const auto group = byGlyph.constFind(lone.key);
        const std::optional<QChar> elsewhere = group == byGlyph.cend() ? std::nullopt : agreedReading(*group);
        if (elsewhere && !isPlacedMark(elsewhere->unicode()))
            letter = *elsewhere;
        else if (const std::optional<bool> capital = heights.isCapital(lone.height))
            letter = *capital ? letter.toUpper() : letter.toLower();
        joinChoices(word, 0, word.text.size());
        word.text = QString(letter);
        QRect letterBox;
        for (const QRect& characterBox : word.characterBoxes)
            letterBox |= characterBox;
        word.characterBoxes = {letterBox.isEmpty() ? word.box : letterBox};
    }
}

} // namespace stillwick::vision
