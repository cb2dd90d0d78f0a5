// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TextFormat.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

namespace stillwick::TextFormats {
namespace {

using TextRecognizer::TextLine;

// Halves away from zero (2.5 → 3, −2.5 → −3), unlike banker's rounding.
long roundedAway(double value)
{
    return std::lround(value);
}

// The column, in character widths, at which each row starts, counted from the
// leftmost piece of any row.
std::vector<long> indentations(const std::vector<std::vector<TextLine>>& rows, double width)
{
    double leftmost = std::numeric_limits<double>::infinity();
    for (const auto& row : rows) {
        for (const TextLine& piece : row)
            leftmost = std::min(leftmost, piece.box.x());
    }
    if (rows.empty())
        leftmost = 0;
    std::vector<long> result;
    for (const auto& row : rows)
        result.push_back(roundedAway((row.front().box.x() - leftmost) / width));
    return result;
}

// One character as read, where the middle of its box lies across.
struct CellCharacter {
    QString text; // the UTF-16 positions that share one box
    double middle = 0;
};

// The words of a piece, each its characters left to right; nothing when a
// character of the piece has no box.
std::optional<std::vector<std::vector<CellCharacter>>> characterWords(const TextLine& piece)
{
    if (piece.characterBoxes.size() != std::size_t(piece.text.size()))
        return std::nullopt;
    std::vector<std::vector<CellCharacter>> words(1);
    for (qsizetype k = 0; k < piece.text.size(); ++k) {
        const QRectF& box = piece.characterBoxes[std::size_t(k)];
        if (piece.text.at(k).isSpace()) {
            if (!words.back().empty())
                words.emplace_back();
            continue;
        }
        if (box.isEmpty())
            return std::nullopt;
        std::vector<CellCharacter>& word = words.back();
        if (k > 0 && !word.empty() && piece.characterBoxes[std::size_t(k - 1)] == box)
            word.back().text += piece.text.at(k);
        else
            word.push_back({QString(piece.text.at(k)), box.center().x()});
    }
    if (words.back().empty())
        words.pop_back();
    return words;
}

// The grid of character cells that monospaced text stands in: a cell
// `pitch` wide, one cell's middle at `origin`.
struct CharacterGrid {
    double origin = 0;
    double pitch = 0;

    double column(double x) const { return (x - origin) / pitch; }
};

// How far from the middle of its cell a character may stand, in cells,
// and still be taken for one in the grid.
constexpr double kGridTolerance = 0.25;
// The share of the characters that must stand in their cells for the text
// to be taken for monospaced.
constexpr double kGridShare = 0.9;

// The frequency (cells per unit of width) from `from` on, in steps of
// `step`, at which the middles line up best on cells: the one where the mean
// of their phases is longest (1 when every middle stands on the grid). Each
// middle's phase turns by a fixed angle from one step to the next.
double bestFrequency(const std::vector<double>& middles, double from, double step, int steps)
{
    constexpr double kTurn = 2 * std::numbers::pi;
    std::vector<std::complex<double>> phases;
    std::vector<std::complex<double>> turns;
    for (const double middle : middles) {
        phases.push_back(std::polar(1.0, kTurn * middle * from));
        turns.push_back(std::polar(1.0, kTurn * middle * step));
    }
    double best = from;
    double bestLength = -1;
    for (int k = 0; k <= steps; ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < phases.size(); ++i) {
            sum += phases[i];
            phases[i] *= turns[i];
        }
        if (std::abs(sum) > bestLength) {
            bestLength = std::abs(sum);
            best = from + k * step;
        }
    }
    return best;
}

// The grid the characters of every row stand in, measured over all of them:
// the pitch first from the words (the span of a word's middles over its
// characters, the median word), then the pitch near it at which the middles
// of the whole area line up best, and the cells fitted to the middles by
// least squares. Nothing when the characters do not stand in one grid (text
// that is not monospaced, or too few characters to tell).
std::optional<CharacterGrid> characterGrid(const std::vector<std::vector<TextLine>>& rows)
{
    std::vector<double> middles;
    std::vector<double> wordPitches;
    for (const auto& row : rows) {
        for (const TextLine& piece : row) {
            const auto words = characterWords(piece);
            if (!words)
                continue;
            for (const auto& word : *words) {
                for (const CellCharacter& glyph : word)
                    middles.push_back(glyph.middle);
                if (word.size() >= 2)
                    wordPitches.push_back((word.back().middle - word.front().middle) / double(word.size() - 1));
            }
        }
    }
    const std::optional<double> wordPitch = median(wordPitches);
    if (!wordPitch || *wordPitch <= 0)
        return std::nullopt;

    // Coarse steps over a band around the words' pitch, then finer ones
    // around the best: the middles of a wide area line up only near the
    // true pitch, and a step must be small against that.
    constexpr double kSearch = 0.15;
    constexpr int kSteps = 300;
    double frequency = 1 / *wordPitch;
    double span = kSearch * frequency;
    for (int round = 0; round < 3; ++round) {
        const double step = 2 * span / kSteps;
        frequency = bestFrequency(middles, std::max(frequency - span, step), step, kSteps);
        span = 2 * step;
    }
    std::complex<double> sum;
    for (const double middle : middles)
        sum += std::polar(1.0, 2 * std::numbers::pi * middle * frequency);
    CharacterGrid grid{std::arg(sum) / (2 * std::numbers::pi * frequency), 1 / frequency};

    // Least squares of the middles on their columns, from the characters
    // that stand in their cells.
    for (int round = 0; round < 2; ++round) {
        double n = 0, sc = 0, sm = 0, scc = 0, scm = 0;
        for (const double middle : middles) {
            const double column = std::round(grid.column(middle));
            if (std::abs(grid.column(middle) - column) > kGridTolerance)
                continue;
            n += 1;
            sc += column;
            sm += middle;
            scc += column * column;
            scm += column * middle;
        }
        const double denominator = n * scc - sc * sc;
        if (n < 2 || denominator <= 0)
            break;
        const double pitch = (n * scm - sc * sm) / denominator;
        if (pitch <= 0)
            break;
        grid = {(sm - pitch * sc) / n, pitch};
    }

    const auto inCell = std::count_if(middles.begin(), middles.end(), [&](double middle) {
        const double column = grid.column(middle);
        return std::abs(column - std::round(column)) <= kGridTolerance;
    });
    if (double(inCell) < kGridShare * double(middles.size()))
        return std::nullopt;
    return grid;
}

// A part of a row in the grid: text that starts in column `column`.
struct GridPart {
    long column = 0;
    QString text;
    bool startsWord = false; // a piece's first character, or one after a space
};

// The parts of a row placed in the grid: each character in the cell its
// middle stands in (once, where it was read twice in one cell), a piece
// without character boxes as read from the cell its box starts in.
std::vector<GridPart> placedInGrid(const std::vector<TextLine>& row, const CharacterGrid& grid)
{
    std::vector<GridPart> placed;
    for (const TextLine& piece : row) {
        const auto words = characterWords(piece);
        if (!words) {
            placed.push_back({std::lround(grid.column(piece.box.x() + grid.pitch / 2)), piece.text, true});
            continue;
        }
        for (const auto& word : *words) {
            bool first = true;
            for (const CellCharacter& glyph : word) {
                const long column = std::lround(grid.column(glyph.middle));
                // The same character twice in one cell is one glyph read
                // twice.
                if (!placed.empty() && placed.back().column == column && placed.back().text == glyph.text)
                    continue;
                placed.push_back({column, glyph.text, first});
                first = false;
            }
        }
    }
    return placed;
}

// The rows laid out in the grid, indented from the leftmost character of
// any row: a character in every cell its middle stands in, spaces in the
// cells between. A character whose cell is taken already (two read where
// one stands) follows the one before, and a word after characters pushed
// out of their cells so stays a space apart from them.
std::vector<QString> gridRows(const std::vector<std::vector<TextLine>>& rows, const CharacterGrid& grid)
{
    std::vector<std::vector<GridPart>> placed;
    long leftmost = std::numeric_limits<long>::max();
    for (const auto& row : rows) {
        placed.push_back(placedInGrid(row, grid));
        if (!placed.back().empty())
            leftmost = std::min(leftmost, placed.back().front().column);
    }
    std::vector<QString> out;
    for (const auto& row : placed) {
        QString line;
        long next = leftmost; // the first free column
        bool pushed = false; // the last character stands right of its cell
        for (const GridPart& part : row) {
            const long least = !line.isEmpty() && part.startsWord && pushed ? next + 1 : next;
            const long column = std::max(part.column, least);
            line += QString(int(column - next), QLatin1Char(' '));
            line += part.text;
            next = column + characterCount(part.text);
            pushed = column > part.column;
        }
        out.push_back(line);
    }
    return out;
}

// The distance from one character to the next, from pieces of several
// lengths: a piece's box runs from its first character's ink to its last
// one's, one pitch for each character but the last plus the last one's ink,
// so the box's width divided by its characters comes short of the pitch, the
// more so the shorter the piece (an indentation of twelve read as thirteen).
// The growth of the width with the number of characters is the pitch itself.
// Where the pieces are too few or too alike in length to show it, the
// median width of a character.
double characterPitch(const std::vector<TextLine>& pieces)
{
    double n = 0, sumCount = 0, sumWidth = 0, sumCountCount = 0, sumCountWidth = 0;
    for (const TextLine& piece : pieces) {
        const int count = characterCount(piece.text);
        if (count < 1)
            continue;
        n += 1;
        sumCount += count;
        sumWidth += piece.box.width();
        sumCountCount += double(count) * count;
        sumCountWidth += double(count) * piece.box.width();
    }
    const double spread = n * sumCountCount - sumCount * sumCount;
    const double width = characterWidth(pieces);
    // Lengths that differ by a few characters on average at least.
    if (n < 3 || spread < n * n * 4)
        return width;
    const double slope = (n * sumCountWidth - sumCount * sumWidth) / spread;
    // A slope far from the median width is the pieces' scatter, not a pitch
    // (a proportional font's wide and narrow words).
    if (slope < width * 0.9 || slope > width * 1.25)
        return width;
    return slope;
}

// Code is typed with straight quotes: a curly one read in it is a straight
// one that a reader used to printed text saw curled.
QString withStraightQuotes(QString line)
{
    for (QChar& c : line) {
        if (c == u'\u201C' || c == u'\u201D')
            c = u'"';
        else if (c == u'\u2018' || c == u'\u2019')
            c = u'\'';
    }
    return line;
}

bool needsQuotes(const QString& cell)
{
    for (const QChar c : cell) {
        switch (c.unicode()) {
        case u',':
        case u'"':
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool looksLikeCode(const std::vector<TextLine>& pieces)
{
    const auto lines = rows(pieces);
    if (lines.size() < 2)
        return false;
    const auto indents = indentations(lines, characterPitch(pieces));
    if (std::any_of(indents.begin(), indents.end(), [&](long indent) { return indent != indents.front(); }))
        return true;

    QString joined;
    for (const TextLine& piece : pieces)
        joined += piece.text;
    static const QString symbols = QStringLiteral("{}();=<>[]");
    int total = 0;
    int symbolCount = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary()) {
        ++total;
        if (end - start == 1 && symbols.contains(joined.at(start)))
            ++symbolCount;
    }
    return double(symbolCount) / std::max(total, 1) > 0.05;
}

QString codeText(const std::vector<TextLine>& pieces)
{
    const auto lines = rows(pieces);
    if (lines.empty())
        return {};

    std::vector<double> positions;
    for (const auto& row : lines) {
        double sum = 0;
        for (const TextLine& piece : row)
            sum += piece.midY();
        positions.push_back(sum / double(row.size()));
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < positions.size(); ++i)
        gaps.push_back(positions[i - 1] - positions[i]);
    const double pitch = median(gaps).value_or(1.0);

    std::vector<QString> texts;
    if (const std::optional<CharacterGrid> grid = characterGrid(lines)) {
        texts = gridRows(lines, *grid);
    } else {
        // Not in one grid (a proportional font): counted in the pitch the
        // pieces' widths give.
        const double width = characterPitch(pieces);
        const auto indents = indentations(lines, width);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& row = lines[i];
            QString line = QString(int(std::max(indents[i], 0L)), QLatin1Char(' ')) + row.front().text;
            for (std::size_t k = 1; k < row.size(); ++k) {
                const double gap = row[k].box.x() - (row[k - 1].box.x() + row[k - 1].box.width());
                line += QString(int(std::max(roundedAway(gap / width), 1L)), QLatin1Char(' '));
                line += row[k].text;
            }
            texts.push_back(line);
        }
    }

    QStringList out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && pitch > 0) {
            const long steps = roundedAway((positions[i - 1] - positions[i]) / pitch);
            for (long blank = 1; blank < steps; ++blank)
                out << QString();
        }
        out << withStraightQuotes(texts[i]);
    }
    return out.join(QLatin1Char('\n'));
}

QString markdownRow(const std::vector<QString>& cells)
{
    QStringList escaped;
    for (const QString& cell : cells) {
        QString text = cell;
        escaped << text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    }
    return QStringLiteral("| ") + escaped.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

QString markdownText(const Table& cells)
{
    if (cells.empty())
        return {};
    QStringList lines;
    lines << markdownRow(cells.front());
    lines << markdownRow(std::vector<QString>(cells.front().size(), QStringLiteral("---")));
    for (std::size_t i = 1; i < cells.size(); ++i)
        lines << markdownRow(cells[i]);
    return lines.join(QLatin1Char('\n'));
}

QString csvText(const Table& cells)
{
    QStringList lines;
    for (const auto& row : cells) {
        QStringList fields;
        for (const QString& cell : row) {
            if (!needsQuotes(cell)) {
                fields << cell;
                continue;
            }
            QString quoted = cell;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            fields << QLatin1Char('"') + quoted + QLatin1Char('"');
        }
        lines << fields.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace stillwick::TextFormats
