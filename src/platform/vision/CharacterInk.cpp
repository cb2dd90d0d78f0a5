// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/CharacterInk.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace stillwick::vision {
namespace {

// What a boundary between two characters costs besides its distance from
// where the recogniser put it (in characters' widths): cutting through a
// glyph, and leaving a character without ink. Either weighs as much as a
// boundary a whole character away from its place: the recogniser is rarely
// further off, and glyphs that touch leave no blank to move to.
constexpr double kCutThroughInk = 1.0;
constexpr double kCharacterWithoutInk = 1.0;
// A boundary is looked for this many characters' widths from its place at
// most: further, it would cost more than cutting through a glyph.
constexpr double kBoundaryReach = 2.0;

// A character of a word: the UTF-16 positions that share one box (a pair of
// surrogates, or what the recogniser read as one).
struct InkCharacter {
    qsizetype start = 0;
    qsizetype count = 0;
    QRect box;
};

// A place to cut a word's ink: the edge before column x.
struct InkCut {
    int x = 0;
    double cost = 0;
};

std::vector<InkCharacter> inkCharactersOf(const LineWord& word)
{
    std::vector<InkCharacter> characters;
    if (word.characterBoxes.size() != std::size_t(word.text.size()))
        return characters;
    for (qsizetype k = 0; k < word.text.size(); ++k) {
        const QRect& box = word.characterBoxes[std::size_t(k)];
        if (box.isEmpty())
            return {};
        if (!characters.empty() && characters.back().box == box)
            ++characters.back().count;
        else
            characters.push_back({k, 1, box});
    }
    return characters;
}

// Fits the characters of one word to the ink of rows `top` to `bottom`,
// looking no further than columns `least` and `most`.
void fitWordToInk(const QImage& grey, int top, int bottom, int least, int most, LineWord& word)
{
    const std::vector<InkCharacter> characters = inkCharactersOf(word);
    if (characters.empty())
        return;
    const int first = characters.front().box.left();
    const int last = characters.back().box.right();
    const double width = double(last - first + 1) / double(characters.size());
    const int left = std::max(least, first - int(std::ceil(width)));
    const int right = std::min(most, last + int(std::ceil(width)));
    if (right < left)
        return;

    const int ground = groundOf(grey, QRect(QPoint(left, top), QPoint(right, bottom)));
    const int columns = right - left + 1;
    std::vector<bool> ink(std::size_t(columns), false);
    for (int y = top; y <= bottom; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = left; x <= right; ++x) {
            if (isInk(row[x], ground))
                ink[std::size_t(x - left)] = true;
        }
    }
    // inkBefore[i]: the columns of ink among the first i.
    std::vector<int> inkBefore(std::size_t(columns) + 1, 0);
    for (int i = 0; i < columns; ++i)
        inkBefore[std::size_t(i) + 1] = inkBefore[std::size_t(i)] + (ink[std::size_t(i)] ? 1 : 0);
    if (inkBefore.back() == 0)
        return;
    // Whether there is ink between two edges (the edge before a column).
    const auto holdsInk = [&](int from, int to) {
        return inkBefore[std::size_t(to - left)] > inkBefore[std::size_t(from - left)];
    };
    const auto inkAt = [&](int x) { return x >= left && x <= right && ink[std::size_t(x - left)]; };

    // Where the recogniser put the boundaries between characters: halfway
    // between their boxes.
    const std::size_t count = characters.size();
    std::vector<double> placed(count + 1, 0);
    placed[0] = first;
    placed[count] = last + 1;
    for (std::size_t k = 1; k < count; ++k)
        placed[k] = (characters[k - 1].box.right() + 1 + characters[k].box.left()) / 2.0;

    // Where the ink may be cut: the middle of every blank, the ends of the
    // columns looked at, and every boundary where it was put.
    std::vector<InkCut> cuts{{left, 0}, {right + 1, 0}};
    for (int x = left; x <= right;) {
        if (inkAt(x)) {
            ++x;
            continue;
        }
        const int start = x;
        while (x <= right && !inkAt(x))
            ++x;
        cuts.push_back({(start + x) / 2, 0});
    }
    for (const double place : placed) {
        const int x = std::clamp(int(std::lround(place)), left, right + 1);
        cuts.push_back({x, inkAt(x - 1) && inkAt(x) ? kCutThroughInk : 0});
    }
    std::sort(cuts.begin(), cuts.end(),
              [](const InkCut& a, const InkCut& b) { return a.x < b.x || (a.x == b.x && a.cost < b.cost); });
    cuts.erase(std::unique(cuts.begin(), cuts.end(), [](const InkCut& a, const InkCut& b) { return a.x == b.x; }),
               cuts.end());

    // The cheapest boundaries in order, each at one of the cuts within
    // kBoundaryReach characters of its place: costs[k][m] for boundaries 0 to k,
    // boundary k at near[k][m], the characters between them given ink.
    constexpr double kNone = std::numeric_limits<double>::infinity();
    std::vector<std::vector<std::size_t>> near(count + 1);
    std::vector<std::vector<double>> costs(count + 1);
    std::vector<std::vector<std::size_t>> from(count + 1);
    for (std::size_t k = 0; k <= count; ++k) {
        // The word's ends are those of the columns looked at: its first and
        // last characters take all the ink beside them (the hook of a "j",
        // faint edges apart from their glyph).
        const bool end = k == 0 || k == count;
        for (std::size_t j = 0; j < cuts.size(); ++j) {
            if (end ? cuts[j].x == (k == 0 ? left : right + 1)
                    : std::abs(cuts[j].x - placed[k]) <= kBoundaryReach * width + 1)
                near[k].push_back(j);
        }
        costs[k].assign(near[k].size(), kNone);
        from[k].assign(near[k].size(), 0);
        for (std::size_t m = 0; m < near[k].size(); ++m) {
            const InkCut& cut = cuts[near[k][m]];
            double cost = k == 0 ? 0 : kNone;
            for (std::size_t i = 0; k > 0 && i < near[k - 1].size(); ++i) {
                const InkCut& before = cuts[near[k - 1][i]];
                if (before.x >= cut.x)
                    continue;
                const double through = costs[k - 1][i] + (holdsInk(before.x, cut.x) ? 0 : kCharacterWithoutInk);
                if (through < cost) {
                    cost = through;
                    from[k][m] = i;
                }
            }
            costs[k][m] = cost + (end ? 0 : std::abs(cut.x - placed[k]) / width + cut.cost);
        }
    }
    const auto best = std::min_element(costs[count].begin(), costs[count].end());
    if (best == costs[count].end() || !std::isfinite(*best))
        return;
    std::vector<int> chosen(count + 1, 0);
    for (std::size_t k = count + 1, m = std::size_t(best - costs[count].begin()); k-- > 0;) {
        chosen[k] = cuts[near[k][m]].x;
        m = from[k][m];
    }

    for (std::size_t k = 0; k < count; ++k) {
        int inkLeft = -1;
        int inkRight = -1;
        for (int x = chosen[k]; x < chosen[k + 1]; ++x) {
            if (inkAt(x)) {
                if (inkLeft < 0)
                    inkLeft = x;
                inkRight = x;
            }
        }
        if (inkLeft < 0)
            continue;
        const InkCharacter& character = characters[k];
        const QRect box(QPoint(inkLeft, character.box.top()), QPoint(inkRight, character.box.bottom()));
        for (qsizetype p = character.start; p < character.start + character.count; ++p)
            word.characterBoxes[std::size_t(p)] = box;
    }
}

// Letters and digits that stand on the baseline in every font (none of them
// has a tail that may hang below it: a font of old-style figures hangs its
// 3, 4, 5, 7 and 9), and the small letters among them.
const QString kOnTheBaseline = QStringLiteral("abcdehiklmnorstuvwxzABCDEFGHIKLMNOPRSTUVWXYZ01268");
const QString kSmallLetters = QStringLiteral("acemnorsuvwxz");
// Small letters that hang below the baseline, from the small letters' height.
const QString kHanging = QStringLiteral("gpqy");
// Marks that reach below the baseline from above the small letters; a digit
// is taken for a bracket only (a "$" before a number is a price's).
const QString kTallMarks = QStringLiteral("()[]{}$|");
const QString kBrackets = QStringLiteral("()[]{}");
// A mark as tall as the digits, standing on the baseline, where a "*" is
// shorter.
constexpr QLatin1Char kPercent('%');
// Marks that keep clear of the baseline (not a "-" or "=", which a letter's
// bar read apart from its stem would be taken for).
const QString kRaisedMarks = QStringLiteral("*+~^\"'`");
// A mark the recogniser saw this likely at least is taken where the ink
// fits it and not what was read.
constexpr float kMarkLikelyEnough = 0.01f;
// A character reaches past the baseline or the small letters' height where
// its ink passes them by this share of the small letters' height at least (a
// pixel at least): round letters pass them by a little.
constexpr int kPassShare = 5;
// Letters that tell the baseline on a line: fewer leave it unknown.
constexpr std::size_t kLeastToTell = 3;

// The median of `values` (not empty).
int medianOf(std::vector<int> values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The likeliest of `marks` the recogniser saw at a character, if likely
// enough.
std::optional<QChar> likeliestMarkOf(const CharacterChoices& choices, const QString& marks)
{
    for (int k = 0; k < choices.count; ++k) {
        const QChar c = choices.characters[std::size_t(k)];
        if (marks.contains(c) && choices.probabilities[std::size_t(k)] >= kMarkLikelyEnough)
            return c;
    }
    return std::nullopt;
}

// Marks whose upper dot stands at the small letters' height, read for an
// "i" or a "j" whose dot is above it.
const QString kDotsAbove = QStringLiteral(":;");
// Letters that reach above the capitals or below the baseline in some
// fonts (a "j" both): their height alone does not tell them from a bracket.
const QString kPastBoth = QStringLiteral("fjJQ");
// A line may take the letters' heights of a line this many of its own
// heights away at most (the next line, or the one after a blank line).
constexpr int kLinesAround = 3;
// Letters that tell a line's baseline beyond doubt. On a line with only the
// fewest that tell one, marks misread as letters may outvote the letters
// ("s++;" read "stt;", whose "t"s stand clear of the baseline): such a line
// takes its baseline from the grid of the lines around it, where they stand
// in one.
constexpr std::size_t kEnoughToTell = kLeastToTell + 1;
// The lines around a line that show the grid it stands in: as far as this
// many of its heights.
constexpr int kGridReach = 5;

// A character of a line with the rows its ink takes.
struct SeenCharacter {
    LineWord* word;
    qsizetype at;
    int top;
    int bottom;
    QRect columns; // its columns, in the line's rows
};

// The longest run of rows of `box` holding ink against `ground`, from
// `top` to `bottom`: a glyph's body without what stands apart above or
// below it (a dot, an underscore of the line above).
std::pair<int, int> solidRowsOf(const QImage& grey, const QRect& box, int ground, int top, int bottom)
{
    std::pair<int, int> longest{top, top};
    int start = -1;
    for (int y = top; y <= bottom + 1; ++y) {
        bool ink = false;
        if (y <= bottom) {
            const uchar* row = grey.constScanLine(y);
            for (int x = box.left(); x <= box.right() && !ink; ++x)
                ink = isInk(row[x], ground);
        }
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            if (y - 1 - start > longest.second - longest.first)
                longest = {start, y - 1};
            start = -1;
        }
    }
    return longest;
}

// The characters of one line and what its letters tell: its baseline, the
// top of its small letters and of its capitals and digits (where enough of
// them stand on it to tell).
struct MarkedLine {
    std::vector<SeenCharacter> seen;
    std::size_t letters = 0; // standing on the baseline
    int ground = 0;
    int middle = 0;
    int height = 0;
    std::optional<int> baseline;
    std::optional<int> smallTop;
    std::optional<int> tallTop;
    // The height of the capitals and digits, baseline included.
    std::optional<int> tallHeight;
    // By how much a character's ink passes a height to pass it.
    int pass = 1;
    // By how many rows the baseline may be off: a line's letters tell its
    // own baseline to the pixel, the lines around tell it to within one
    // (their round letters may reach a row lower).
    int slack = 0;
};

MarkedLine measureLine(const QImage& grey, const QRect& line, std::vector<LineWord>& words)
{
    MarkedLine measured;
    const QRect rows = line & grey.rect();
    if (rows.isEmpty())
        return measured;
    measured.middle = rows.center().y();
    measured.height = rows.height();
    const int ground = groundOf(grey, rows);
    measured.ground = ground;
    std::vector<int> bottoms;
    std::vector<int> smallTops;
    std::vector<int> tallTops;
    for (LineWord& word : words) {
        if (word.characterBoxes.size() != std::size_t(word.text.size())
            || word.characterChoices.size() != std::size_t(word.text.size()))
            continue;
        for (qsizetype k = 0; k < word.text.size(); ++k) {
            const QRect& box = word.characterBoxes[std::size_t(k)];
            const QRect columns = QRect(QPoint(box.left(), rows.top()), QPoint(box.right(), rows.bottom())) & rows;
            if (columns.isEmpty())
                continue;
            const std::optional<std::pair<int, int>> ink = inkRowsOf(grey, columns, ground);
            if (!ink)
                continue;
            measured.seen.push_back({&word, k, ink->first, ink->second, columns});
            const QChar c = word.text.at(k);
            if (kOnTheBaseline.contains(c))
                bottoms.push_back(ink->second);
            if (kSmallLetters.contains(c))
                smallTops.push_back(ink->first);
            else if (kOnTheBaseline.contains(c))
                tallTops.push_back(ink->first);
        }
    }
    measured.letters = bottoms.size();
    if (bottoms.size() < kLeastToTell)
        return measured;
    const int baseline = medianOf(bottoms);
    measured.baseline = baseline;
    if (smallTops.size() >= 2)
        measured.smallTop = medianOf(smallTops);
    if (tallTops.size() >= 2) {
        measured.tallTop = medianOf(tallTops);
        measured.tallHeight = baseline - *measured.tallTop + 1;
    }
    const int smallHeight = measured.smallTop ? baseline - *measured.smallTop + 1 : (rows.height() + 1) / 2;
    measured.pass = std::max(1, smallHeight / kPassShare);
    return measured;
}

// Marks the recogniser reads a quote as where its strokes blur at small
// sizes: a star, a trade mark sign, a registered sign, a degree sign.
const QString kQuoteLookAlikes = QStringLiteral("*\u2122\u00AE\u00B0");
const QString kDoubleQuotes = QStringLiteral("\"\u201C\u201D");
const QString kSingleQuotes = QStringLiteral("'\u2018\u2019");
// The rows of a quote's strokes, each scaled to its strongest pixel, differ
// from its first row by no more than this share at any column: its strokes
// run straight down, tapering or fading (a wedge) but keeping their
// columns, where a star's arms cross its middle row in other columns.
constexpr double kStrokesAlike = 0.3;

// Whether the ink of `character` runs straight down: two rows of ink at
// least, each with its ink in the same columns, in the same proportions,
// as the first.
bool runsStraightDown(const QImage& grey, const SeenCharacter& character, int ground)
{
    const QRect& columns = character.columns;
    std::vector<double> first;
    int rows = 0;
    for (int y = character.top; y <= character.bottom; ++y) {
        const uchar* row = grey.constScanLine(y);
        int strongest = 0;
        for (int x = columns.left(); x <= columns.right(); ++x)
            strongest = std::max(strongest, std::abs(int(row[x]) - ground));
        if (strongest <= kInkContrast)
            continue;
        ++rows;
        for (int x = columns.left(); x <= columns.right(); ++x) {
            const double share = double(std::abs(int(row[x]) - ground)) / double(strongest);
            const std::size_t at = std::size_t(x - columns.left());
            if (first.size() <= at)
                first.push_back(share);
            else if (std::abs(share - first[at]) > kStrokesAlike)
                return false;
        }
    }
    return rows >= 2;
}

// Reads as the quote it is a mark of a line read as a star or a sign whose
// ink runs straight down, where the recogniser also saw a quote there: a
// quote's strokes keep their columns from top to bottom, where a star's
// arms do not. Of double and single quotes, the likelier one is taken.
void readQuotesByTheirStrokes(const QImage& grey, const MarkedLine& line)
{
    for (const SeenCharacter& character : line.seen) {
        QChar& c = character.word->text[character.at];
        if (!kQuoteLookAlikes.contains(c) || !runsStraightDown(grey, character, line.ground))
            continue;
        const CharacterChoices& choices = character.word->characterChoices[std::size_t(character.at)];
        const auto seen = [&](const QString& quotes) {
            float likelihood = 0;
            for (const QChar quote : quotes) {
                for (int k = 0; k < choices.count; ++k) {
                    if (choices.characters[std::size_t(k)] == quote)
                        likelihood += choices.probabilities[std::size_t(k)];
                }
            }
            return likelihood;
        };
        const float doubleQuote = seen(kDoubleQuotes);
        const float singleQuote = seen(kSingleQuotes);
        if (std::max(doubleQuote, singleQuote) >= kMarkLikelyEnough)
            c = doubleQuote >= singleQuote ? QLatin1Char('"') : QLatin1Char('\'');
    }
}

// Whether a "t" read on `line` lacks its crossbar: no ink right of its stem
// (as the stem stands halfway down the small letters) from the small
// letters' top to a pass below it, where a "t" crosses its stem. An "i"
// holds nothing there: its dot stands above the small letters, and a serif
// at their top reaches to the left.
bool withoutCrossbar(const QImage& grey, const MarkedLine& line, const SeenCharacter& character)
{
    const int baseline = *line.baseline;
    const int smallTop = *line.smallTop;
    // Both rise above the small letters: a glyph that does not (cut by the
    // picture's edge) shows neither.
    if (character.top >= smallTop)
        return false;
    const QRect& columns = character.columns;
    const auto inkAt = [&](int x, int y) { return isInk(grey.constScanLine(y)[x], line.ground); };
    // The stem: of the runs of ink halfway down, the one nearest the middle
    // of the character's columns (a neighbour's stem may stand at its edge).
    const int middle = (smallTop + baseline) / 2;
    const int centre = columns.left() + columns.right();
    int stemRight = -1;
    int nearest = std::numeric_limits<int>::max();
    for (int x = columns.left(); x <= columns.right();) {
        if (!inkAt(x, middle)) {
            ++x;
            continue;
        }
        const int start = x;
        while (x <= columns.right() && inkAt(x, middle))
            ++x;
        if (std::abs(start + x - 1 - centre) < nearest) {
            nearest = std::abs(start + x - 1 - centre);
            stemRight = x - 1;
        }
    }
    if (stemRight < 0)
        return false;
    for (int y = std::max(smallTop, 0); y <= std::min(smallTop + line.pass, grey.height() - 1); ++y) {
        for (int x = stemRight + 1; x <= columns.right(); ++x) {
            if (inkAt(x, y))
                return false;
        }
    }
    return true;
}

// Whether an "F" read on `line` turns into its top bar round: its top row
// begins right of the left edge of its stem (as the stem stands halfway
// between the small letters' top and the baseline), where the bar of an
// "F" meets its stem square or reaches left of it (a serif). An "f" arches
// from its stem into its hook.
bool roundAtTheTop(const QImage& grey, const MarkedLine& line, const SeenCharacter& character)
{
    const int baseline = *line.baseline;
    const int smallTop = *line.smallTop;
    const int pass = line.pass;
    if (character.top >= smallTop - pass || character.bottom < baseline - pass)
        return false;
    const QRect& columns = character.columns;
    const auto inkAt = [&](int x, int y) { return isInk(grey.constScanLine(y)[x], line.ground); };
    const auto leftOf = [&](int y) {
        int x = columns.left();
        while (x <= columns.right() && !inkAt(x, y))
            ++x;
        return x;
    };
    const int stemLeft = leftOf((smallTop + baseline + 1) / 2);
    if (stemLeft > columns.right())
        return false;
    // The stem runs straight up to the small letters' top.
    for (int y = smallTop; y <= baseline; ++y) {
        if (leftOf(y) != stemLeft)
            return false;
    }
    const int top = leftOf(character.top);
    return top > stemLeft && top <= columns.right();
}

// Whether a mark read as a comma on `line` holds no ink below the baseline,
// in its columns or the one either side, down half a small letter's height
// (the line's box may end above it): a comma's tail hangs there, and a
// period keeps to the baseline.
bool keepsToTheBaseline(const QImage& grey, const MarkedLine& line, const SeenCharacter& character)
{
    const int baseline = *line.baseline;
    const int smallHeight = line.smallTop ? baseline - *line.smallTop + 1 : line.pass * kPassShare;
    const int from = baseline + line.pass;
    const int to = std::min(from + std::max(smallHeight / 2, 1) - 1, grey.height() - 1);
    const int left = std::max(character.columns.left() - 1, 0);
    const int right = std::min(character.columns.right() + 1, grey.width() - 1);
    for (int y = from; y <= to; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = left; x <= right; ++x) {
            if (isInk(row[x], line.ground))
                return false;
        }
    }
    return true;
}

// Letters that a bracket is read as and whose height alone does not tell
// it (they may reach past the baseline or the capitals).
const QString kHookedLetters = QStringLiteral("jJ");

// The square bracket whose shape the ink of `character` has, if any: one
// piece along a straight stem (ink in every row in the columns the stem
// takes halfway down), with a bar at its top and one at its bottom reaching
// from the stem to one side, as far as each other, and no row between them
// reaching further: "[" where the bars reach right, "]" where they reach
// left. A "j" holds its dot apart from its stem, and the foot of a "J" turns
// up into a hook whose tip reaches past its lowest row.
std::optional<QChar> bracketByShape(const QImage& grey, const SeenCharacter& character, int ground)
{
    const QRect& columns = character.columns;
    const int top = character.top;
    const int bottom = character.bottom;
    if (bottom - top + 1 < 4)
        return std::nullopt;
    const auto inkAt = [&](int x, int y) { return isInk(grey.constScanLine(y)[x], ground); };
    // The leftmost and the rightmost column of ink of a row, if any.
    const auto inkOf = [&](int y) -> std::optional<std::pair<int, int>> {
        int left = -1;
        int right = -1;
        for (int x = columns.left(); x <= columns.right(); ++x) {
            if (inkAt(x, y)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        return left < 0 ? std::nullopt : std::optional<std::pair<int, int>>({left, right});
    };
    const std::optional<std::pair<int, int>> stem = inkOf((top + bottom) / 2);
    const std::optional<std::pair<int, int>> upper = inkOf(top);
    const std::optional<std::pair<int, int>> lower = inkOf(bottom);
    if (!stem || !upper || !lower)
        return std::nullopt;
    for (int y = top; y <= bottom; ++y) {
        bool onStem = false;
        for (int x = stem->first; x <= stem->second && !onStem; ++x)
            onStem = inkAt(x, y);
        if (!onStem)
            return std::nullopt;
    }
    const bool left = upper->first < stem->first && lower->first < stem->first;
    const bool right = upper->second > stem->second && lower->second > stem->second;
    if (left == right)
        return std::nullopt;
    if (left ? std::abs(upper->first - lower->first) > 1 : std::abs(upper->second - lower->second) > 1)
        return std::nullopt;
    for (int y = top + 1; y < bottom; ++y) {
        const std::optional<std::pair<int, int>> ink = inkOf(y);
        if (ink && (left ? ink->first < lower->first : ink->second > lower->second))
            return std::nullopt;
    }
    return left ? QLatin1Char(']') : QLatin1Char('[');
}

// Reads again the characters of a line that tells its baseline.
void readByTheLine(const QImage& grey, const MarkedLine& line)
{
    const int baseline = *line.baseline;
    const int pass = line.pass;
    for (const SeenCharacter& character : line.seen) {
        QChar& c = character.word->text[character.at];
        const CharacterChoices& choices = character.word->characterChoices[std::size_t(character.at)];
        const bool below = character.bottom >= baseline + pass;
        // Above the small letters: past their height, or, where the line
        // has too few to tell it, as high as its capitals and digits.
        const bool aboveSmall = line.smallTop ? character.top <= *line.smallTop - pass
                                              : line.tallTop && character.top <= *line.tallTop + pass;
        const bool onBaseline = character.bottom > baseline - pass;
        // Above the capitals and digits: no letter or digit that also
        // reaches below the baseline does both.
        const bool aboveTall = line.tallTop && character.top <= *line.tallTop - pass;
        // From the digits' top to the baseline, to the pixel.
        const bool asTallAsDigits =
            line.tallTop && character.top <= *line.tallTop && character.bottom >= baseline - line.slack;
        // An "i" or a "j" holds its dot above the small letters.
        const bool dotted = c == QLatin1Char('i') || c == QLatin1Char('j');
        std::optional<QChar> mark;
        if (dotted && line.smallTop && character.top > *line.smallTop - pass)
            mark = likeliestMarkOf(choices, kDotsAbove);
        else if (below
                 && (kOnTheBaseline.contains(c) || ((kHanging.contains(c) || kRaisedMarks.contains(c)) && aboveSmall)
                     || (aboveTall && c.isLetterOrNumber() && !kPastBoth.contains(c))))
            mark = likeliestMarkOf(choices, c.isDigit() ? kBrackets : kTallMarks);
        else if (c == QLatin1Char('*') && asTallAsDigits)
            mark = likeliestMarkOf(choices, QString(kPercent));
        else if (!onBaseline && (kOnTheBaseline.contains(c) || c == QLatin1Char('#')))
            mark = likeliestMarkOf(choices, kRaisedMarks);
        // A small letter whose body (not an underscore of the line above)
        // rises above the small letters: a "$" that keeps to the baseline.
        else if (kSmallLetters.contains(c) && line.smallTop && character.top <= *line.smallTop - pass
                 && solidRowsOf(grey, character.columns, line.ground, character.top, character.bottom).first
                     <= *line.smallTop - pass)
            mark = likeliestMarkOf(choices, kTallMarks);
        else if (below && aboveTall && kHookedLetters.contains(c)) {
            if (const std::optional<QChar> bracket = bracketByShape(grey, character, line.ground))
                mark = likeliestMarkOf(choices, QString(*bracket));
        } else if (c == QLatin1Char('t') && line.smallTop && withoutCrossbar(grey, line, character))
            mark = likeliestMarkOf(choices, QStringLiteral("i"));
        else if (c == QLatin1Char(',') && keepsToTheBaseline(grey, line, character))
            mark = likeliestMarkOf(choices, QStringLiteral("."));
        else if (c == QLatin1Char('F') && line.smallTop && roundAtTheTop(grey, line, character))
            mark = QLatin1Char('f');
        if (mark)
            c = *mark;
    }
}

// Reads again the characters of a line too short to tell its baseline, by
// the height of the capitals and digits of a line around it: ink taller
// than they are by `pass` reaches past them (above or below), which only a
// bracket, a "$" or a "|" does (and a "j" or a "J", taken for a bracket only
// where its ink has a square bracket's shape).
void readByTheLinesAround(const QImage& grey, const MarkedLine& line, int tallHeight, int pass)
{
    for (const SeenCharacter& character : line.seen) {
        QChar& c = character.word->text[character.at];
        if (character.bottom - character.top + 1 < tallHeight + pass)
            continue;
        const CharacterChoices& choices = character.word->characterChoices[std::size_t(character.at)];
        std::optional<QChar> mark;
        if ((c.isLetterOrNumber() && !kPastBoth.contains(c)) || kRaisedMarks.contains(c)) {
            mark = likeliestMarkOf(choices, c.isDigit() ? kBrackets : kTallMarks);
        } else if (kHookedLetters.contains(c)) {
            if (const std::optional<QChar> bracket = bracketByShape(grey, character, line.ground))
                mark = likeliestMarkOf(choices, QString(*bracket));
        }
        if (mark)
            c = *mark;
    }
}

// `line` with the baseline and the letters' heights of the grid of lines
// around it, where the lines that tell their baselines beyond doubt
// (`telling`, by their middles) stand in one near it: their baselines a
// whole number of one pitch apart (the rows of a terminal, of code), and
// `line` in a row of it.
std::optional<MarkedLine> placedInTheGrid(const MarkedLine& line, const std::vector<const MarkedLine*>& telling)
{
    const int reach = kGridReach * line.height;
    const auto byMiddle = [](const MarkedLine* other, int middle) { return other->middle < middle; };
    const auto from = std::lower_bound(telling.begin(), telling.end(), line.middle - reach, byMiddle);
    const auto to = std::lower_bound(from, telling.end(), line.middle + reach + 1, byMiddle);
    const std::vector<const MarkedLine*> around(from, to);
    if (around.empty())
        return std::nullopt;
    // Rows: lines of one row (the runs of ink of a table's row) share a
    // baseline to the pixel.
    std::vector<int> baselines;
    for (const MarkedLine* other : around)
        baselines.push_back(*other->baseline);
    std::sort(baselines.begin(), baselines.end());
    std::vector<int> rows;
    for (const int baseline : baselines) {
        if (rows.empty() || baseline - rows.back() > 1)
            rows.push_back(baseline);
    }
    // Three rows at least show a grid.
    if (rows.size() < 3)
        return std::nullopt;
    int pitch = std::numeric_limits<int>::max();
    for (std::size_t k = 1; k < rows.size(); ++k)
        pitch = std::min(pitch, rows[k] - rows[k - 1]);
    if (pitch < line.height / 2)
        return std::nullopt;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const int apart = rows[k] - rows[0];
        const int steps = (apart + pitch / 2) / pitch;
        if (std::abs(apart - steps * pitch) > 1)
            return std::nullopt;
    }
    const MarkedLine* nearest = *std::min_element(around.begin(), around.end(), [&](const auto* a, const auto* b) {
        return std::abs(a->middle - line.middle) < std::abs(b->middle - line.middle);
    });
    // The line's ink centres on its row as the nearest line's does, to a
    // quarter of a pitch (a short line's ink may take in less of the row).
    const int apart = line.middle - nearest->middle;
    const int steps = int(std::lround(double(apart) / double(pitch)));
    if (4 * std::abs(apart - steps * pitch) > pitch)
        return std::nullopt;
    const int shift = steps * pitch;
    MarkedLine placed = line;
    const auto shifted = [&](const std::optional<int>& row) {
        return row ? std::optional<int>(*row + shift) : std::nullopt;
    };
    placed.baseline = shifted(nearest->baseline);
    placed.smallTop = shifted(nearest->smallTop);
    placed.tallTop = shifted(nearest->tallTop);
    placed.tallHeight = nearest->tallHeight;
    placed.pass = nearest->pass;
    placed.slack = 1;
    return placed;
}

// Values of one pixel drawn twice alike differ by no more than this.
constexpr int kSamePixel = 16;

// The pitch of the characters of a line: the distance from the first
// character of its words to the last over the characters between, or
// nothing where too few characters tell it. (One glyph's ink may sit to
// either side of its cell; over a word it evens out.)
std::optional<int> characterPitchOf(const std::vector<LineWord>& words)
{
    int span = 0;
    int steps = 0;
    for (const LineWord& word : words) {
        if (word.characterBoxes.size() < 2 || word.characterBoxes.size() != std::size_t(word.text.size()))
            continue;
        const QRect& first = word.characterBoxes.front();
        const QRect& last = word.characterBoxes.back();
        if (first.isEmpty() || last.isEmpty())
            continue;
        span += last.center().x() - first.center().x();
        steps += int(word.characterBoxes.size()) - 1;
    }
    if (steps < int(kLeastToTell))
        return std::nullopt;
    const int pitch = (span + steps / 2) / steps;
    return pitch > 1 ? std::optional<int>(pitch) : std::nullopt;
}

// Whether the `width` columns from `left` and those from `left + width` of
// `rows` hold the same glyph: both hold ink, alike to the pixel, and not
// the same in every column (a stroke drawn on, a long dash or a rule, is
// alike wherever it is cut), unless the glyph is itself such a `stroke`.
bool sameGlyphTwice(const QImage& grey, const QRect& rows, int left, int width, int ground, bool stroke)
{
    if (left < 0 || left + 2 * width > grey.width() || width < 3)
        return false;
    bool ink = false;
    bool varies = false;
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = left; x < left + width; ++x) {
            if (std::abs(int(row[x]) - int(row[x + width])) > kSamePixel)
                return false;
            ink = ink || isInk(row[x], ground);
            varies = varies || (x > left && std::abs(int(row[x]) - int(row[x - 1])) > kInkContrast);
        }
    }
    return ink && (varies || stroke);
}

// Reads twice a character given the ink of two glyphs alike, one pitch
// apart: the recogniser reads a character repeated without a blank between
// its glyphs (the "++" of "++i", two "=" at small sizes) as the character
// once. An underscore fills its cell from edge to edge, so underscores in a
// row are one stroke ("__init__"): read as an underscore, a stroke alike
// in every cell it crosses is an underscore in each.
void splitRepeatedGlyphs(const QImage& grey, const QRect& rows, std::vector<LineWord>& words)
{
    const std::optional<int> pitch = characterPitchOf(words);
    if (!pitch)
        return;
    const int ground = groundOf(grey, rows);
    for (LineWord& word : words) {
        if (word.characterBoxes.size() != std::size_t(word.text.size()))
            continue;
        const bool hasChoices = word.characterChoices.size() == std::size_t(word.text.size());
        for (qsizetype k = 0; k < word.text.size(); ++k) {
            const QRect box = word.characterBoxes[std::size_t(k)];
            const QChar c = word.text.at(k);
            const bool stroke = c == QLatin1Char('_');
            // The pitch is told only to within a pixel: the glyphs are
            // looked for that far either side of it.
            if (c.isSurrogate() || c.isSpace() || box.width() * 2 < (*pitch - 1) * 3
                || (!stroke && box.width() > 2 * (*pitch + 1) + 1))
                continue;
            if ((k > 0 && word.characterBoxes[std::size_t(k - 1)] == box)
                || (k + 1 < word.text.size() && word.characterBoxes[std::size_t(k + 1)] == box))
                continue;
            int apart = 0;
            for (int p = *pitch - 1; p <= *pitch + 1 && apart == 0; ++p) {
                if ((stroke || 2 * p >= box.width() - 1) && p < box.width()
                    && sameGlyphTwice(grey, rows, box.left(), p, ground, stroke))
                    apart = p;
            }
            if (apart == 0)
                continue;
            // A character of the word seen at the second glyph (one the
            // fitting left without ink) is its reading already.
            const int secondLeft = box.left() + apart;
            const int secondRight = box.left() + 2 * apart - 1;
            bool readAlready = false;
            for (qsizetype j = 0; j < word.text.size() && !readAlready; ++j) {
                const QRect& other = word.characterBoxes[std::size_t(j)];
                readAlready = other != box && other.center().x() >= secondLeft && other.center().x() <= secondRight;
            }
            if (readAlready)
                continue;
            const QRect first(QPoint(box.left(), box.top()), QPoint(box.left() + apart - 1, box.bottom()));
            const QRect second(QPoint(box.left() + apart, box.top()),
                               QPoint(std::max(box.right(), box.left() + 2 * apart - 1), box.bottom()));
            word.text.insert(k + 1, c);
            word.characterBoxes[std::size_t(k)] = first;
            word.characterBoxes.insert(word.characterBoxes.begin() + std::ptrdiff_t(k + 1), second);
            if (hasChoices)
                word.characterChoices.insert(word.characterChoices.begin() + std::ptrdiff_t(k + 1),
                                             word.characterChoices[std::size_t(k)]);
            // The next character's box starts past the glyph now read.
            if (k + 2 < word.text.size()) {
                QRect& next = word.characterBoxes[std::size_t(k + 2)];
                if (next.left() <= second.right() && next.right() > second.right())
                    next.setLeft(second.right() + 1);
            }
            // The second glyph is looked at in its turn: a stroke may cross
            // more cells.
        }
    }
}

} // namespace

void readMarksByTheirHeight(const QImage& grey, const std::vector<ReadLine>& lines)
{
    std::vector<MarkedLine> measured;
    measured.reserve(lines.size());
    for (const ReadLine& line : lines)
        measured.push_back(line.words ? measureLine(grey, line.box, *line.words) : MarkedLine{});
    // The lines that tell their baselines beyond doubt, and those that tell
    // the capitals' height, by their middles.
    std::vector<const MarkedLine*> telling;
    std::vector<const MarkedLine*> tallTelling;
    int tallest = 0;
    for (const MarkedLine& line : measured) {
        if (line.baseline && line.letters >= kEnoughToTell)
            telling.push_back(&line);
        if (line.baseline && line.tallHeight) {
            tallTelling.push_back(&line);
            tallest = std::max(tallest, line.height);
        }
    }
    const auto byMiddle = [](const MarkedLine* a, const MarkedLine* b) { return a->middle < b->middle; };
    std::stable_sort(telling.begin(), telling.end(), byMiddle);
    std::stable_sort(tallTelling.begin(), tallTelling.end(), byMiddle);
    for (MarkedLine& line : measured) {
        if (line.seen.empty())
            continue;
        readQuotesByTheirStrokes(grey, line);
        if (!(line.baseline && line.letters >= kEnoughToTell)) {
            const std::optional<MarkedLine> placed = placedInTheGrid(line, telling);
            if (placed) {
                readByTheLine(grey, *placed);
                if (placed->tallHeight)
                    readByTheLinesAround(grey, *placed, *placed->tallHeight, placed->pass);
                continue;
            }
        }
        if (line.baseline) {
            readByTheLine(grey, line);
            continue;
        }
        // Too few letters to tell the baseline (a lone brace) and no grid
        // around: the heights of the letters of the nearest line that tells
        // them, a line or two away in the same text, tell a bracket taller
        // than any letter.
        const MarkedLine* nearest = nullptr;
        const auto before = [](const MarkedLine* other, int middle) { return other->middle < middle; };
        const int reach = kLinesAround * tallest;
        const auto to = std::lower_bound(tallTelling.begin(), tallTelling.end(), line.middle + reach + 1, before);
        for (auto it = std::lower_bound(tallTelling.begin(), tallTelling.end(), line.middle - reach, before); it != to;
             ++it) {
            const MarkedLine& other = **it;
            const int distance = std::abs(other.middle - line.middle);
            if (distance <= kLinesAround * other.height
                && (!nearest || distance < std::abs(nearest->middle - line.middle)))
                nearest = &other;
        }
        if (nearest)
            readByTheLinesAround(grey, line, *nearest->tallHeight, nearest->pass);
    }
}

void fitCharactersToInk(const QImage& grey, const QRect& line, std::vector<LineWord>& words)
{
    std::vector<std::size_t> order(words.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return words[a].box.x() < words[b].box.x(); });
    QRect rows = line;
    for (const LineWord& word : words)
        rows |= word.box;
    rows &= grey.rect();
    if (rows.isEmpty())
        return;
    const int ground = groundOf(grey, rows);
    const auto blank = [&](int x) {
        for (int y = rows.top(); y <= rows.bottom(); ++y) {
            if (isInk(grey.constScanLine(y)[x], ground))
                return false;
        }
        return true;
    };
    // Where two neighbouring words part: the widest blank between the
    // middles of the last character of one and the first of the other (the
    // space, where the recogniser's boxes may reach into a glyph), or
    // halfway between their boxes. The edge before the column it gives.
    const auto parting = [&](const LineWord& before, const LineWord& after) {
        const auto middle = [](const LineWord& word, bool last) {
            const QRect& box = word.characterBoxes.empty()
                ? word.box
                : (last ? word.characterBoxes.back() : word.characterBoxes.front());
            return box.isEmpty() ? (last ? word.box.right() : word.box.left()) : box.center().x();
        };
        const int from = std::max(middle(before, true) + 1, rows.left());
        const int to = std::min(middle(after, false) - 1, rows.right());
        int best = (before.box.right() + 1 + after.box.left()) / 2;
        int widest = 0;
        for (int x = from; x <= to;) {
            if (!blank(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x <= to && blank(x))
                ++x;
            if (x - start > widest) {
                widest = x - start;
                best = (start + x) / 2;
            }
        }
        return best;
    };
    std::vector<int> partings; // before each word but the first
    for (std::size_t n = 1; n < order.size(); ++n)
        partings.push_back(parting(words[order[n - 1]], words[order[n]]));
    for (std::size_t n = 0; n < order.size(); ++n) {
        LineWord& word = words[order[n]];
        // The line's own box bounds its first and last words: ink beyond it
        // is not the line's (the edge of a window beside it).
        const int least = n > 0 ? partings[n - 1] : line.left();
        const int most = n + 1 < order.size() ? partings[n] - 1 : line.right();
        fitWordToInk(grey, rows.top(), rows.bottom(), std::max(least, 0), std::min(most, grey.width() - 1), word);
    }
    splitRepeatedGlyphs(grey, rows, words);
}

} // namespace stillwick::vision
