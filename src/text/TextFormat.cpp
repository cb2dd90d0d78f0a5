// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TextFormat.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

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
    const double width = characterPitch(pieces);
    const auto indents = indentations(lines, width);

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

    QStringList out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && pitch > 0) {
            const long steps = roundedAway((positions[i - 1] - positions[i]) / pitch);
            for (long blank = 1; blank < steps; ++blank)
                out << QString();
        }
        const auto& row = lines[i];
        QString line = QString(int(std::max(indents[i], 0L)), QLatin1Char(' ')) + row.front().text;
        for (std::size_t k = 1; k < row.size(); ++k) {
            const double gap = row[k].box.x() - (row[k - 1].box.x() + row[k - 1].box.width());
            line += QString(int(std::max(roundedAway(gap / width), 1L)), QLatin1Char(' '));
            line += row[k].text;
        }
        out << line;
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
