// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

// Screenshots drawn for measuring text reading, with the words drawn on them:
// the same pixels on every run, drawn with the fonts the test machines
// install. Shared by the text-reading tests and the text benches
// (bench/TextRecognitionBench, bench/TerminalTableBench).
namespace stillwick::test {

struct DrawnScreen {
    QString name;
    QImage image;
    QStringList words; // every word drawn, as often as it was drawn
};

// An application window at `scale` pixels per point: menus, a sidebar, a
// document, a table and a dark code pane. Each variant shows other text.
DrawnScreen desktopScreen(int width, int height, int scale, int variant = 0);

// 3840×2160 full of shell output in two terminal panes, light on dark (18 px
// DejaVu Sans Mono). Each variant shows other output.
DrawnScreen terminalScreen(int variant = 0);

// Panes of text side by side and above each other, each in its own font
// (DejaVu Sans, Sans Mono or Serif, some bold) at 12 to 17 pixels, on a
// light or a dark ground: prose, log lines, code and the tokens screens
// show (0x7ffd3a10, v1.2.3, main.cpp:128, paths, times, amounts). Each
// variant lays out and fills the panes anew.
DrawnScreen mixedScreen(int width, int height, int variant = 0);

// What a column of a table holds.
enum class ColumnKind {
    words, // names, one-letter states
    numbers, // counts, percentages
    prices, // amounts with two decimals, their "." aligned
    times, // times of day and durations, their ":" aligned
    codes, // hexadecimal numbers, dates, paths
};

// A table as a terminal shows it (`column -t`, ps, df): a header row and
// rows of cells two character cells apart, numbers to the right of their
// column, every character in its own cell of the font's grid, in a terminal
// window on a desktop. Columns are one to eight characters wide: words,
// one- and two-digit numbers, prices, percentages, dates and paths.
struct TerminalTable {
    QString name;
    QImage image; // the desktop with the window
    QRect cells; // the table, tight around its character cells
    QRect withMargin; // the table with room around it, into the title bar
    std::vector<QRect> columns; // each column with a character cell either side
    std::vector<QRect> rows; // each row, a character cell past either end
    std::vector<QStringList> text; // rows of cells, the header first
    std::vector<int> widths; // each column's width in characters
    std::vector<ColumnKind> kinds; // what each column holds
    std::vector<std::vector<QRect>> boxes; // each cell's character cells, as `text`
    QRect cursor; // the cursor block under the last row; empty when none is drawn

    // The cells inside `area` (whole cells only).
    QStringList cellsIn(const QRect& area) const;
};

// `family` at `pixels`, light on dark or dark on light; each variant draws
// other columns and cells. Variant 0 is a word column, a one-digit column,
// a two-digit column, prices and another one-digit column.
TerminalTable terminalTable(const QString& family, int pixels, bool lightOnDark, int variant = 0);

// A table of what else terminals print, in the same window: times of day
// ("11:19", "09:05:33") and durations, prices of one to four digits before
// the point, hexadecimal numbers ("0x7f"), dates ("2022-07-27"), paths
// ("/dev/sda1", "./build") and counts, with zeros in many cells. With
// `cursor`, a waiting prompt's cursor (a solid block of one character cell
// in the text's colour) stands at the start of the line under the last row.
// Each variant draws other columns and cells.
TerminalTable screenTable(const QString& family, int pixels, bool lightOnDark, int variant, bool cursor);

// Code as an editor or a terminal shows it: one snippet, every character in
// its own cell of the font's grid, indented with spaces, in a window on a
// desktop.
struct CodeScreen {
    QString name;
    QString language; // "Python", "C", "shell" or "JSON"
    QImage image; // the desktop with the window
    QRect area; // the code with a character cell around it
    QStringList lines; // as written: indentation kept, blank lines included
};

// The number of snippets codeScreen draws: two in each language.
int codeSnippetCount();

// Snippet `snippet` (0 to codeSnippetCount() - 1) in `family` at `pixels`,
// light on dark or dark on light.
CodeScreen codeScreen(const QString& family, int pixels, bool lightOnDark, int snippet);

// One sensitive item drawn on a screen.
struct SensitiveItem {
    QString text; // as drawn
    QString kind; // "card", "email", "phone", "key" or "ip"
    QRect box; // where it was drawn, one line tall
    std::vector<int> middles; // the x of the middle of each of its characters
};

// Lines of a terminal or an application's window, most of them holding an
// item to hide: a card number written whole and one in groups of four, an
// e-mail address, a phone number written with its country code, a key or
// token and an IPv4 address, then two more of any kind, among lines with
// nothing to hide. A monospaced family (`grid`) is drawn in a terminal's
// character grid, any other family as an application draws its text. Each
// variant picks other items and orders the lines anew.
struct SensitiveScreen {
    QString name;
    QImage image; // the desktop with the window
    QStringList lines; // every line drawn, top first
    std::vector<SensitiveItem> items;
};

SensitiveScreen sensitiveScreen(const QString& family, int pixels, bool lightOnDark, bool grid, int variant);

struct WordScore {
    int drawn = 0;
    int read = 0;
    int found = 0; // read words that were drawn, each drawn word found once at most
    double recall() const { return drawn == 0 ? 0 : double(found) / drawn; }
    double precision() const { return read == 0 ? 0 : double(found) / read; }
    WordScore& operator+=(const WordScore& other);
};

// The words of `text` (split at white space) against those drawn.
WordScore scoreWords(const QString& text, const QStringList& drawn);

// The drawn words `text` misses, with how often, most missed first (for
// messages).
QString missedWords(const QString& text, const QStringList& drawn, int limit = 40);

} // namespace stillwick::test
