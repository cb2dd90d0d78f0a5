// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/CellCount.h"

#include "platform/vision/LineNetwork.h"

#include <QByteArray>
#include <QHash>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace stillwick::vision {
namespace {

// A glyph that the rest of the image reads as one character: read so this
// many times at least, and at least this many times as often as any other.
constexpr int kLeastKnownReadings = 2;
constexpr int kKnownMajority = 2;
// A line fits a grid another line shows where this share of its characters
// at least stand within this share of a pitch of their cells' middles, and
// this many glyphs apart from their neighbours at least stand each inside
// one cell (as a line showing a grid of its own).
constexpr double kLeastNearCells = 0.8;
constexpr double kMiddleShare = 0.3;
constexpr int kLeastApartGlyphs = 2;
// Cells narrower than this are not told apart by where the recogniser
// placed characters: a pixel more or less between two of them is a large
// share of a cell, and lines read with characters dropped or doubled show
// a pitch a pixel off.
constexpr int kLeastPlacedPitch = 8;
// Grids narrower than this are not a text's: the ink of one glyph repeats
// in them.
constexpr int kLeastCellPitch = 4;
// A picture's pitch shows in its pixels where the cells of one grid repeat
// more than this many times as often as those of another.
constexpr double kRepeatMajority = 1.5;
// Most glyph cells of a picture whose characters stand in a grid repeat in
// it (a terminal's text): at least this share.
constexpr double kLeastRepeatedShare = 0.5;
// A usual distance between neighbouring characters is told by this many
// pairs of them at least.
constexpr std::size_t kLeastPlacedPairs = 4;
// A word's cells read again are set apart by blank columns, this share of
// a pitch and one at least, with room around them as a glyph read alone
// has: this share of the line's height, and so many pixels at least.
constexpr int kLeastCellGap = 1;
constexpr int kCellGapDivisor = 4;
constexpr int kApartMarginDivisor = 2;
constexpr int kLeastApartMargin = 3;
// How far the recogniser's boxes stray from where the ink they hold is:
// two ways of counting a word whose characters stand this near alike to
// their cells' middles, all told, are not told apart by their places, and a
// character boxed this far over its cell's edge is still inside it.
constexpr int kBoxScatter = 1;

int floorDivide(int a, int b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// One cell of a line: its pixels whole (the same character drawn in two
// cells gives the same), and its ink cut out as a key that the same glyph
// gives on any line.
struct CellPixels {
    bool glyph = false;
    QByteArray whole;
    QByteArray key;
};

// The cell of `box` starting at `left`: whether it holds a glyph, and with
// `withPixels` its pixels.
CellPixels pixelsOfCell(const QImage& grey, const QRect& box, int left, int pitch, int ground, bool withPixels)
{
    CellPixels cell;
    const int first = std::max(left, box.left());
    const int last = std::min(left + pitch - 1, box.right());
    if (first > last)
        return cell;
    int inkLeft = -1;
    int inkRight = -1;
    int inkTop = -1;
    int inkBottom = -1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = first; x <= last; ++x) {
            if (!isInk(row[x], ground))
                continue;
            inkLeft = inkLeft < 0 ? x : std::min(inkLeft, x);
            inkRight = std::max(inkRight, x);
            inkTop = inkTop < 0 ? y : inkTop;
            inkBottom = y;
            // A glyph drawn in its cell has ink inside it; a neighbour's
            // glyph running over leaves ink on the cell's edge columns only.
            if (x > left && x < left + pitch - 1)
                cell.glyph = true;
        }
    }
    if (inkLeft < 0 || !withPixels)
        return cell;
    const int size[] = {last - first + 1, inkRight - inkLeft + 1, inkBottom - inkTop + 1};
    cell.whole.append(reinterpret_cast<const char*>(size), sizeof(int));
    for (int y = box.top(); y <= box.bottom(); ++y)
        cell.whole.append(reinterpret_cast<const char*>(grey.constScanLine(y)) + first, last - first + 1);
    cell.key.append(reinterpret_cast<const char*>(size + 1), 2 * sizeof(int));
    for (int y = inkTop; y <= inkBottom; ++y)
        cell.key.append(reinterpret_cast<const char*>(grey.constScanLine(y)) + inkLeft, inkRight - inkLeft + 1);
    return cell;
}

// A word whose characters stand on one run of cells holding glyphs, and on
// no other word's.
struct WordOnCells {
    LineWord* word = nullptr;
    int firstCell = 0; // of the run
    int pitch = 0;
    int phase = 0;
    QRect line;
    int ground = 0;
    std::vector<CellPixels> cells;
    // Whether the line's grid is the one the picture's lines of its pitch
    // agree on: a line of a proportional font (a button's label) can show a
    // grid of its own, in which its characters' places tell nothing.
    bool agreed = false;

    int cellOf(const QRect& characterBox) const
    {
        return floorDivide(int(std::floor(characterBox.left() + characterBox.width() / 2.0)) - phase, pitch);
    }
    QRect boxOf(std::size_t cell) const
    {
        return QRect(phase + (firstCell + int(cell)) * pitch, line.top(), pitch, line.height());
    }
};

// How a reading of a word was given as many characters as its cells: one
// character taken out, one put in, or two read off one glyph taken for the
// one character that glyph reads as elsewhere.
enum class CountChange { takenOut, putIn, joined };

// A reading of a word with as many characters as its cells: the text, which
// character of the reading each cell holds (-1 for one put in), and where
// one was taken out, put in or joined.
struct CountedReading {
    QString text;
    std::vector<qsizetype> from;
    qsizetype changed = 0;
    CountChange change = CountChange::takenOut;
    int agreeing = 0; // cells read alike elsewhere, less those read otherwise
    int placed = 0;
    // How unlikely the recogniser found the character taken out.
    float doubt = 0;
    // How far the characters stand from their cells' middles, in pixels
    // all told.
    double offset = 0;
};

class CellGlyphReadings {
public:
    void add(const QByteArray& key, QChar read) { ++m_votes[key][read.unicode()]; }

    std::optional<QChar> known(const QByteArray& key) const
    {
        const auto it = m_votes.constFind(key);
        if (it == m_votes.cend())
            return std::nullopt;
        int most = 0;
        int next = 0;
        char16_t winner = 0;
        for (const auto& [character, count] : *it) {
            if (count > most) {
                next = most;
                most = count;
                winner = character;
            } else {
                next = std::max(next, count);
            }
        }
        if (most < kLeastKnownReadings || most < kKnownMajority * next || isPlacedMark(winner))
            return std::nullopt;
        return QChar(winner);
    }

private:
    QHash<QByteArray, std::map<char16_t, int>> m_votes;
};

// Weighs `candidate` against the cells where the ways weighed give them
// different characters (`varies`; elsewhere the cells tell none of them
// apart): false where cells of the same pixels would hold different
// characters; it agrees with as many cells more as its glyphs read as
// elsewhere than not.
bool weighCounted(const WordOnCells& word, const CellGlyphReadings& readings, const std::vector<bool>& varies,
                  CountedReading& candidate)
{
    const std::size_t count = word.cells.size();
    for (std::size_t i = 0; i < count; ++i) {
        const QChar character = candidate.text[qsizetype(i)];
        const qsizetype from = candidate.from[i];
        if (from >= 0) {
            const QRect& characterBox = word.word->characterBoxes[std::size_t(from)];
            const QRect cell = word.boxOf(i);
            if (word.cellOf(characterBox) == word.firstCell + int(i))
                ++candidate.placed;
            if (word.agreed)
                candidate.offset +=
                    std::abs(characterBox.left() + characterBox.width() / 2.0 - (cell.left() + cell.width() / 2.0));
        }
        if (!varies[i])
            continue;
        if (const std::optional<QChar> known = readings.known(word.cells[i].key);
            known && !isPlacedMark(character.unicode()))
            candidate.agreeing += *known == character ? 1 : -1;
        for (std::size_t j = 0; j < count; ++j) {
            if (j != i && word.cells[i].whole == word.cells[j].whole && candidate.text[qsizetype(j)] != character)
                return false;
        }
    }
    return true;
}

std::vector<CountedReading> countedReadingsOf(const WordOnCells& word, const CellGlyphReadings& readings)
{
    const QString& text = word.word->text;
    const qsizetype count = qsizetype(word.cells.size());
    std::vector<CountedReading> candidates;
    if (text.size() == count + 1) {
        for (qsizetype p = 0; p < text.size(); ++p) {
            CountedReading candidate{QString(text).remove(p, 1), {}, p, CountChange::takenOut};
            const std::vector<CharacterChoices>& choices = word.word->characterChoices;
            if (choices.size() == std::size_t(text.size())) {
                if (const std::optional<float> probability = choices[std::size_t(p)].probabilityOf(text[p]))
                    candidate.doubt = 1.0f - *probability;
            }
            for (qsizetype k = 0; k < text.size(); ++k) {
                if (k != p)
                    candidate.from.push_back(k);
            }
            candidates.push_back(std::move(candidate));
        }
        // One glyph read as two characters ("O@" for a "0"), neither of them
        // what the glyph reads as elsewhere: taking out either leaves a
        // character the rest of the image reads otherwise.
        for (qsizetype p = 0; p + 1 < text.size(); ++p) {
            const std::optional<QChar> known = readings.known(word.cells[std::size_t(p)].key);
            if (!known || *known == text[p] || *known == text[p + 1])
                continue;
            CountedReading candidate{QString(text).replace(p, 2, *known), {}, p, CountChange::joined};
            for (qsizetype i = 0; i < count; ++i)
                candidate.from.push_back(i < p ? i : i == p ? -1 : i + 1);
            candidates.push_back(std::move(candidate));
        }
    } else if (text.size() + 1 == count) {
        // A character is not put in a cell that holds one boxed inside it
        // (but for the scatter of the recogniser's boxes): it was read
        // there, not lost. (A character boxed over two cells may be a glyph
        // read together with a neighbour it lost.)
        std::vector<bool> held(std::size_t(count), false);
        for (const QRect& characterBox : word.word->characterBoxes) {
            const int cell = word.cellOf(characterBox) - word.firstCell;
            if (cell >= 0 && cell < count && characterBox.left() >= word.boxOf(std::size_t(cell)).left() - kBoxScatter
                && characterBox.right() <= word.boxOf(std::size_t(cell)).right() + kBoxScatter)
                held[std::size_t(cell)] = true;
        }
        for (qsizetype p = 0; p <= text.size(); ++p) {
            if (held[std::size_t(p)])
                continue;
            // The character of the cell put in: what its glyph reads as
            // elsewhere, or what a neighbouring cell of the same pixels
            // holds (a glyph drawn twice, read once).
            std::optional<QChar> character = readings.known(word.cells[std::size_t(p)].key);
            for (const qsizetype i : {p - 1, p + 1}) {
                if (!character && i >= 0 && i < count
                    && word.cells[std::size_t(i)].whole == word.cells[std::size_t(p)].whole)
                    character = text[i < p ? i : i - 1];
            }
            if (!character)
                continue;
            CountedReading candidate{QString(text).insert(p, *character), {}, p, CountChange::putIn};
            for (qsizetype i = 0; i < count; ++i)
                candidate.from.push_back(i < p ? i : i == p ? -1 : i - 1);
            candidates.push_back(std::move(candidate));
        }
    }
    std::vector<bool> varies(std::size_t(count), false);
    for (const CountedReading& candidate : candidates) {
        for (qsizetype i = 0; i < count; ++i)
            varies[std::size_t(i)] = varies[std::size_t(i)] || candidate.text[i] != candidates.front().text[i];
    }
    std::erase_if(candidates,
                  [&](CountedReading& candidate) { return !weighCounted(word, readings, varies, candidate); });
    return candidates;
}

void applyCounted(const WordOnCells& on, const CountedReading& candidate)
{
    LineWord& word = *on.word;
    const bool withChoices = word.characterChoices.size() == std::size_t(word.text.size());
    const auto at = std::size_t(candidate.changed);
    CharacterChoices read;
    read.offer(candidate.text[candidate.changed], 1.0f);
    if (candidate.change == CountChange::putIn) {
        const QRect box = on.boxOf(at);
        word.characterBoxes.insert(word.characterBoxes.begin() + std::ptrdiff_t(at), box);
        word.box |= box;
        if (withChoices)
            word.characterChoices.insert(word.characterChoices.begin() + std::ptrdiff_t(at), read);
    } else if (candidate.change == CountChange::joined) {
        word.characterBoxes[at] |= word.characterBoxes[at + 1];
        word.characterBoxes.erase(word.characterBoxes.begin() + std::ptrdiff_t(at) + 1);
        if (withChoices) {
            word.characterChoices[at] = read;
            word.characterChoices.erase(word.characterChoices.begin() + std::ptrdiff_t(at) + 1);
        }
    } else {
        word.characterBoxes.erase(word.characterBoxes.begin() + std::ptrdiff_t(at));
        if (withChoices)
            word.characterChoices.erase(word.characterChoices.begin() + std::ptrdiff_t(at));
    }
    if (!withChoices)
        word.characterChoices.clear();
    word.text = candidate.text;
}

// Whether the line at `box`, read as `words`, stands in `cells`: its
// glyphs apart from their neighbours each inside one cell, and, where the
// characters' places tell (`placesTell`), most of them placed near their
// cells' middles and a few such glyphs at least.
bool fitsCells(const QImage& grey, const QRect& box, const std::vector<LineWord>& words, const LineCells& cells,
               bool placesTell = true)
{
    const auto cellOf = [&](int x) { return floorDivide(x - cells.phase, cells.pitch); };
    int characters = 0;
    int near = 0;
    for (const LineWord& word : words) {
        for (qsizetype k = 0; k < word.text.size() && std::size_t(k) < word.characterBoxes.size(); ++k) {
            const QRect& characterBox = word.characterBoxes[std::size_t(k)];
            if (characterBox.isEmpty() || word.text[k].isSpace())
                continue;
            const double middle = characterBox.left() + characterBox.width() / 2.0;
            const double cellMiddle = cells.phase + cellOf(int(std::floor(middle))) * cells.pitch + cells.pitch / 2.0;
            ++characters;
            near += std::abs(middle - cellMiddle) <= kMiddleShare * cells.pitch + 0.5 ? 1 : 0;
        }
    }
    if (characters == 0 || (placesTell && double(near) < kLeastNearCells * double(characters)))
        return false;
    int apart = 0;
    for (const auto& [left, right] : inkColumnRunsOf(grey, box, lineGroundOf(grey, box))) {
        if (right - left + 1 > cells.pitch)
            continue;
        if (cellOf(left) != cellOf(right))
            return false;
        ++apart;
    }
    return !placesTell || apart >= kLeastApartGlyphs;
}

// The share of the glyph cells of `lines` in `grid` that have the very
// same ink as another of them: in the grid a picture's characters stand
// in, every character drawn again is a cell repeated; in one of another
// pitch, cells cut glyphs at ever other places.
double repeatedCellsOf(const QImage& grey, const std::vector<ReadLine>& lines, const LineCells& grid)
{
    QHash<QByteArray, int> seen;
    int glyphs = 0;
    for (const ReadLine& line : lines) {
        const QRect box = line.box & grey.rect();
        if (box.isEmpty())
            continue;
        const int ground = lineGroundOf(grey, box);
        for (int left = grid.phase + floorDivide(box.left() - grid.phase, grid.pitch) * grid.pitch; left <= box.right();
             left += grid.pitch) {
            const CellPixels cell = pixelsOfCell(grey, box, left, grid.pitch, ground, true);
            if (cell.glyph) {
                ++seen[cell.key];
                ++glyphs;
            }
        }
    }
    int repeated = 0;
    for (const int count : std::as_const(seen))
        repeated += count > 1 ? count : 0;
    return glyphs > 0 ? double(repeated) / glyphs : 0.0;
}

// The usual distance between the middles of neighbouring characters of
// the words of `lines`, in whole pixels, or 0 where too few neighbours
// tell it.
int placedPitchOf(const std::vector<ReadLine>& lines)
{
    std::vector<double> distances;
    for (const ReadLine& line : lines) {
        if (!line.words)
            continue;
        for (const LineWord& word : *line.words) {
            if (word.characterBoxes.size() != std::size_t(word.text.size()))
                continue;
            for (std::size_t k = 1; k < word.characterBoxes.size(); ++k) {
                const QRect& before = word.characterBoxes[k - 1];
                const QRect& box = word.characterBoxes[k];
                if (!before.isEmpty() && !box.isEmpty() && before != box)
                    distances.push_back(box.left() + box.width() / 2.0 - (before.left() + before.width() / 2.0));
            }
        }
    }
    if (distances.size() < kLeastPlacedPairs)
        return 0;
    std::nth_element(distances.begin(), distances.begin() + std::ptrdiff_t(distances.size() / 2), distances.end());
    return int(std::lround(distances[distances.size() / 2]));
}

// The cells of `word` cut out onto its line's ground, each set apart from
// the next by blank columns: at small sizes, glyphs that touch their
// neighbours are read as fewer characters than they are.
GlyphAlone cellsApart(const QImage& grey, const WordOnCells& word)
{
    const int count = int(word.cells.size());
    const int gap = std::max(kLeastCellGap, word.pitch / kCellGapDivisor);
    const int margin = std::max(kLeastApartMargin, word.line.height() / kApartMarginDivisor);
    GlyphAlone alone{QImage(count * word.pitch + (count - 1) * gap + 2 * margin, word.line.height() + 2 * margin,
                            QImage::Format_Grayscale8),
                     QRect(margin, margin, count * word.pitch + (count - 1) * gap, word.line.height())};
    alone.image.fill(uint(word.ground));
    for (int i = 0; i < count; ++i) {
        const QRect cell = word.boxOf(std::size_t(i)) & word.line;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            const uchar* from = grey.constScanLine(y);
            uchar* to = alone.image.scanLine(y - word.line.top() + margin);
            for (int x = cell.left(); x <= cell.right(); ++x)
                to[margin + i * (word.pitch + gap) + x - word.boxOf(std::size_t(i)).left()] = from[x];
        }
    }
    return alone;
}

// Reads `on` as `read` where that gives a character a cell: each
// character boxed on its cell, with what the recogniser saw at it where it
// is the one that stood there.
void readByCells(const WordOnCells& on, const QString& read)
{
    LineWord& word = *on.word;
    const qsizetype count = qsizetype(on.cells.size());
    if (read.size() != count || read == word.text)
        return;
    const bool withChoices = word.characterChoices.size() == std::size_t(word.text.size());
    std::vector<const CharacterChoices*> seen(std::size_t(count), nullptr);
    for (std::size_t k = 0; k < word.characterBoxes.size() && withChoices; ++k) {
        const int cell = on.cellOf(word.characterBoxes[k]) - on.firstCell;
        if (cell >= 0 && cell < count && read[cell] == word.text[qsizetype(k)])
            seen[std::size_t(cell)] = &word.characterChoices[k];
    }
    std::vector<QRect> boxes;
    std::vector<CharacterChoices> choices;
    for (qsizetype i = 0; i < count; ++i) {
        boxes.push_back(on.boxOf(std::size_t(i)));
        word.box |= boxes.back();
        CharacterChoices readAgain;
        readAgain.offer(read[i], 1.0f);
        choices.push_back(seen[std::size_t(i)] ? *seen[std::size_t(i)] : readAgain);
    }
    word.text = read;
    word.characterBoxes = std::move(boxes);
    if (withChoices)
        word.characterChoices = std::move(choices);
    else
        word.characterChoices.clear();
}

} // namespace

void settleCellCounts(const QImage& grey, const std::vector<ReadLine>& lines, const GlyphReader& readCells)
{
    // The lines of one picture share their cells (the lines of a terminal,
    // of a code editor): a line too short to show its own grid, or whose
    // characters read twice or dropped hide it, stands in one another line
    // shows, where its glyphs and characters fit that grid.
    std::vector<std::optional<LineCells>> grids;
    std::map<std::pair<int, int>, int> shown;
    for (const ReadLine& line : lines) {
        const QRect box = line.box & grey.rect();
        grids.push_back(box.isEmpty() || !line.words ? std::nullopt : lineCellsOf(grey, box, *line.words));
        if (grids.back())
            ++shown[{grids.back()->pitch, grids.back()->phase}];
    }
    std::vector<std::pair<int, std::pair<int, int>>> byLines;
    for (const auto& [grid, count] : shown)
        byLines.emplace_back(count, grid);
    std::sort(byLines.begin(), byLines.end(), std::greater<>());
    std::map<int, int> byPitch;
    for (const auto& [grid, count] : shown)
        byPitch[grid.first] += count;
    int usualPitch = 0;
    int usualLines = 0;
    for (const auto& [pitch, count] : byPitch) {
        if (count > usualLines) {
            usualPitch = pitch;
            usualLines = count;
        }
    }
    // Where lines show pitches too small for the characters' places to
    // tell apart, the picture's grid is the one its cells repeat in: of the
    // grids a pixel narrower or wider than those the lines show, or those,
    // the one whose cells repeat most (then the one more lines show), where
    // that is the pitch most lines show or its cells repeat more than in
    // that one by half as often again. Where no line shows a grid of its
    // own (the short lines of a column selected alone), the pitch is looked
    // for among the small ones where the characters stand that close, and
    // taken where its cells repeat more than those of any other by half as
    // often again. A line whose ink fits that grid stands in it, whatever
    // places its characters were given: in a column of words one line (its
    // heading) may show the grid while the others, read with letters lost
    // ("do" for "done"), place their characters too loosely to show it.
    std::optional<LineCells> repeatedGrid;
    const bool noneShown = usualPitch == 0;
    if (noneShown) {
        usualPitch = placedPitchOf(lines);
        if (usualPitch > 0)
            byPitch[usualPitch] = 0;
    }
    if (usualPitch > 0 && usualPitch < kLeastPlacedPitch) {
        // The share of cells repeated, the lines that show the grid, and its phase.
        std::map<int, std::tuple<double, int, int>> repeatedByPitch;
        for (const auto& [pitch, count] : byPitch) {
            const int narrowest = noneShown ? kLeastCellPitch : std::max(kLeastCellPitch, pitch - 1);
            const int widest = noneShown ? kLeastPlacedPitch - 1 : pitch + 1;
            for (int near = narrowest; near <= widest && near < kLeastPlacedPitch; ++near) {
                if (repeatedByPitch.contains(near))
                    continue;
                std::tuple<double, int, int>& most = repeatedByPitch[near];
                for (int phase = 0; phase < near; ++phase) {
                    const auto it = shown.find({near, phase});
                    most = std::max(most,
                                    std::tuple{repeatedCellsOf(grey, lines, {near, phase}),
                                               it == shown.end() ? 0 : it->second, phase});
                }
            }
        }
        const auto most = std::max_element(repeatedByPitch.begin(), repeatedByPitch.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        const bool clear = std::all_of(repeatedByPitch.begin(), repeatedByPitch.end(), [&](const auto& other) {
            return other.first == most->first || (!noneShown && other.first != usualPitch)
                || std::get<0>(most->second) > kRepeatMajority * std::get<0>(other.second);
        });
        if (clear) {
            usualPitch = most->first;
            repeatedGrid = LineCells{most->first, std::get<2>(most->second)};
        }
    }

    std::vector<WordOnCells> words;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const ReadLine& line = lines[n];
        const QRect box = line.box & grey.rect();
        if (box.isEmpty() || !line.words)
            continue;
        // At small sizes, the distances between the characters the
        // recogniser placed can tell a line a pitch a pixel off: a line
        // stands in a grid of the pitch most lines show, its own if it is of
        // that pitch and no grid more lines show fits it too.
        const int ownLines = grids[n] && grids[n]->pitch == usualPitch ? shown[{usualPitch, grids[n]->phase}] : 0;
        LineCells grid = ownLines > 0 ? *grids[n] : LineCells{};
        for (std::size_t k = 0; k < byLines.size() && byLines[k].first > ownLines; ++k) {
            const LineCells other{byLines[k].second.first, byLines[k].second.second};
            if (other.pitch == usualPitch && fitsCells(grey, box, *line.words, other)) {
                grid = other;
                break;
            }
        }
        // In the grid the picture's cells repeat in, where the line's ink
        // fits it (glyphs that touch all tell nothing against it), whatever
        // places its characters were given.
        if (repeatedGrid && fitsCells(grey, box, *line.words, *repeatedGrid, false))
            grid = *repeatedGrid;
        if (grid.pitch == 0)
            continue;
        const int gridLines = shown[{grid.pitch, grid.phase}];
        const bool agreed = (repeatedGrid && grid.pitch == repeatedGrid->pitch && grid.phase == repeatedGrid->phase)
            || std::none_of(shown.begin(), shown.end(), [&](const auto& other) {
                                return other.first.first == grid.pitch && other.first.second != grid.phase
                                    && other.second >= gridLines;
                            });
        const int ground = lineGroundOf(grey, box);
        const int firstCell = floorDivide(box.left() - grid.phase, grid.pitch);
        const int lastCell = floorDivide(box.right() - grid.phase, grid.pitch);
        std::vector<CellPixels> cells;
        for (int cell = firstCell; cell <= lastCell; ++cell)
            cells.push_back(pixelsOfCell(grey, box, grid.phase + cell * grid.pitch, grid.pitch, ground, false));
        // Runs of cells holding glyphs, each cell's run (its first cell), or
        // -1 for a blank one.
        std::vector<int> runOf(cells.size(), -1);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].glyph)
                runOf[c] = c > 0 && runOf[c - 1] >= 0 ? runOf[c - 1] : int(c);
        }
        std::map<int, int> wordsOnRun;
        std::vector<std::pair<LineWord*, int>> onRuns;
        for (LineWord& word : *line.words) {
            const QString& text = word.text;
            bool spelled = !text.isEmpty() && word.characterBoxes.size() == std::size_t(text.size());
            std::set<int> runs;
            for (qsizetype k = 0; k < text.size() && spelled; ++k) {
                const QRect& characterBox = word.characterBoxes[std::size_t(k)];
                spelled = !text[k].isSpace() && !text[k].isSurrogate() && !characterBox.isEmpty();
                const int middle = int(std::floor(characterBox.left() + characterBox.width() / 2.0));
                const int cell = floorDivide(middle - grid.phase, grid.pitch) - firstCell;
                if (spelled && cell >= 0 && cell < int(cells.size()) && runOf[std::size_t(cell)] >= 0)
                    runs.insert(runOf[std::size_t(cell)]);
            }
            for (const int run : runs)
                ++wordsOnRun[run];
            if (spelled && runs.size() == 1)
                onRuns.emplace_back(&word, *runs.begin());
        }
        for (const auto& [word, run] : onRuns) {
            if (wordsOnRun[run] != 1)
                continue;
            std::size_t end = std::size_t(run);
            while (end < cells.size() && runOf[end] == run)
                ++end;
            words.push_back({word, firstCell + run, grid.pitch, grid.phase, box, ground,
                             std::vector<CellPixels>(cells.begin() + run, cells.begin() + std::ptrdiff_t(end)),
                             agreed});
        }
    }

    // The cells' pixels only where a count is to be settled (in a word of
    // one cell too: "S$" for an "S" alone).
    const auto offByOne = [](const WordOnCells& word) {
        const qsizetype count = qsizetype(word.cells.size());
        return count >= 1 && std::abs(word.word->text.size() - count) == 1;
    };
    const auto shortOfCells = [&](const WordOnCells& word) {
        return readCells && word.word->text.size() < qsizetype(word.cells.size());
    };
    if (std::none_of(words.begin(), words.end(), offByOne) && std::none_of(words.begin(), words.end(), shortOfCells))
        return;
    for (WordOnCells& word : words) {
        for (std::size_t i = 0; i < word.cells.size(); ++i)
            word.cells[i] = pixelsOfCell(grey, word.line, word.phase + (word.firstCell + int(i)) * word.pitch,
                                         word.pitch, word.ground, true);
    }

    CellGlyphReadings known;
    for (const WordOnCells& word : words) {
        if (word.word->text.size() != qsizetype(word.cells.size()))
            continue;
        for (std::size_t i = 0; i < word.cells.size(); ++i)
            known.add(word.cells[i].key, word.word->text[qsizetype(i)]);
    }

    for (const WordOnCells& word : words) {
        if (!offByOne(word))
            continue;
        std::vector<CountedReading> candidates = countedReadingsOf(word, known);
        if (candidates.empty())
            continue;
        // The characters' places decide between two ways only where they
        // differ by more than the scatter of the recogniser's boxes: in a
        // cell a few pixels wide, a pixel of it tells nothing.
        const auto better = [](const CountedReading& a, const CountedReading& b) {
            if (std::tie(a.agreeing, a.placed) != std::tie(b.agreeing, b.placed))
                return std::tie(a.agreeing, a.placed) > std::tie(b.agreeing, b.placed);
            if (std::abs(a.offset - b.offset) > kBoxScatter)
                return a.offset < b.offset;
            return a.doubt > b.doubt;
        };
        // The way better than every way giving another text, if one is.
        const auto best = std::find_if(candidates.begin(), candidates.end(), [&](const CountedReading& one) {
            return std::all_of(candidates.begin(), candidates.end(), [&](const CountedReading& other) {
                return other.text == one.text || better(one, other);
            });
        });
        if (best != candidates.end())
            applyCounted(word, *best);
    }

    // Words still read with fewer characters than their cells have lost
    // characters: their cells are read again set apart, and where that
    // reading gives a character a cell, it is the word's. Only in a grid
    // most of the picture's glyph cells repeat in: lines of a proportional
    // font (their digits set at one width) can show a grid whose cells cut
    // their glyphs, and hold no lost character.
    std::vector<const WordOnCells*> lacking;
    std::vector<GlyphAlone> apart;
    std::map<std::pair<int, int>, bool> repeating;
    const auto inRepeatingCells = [&](const WordOnCells& word) {
        const auto [it, added] = repeating.try_emplace({word.pitch, word.phase}, false);
        if (added)
            it->second = repeatedCellsOf(grey, lines, {word.pitch, word.phase}) >= kLeastRepeatedShare;
        return it->second;
    };
    for (const WordOnCells& word : words) {
        if (shortOfCells(word) && inRepeatingCells(word)) {
            lacking.push_back(&word);
            apart.push_back(cellsApart(grey, word));
        }
    }
    if (apart.empty())
        return;
    const std::vector<QString> readings = readCells(apart);
    for (std::size_t n = 0; n < lacking.size() && n < readings.size(); ++n) {
        QString read = readings[n];
        read.remove(QLatin1Char(' '));
        readByCells(*lacking[n], read);
    }
}

} // namespace stillwick::vision
