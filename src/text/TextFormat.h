// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "text/TextRecognizer.h"

#include <QString>

#include <optional>
#include <vector>

namespace stillwick {

// The output formats of a text capture, in menu order.
enum class TextFormat { plain, code, markdownTable, csv };

template <> struct EnumCases<TextFormat> {
    static constexpr std::array<std::pair<TextFormat, std::string_view>, 4> all{{
        {TextFormat::plain, "plain"},
        {TextFormat::code, "code"},
        {TextFormat::markdownTable, "markdownTable"},
        {TextFormat::csv, "csv"},
    }};
    static constexpr TextFormat defaultCase = TextFormat::plain;
};

// How recognised pieces are laid out as text: the functions behind each
// format. Pure; any thread.
namespace TextFormats {

// Rows of cells, top row first; rows may differ in length.
using Table = std::vector<std::vector<QString>>;

// Pieces grouped into lines as joinLines groups them, without the pieces whose
// text is empty; top row first, each left to right; no row is empty.
std::vector<std::vector<TextRecognizer::TextLine>> rows(const std::vector<TextRecognizer::TextLine>& pieces);

// The normalised width of one character, from the pieces longer than one
// character (0.01 when there are none).
double characterWidth(const std::vector<TextRecognizer::TextLine>& pieces);

// The number of user-perceived characters (grapheme clusters) of a text.
int characterCount(const QString& text);

// True when the rows start at two or more indentations, or when more than
// 5 % of the characters are brackets, braces, parentheses, semicolons, equals
// or angle signs. A single row is never code.
bool looksLikeCode(const std::vector<TextRecognizer::TextLine>& pieces);

// The rows with their indentation and blank lines where rows stand further
// apart than the usual line pitch. Where the pieces' characters stand in one
// grid of cells (monospaced text, measured over the whole area), each
// character is set in its cell: the indentation and the spaces inside a row
// are counted in cells. Otherwise a row starts at its first piece's place
// and pieces stand one space per character width apart (at least one). No
// trailing newline.
QString codeText(const std::vector<TextRecognizer::TextLine>& pieces);
// The first row as the header, a "---" separator row under it, then the
// other rows, each with its own cell count; "|" inside a cell is escaped.
QString markdownText(const Table& cells);
// "| a | b |"; a row without cells is "|  |".
QString markdownRow(const std::vector<QString>& cells);
// Cells joined by "," and rows by "\n"; a cell holding a comma, a double
// quote or a line break is quoted, its quotes doubled.
QString csvText(const Table& cells);

// The pieces read as a table; nothing when they do not form one.
std::optional<Table> table(const std::vector<TextRecognizer::TextLine>& pieces);

} // namespace TextFormats
} // namespace stillwick
