// SPDX-License-Identifier: GPL-3.0-or-later
// How well text copied out of terminals and windows is read, against the
// library's own page reader on the same pixels.
//
// Tables (support/DrawnScreens.h) in seven monospaced families (DejaVu Sans
// Mono, Liberation Mono, Noto Mono, Hack, Inconsolata, Fira Code, JetBrains
// Mono: the last four with slashed or dotted zeros) at 9 to 20 px, light on
// dark and dark on light, each in a terminal window on a desktop. At every
// size and ground two tables: one of words, counts, prices, dates and paths
// (terminalTable), one of times, prices, hexadecimal numbers, dates and
// paths (screenTable), half of the latter with a waiting prompt's cursor
// block under the last row. Each table is read over several areas: the
// whole table with a margin that takes in part of the window's title bar,
// the table tight, every column alone (counted by what it holds as well:
// prices, times, codes, one character), every row alone, and under a
// cursor the last row with the cursor's line and the table down to it.
// Three readers read each area:
// - text capture: TextRecognizer::recognizeNow with language correction, on
//   every core, the text a capture copies;
// - the history's index: TextRecognizer::recognizeTiled, what the search
//   index stores;
// - the library's page reader: Tesseract's own layout and recogniser with
//   page segmentation mode 6 (a single uniform block of text), on the area
//   saved as a PNG file and read back, as `tesseract FILE stdout --psm 6`
//   reads it.
// A cell is found when a word of the text read (split at white space) is
// that cell, each cell once. Recall is the share of the cells of an area
// that were found, precision the share of the words read that are cells;
// both pooled per size, per kind of area, per family and over all.
//
// Then code (Python, C, shell and JSON snippets) in the same families, read
// as text capture's code format reads it (without language correction, laid
// out by TextFormats::codeText): the share of its lines given back exactly,
// indentation and words, the share of snippets given back whole, and its
// words as cells; text capture's plain reading of the same areas beside it.
//
// Then screens holding sensitive items (card numbers whole and in groups of
// four, e-mail addresses, phone numbers, keys, IPv4 addresses) among other
// lines, in the monospaced families and in interface fonts: the items the
// sensitive-info check (RedactionDetector::detectInTiles, as a redaction
// runs it) finds (reads, or covers with what it hides) and those whose
// every character it covers, against the items each reader reads right (the
// item stands whole in its text).
//
// --quick reads DejaVu Sans Mono alone at 9, 12, 16 and 20 px (and DejaVu
// Sans besides for the sensitive items); --misses prints every area a
// reader did not read exactly, every snippet the code format did not give
// back whole and every item the check did not hide whole (with whether text
// capture read it, or the check hid part of it); --ours leaves the library
// out; --sensitive reads the sensitive items alone, --code the code alone;
// --save FOLDER writes
// each area read as an image.
#include "TextBenchReaders.h"
#include "platform/vision/VisionRequests.h"
#include "support/DrawnScreens.h"
#include "text/RedactionDetector.h"
#include "text/SensitiveTextMatcher.h"
#include "text/TextFormat.h"
#include "text/TextRecognizer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace stillwick;
using bench::checkReading;
using bench::LibraryReader;
using test::ColumnKind;
using test::TerminalTable;
using test::WordScore;

namespace {

enum Reader { capture, indexing, library, readerCount };
const char* const kReaderNames[readerCount] = {"text capture", "history index", "library --psm 6"};

// Kinds of area. A column of prices, times or codes, or one character wide,
// is counted as a column as well.
const char* const kAreaKinds[] = {"with margin", "tight",       "column", "1-char column", "price column",
                                  "time column", "code column", "row",    "cursor row",    "to cursor"};
enum AreaKind {
    withMargin,
    tight,
    column,
    oneCharColumn,
    priceColumn,
    timeColumn,
    codeColumn,
    row,
    cursorRow,
    toCursor
};

struct Figures {
    std::array<WordScore, readerCount> scores;
};

// The three readings of one area, each timed.
struct Readings {
    std::array<QString, readerCount> texts;
    std::array<double, readerCount> seconds{};
};

class Readers {
public:
    explicit Readers(bool withLibrary) : m_withLibrary(withLibrary) {}

    Readings read(const QImage& area)
    {
        Readings readings;
        QElapsedTimer timer;
        timer.start();
        readings.texts[capture] = TextRecognizer::recognizeNow(area, true).text;
        readings.seconds[capture] = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        readings.texts[indexing] = QCoro::waitFor(TextRecognizer::recognizeTiled(area));
        readings.seconds[indexing] = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        if (m_withLibrary)
            readings.texts[library] = m_library.read(area);
        readings.seconds[library] = double(timer.nsecsElapsed()) / 1e9;
        return readings;
    }

private:
    bool m_withLibrary;
    LibraryReader m_library;
};

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The number of lines of `expected` that `read` gives back exactly, in
// order (the longest common subsequence of the two lists of lines).
int linesInOrder(const QStringList& expected, const QStringList& read)
{
    std::vector<int> previous(std::size_t(read.size()) + 1, 0);
    std::vector<int> current(previous.size(), 0);
    for (const QString& line : expected) {
        for (qsizetype j = 0; j < read.size(); ++j) {
            current[std::size_t(j) + 1] = line == read[j]
                ? previous[std::size_t(j)] + 1
                : std::max(previous[std::size_t(j) + 1], current[std::size_t(j)]);
        }
        std::swap(previous, current);
    }
    return previous.back();
}

QStringList withoutBlankLines(const QStringList& lines)
{
    QStringList kept;
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            kept << line;
    }
    return kept;
}

// Whether `item` stands whole in `text`: white space taken as one space, no
// letter or digit right before or after it.
bool readsItem(const QString& text, const QString& item)
{
    const QString simplified = text.simplified();
    for (qsizetype at = simplified.indexOf(item); at >= 0; at = simplified.indexOf(item, at + 1)) {
        const qsizetype end = at + item.size();
        const bool openBefore = at == 0 || !simplified[at - 1].isLetterOrNumber();
        const bool openAfter = end == simplified.size() || !simplified[end].isLetterOrNumber();
        if (openBefore && openAfter)
            return true;
    }
    return false;
}

// Whether what the check hides covers `item`: the middle of each of its
// characters but spaces, on the middle of its line, lies in a hidden
// rectangle.
bool hides(const std::vector<RedactionDetector::Detection>& detections, const test::SensitiveItem& item)
{
    const double y = item.box.top() + item.box.height() / 2.0;
    for (qsizetype k = 0; k < item.text.size(); ++k) {
        if (item.text[k].isSpace())
            continue;
        const QPointF middle(item.middles[std::size_t(k)] + 0.5, y);
        if (std::none_of(detections.begin(), detections.end(),
                         [&](const auto& detection) { return QRectF(detection.rect).contains(middle); }))
            return false;
    }
    return true;
}

// Whether the check found `item`: it hides it, or it read the item and
// hides something where it stands.
bool finds(const std::vector<RedactionDetector::Detection>& detections, const test::SensitiveItem& item)
{
    return hides(detections, item) || std::any_of(detections.begin(), detections.end(), [&](const auto& detection) {
               return detection.text == item.text && detection.rect.intersects(item.box);
           });
}

// The counts of one group of sensitive items.
struct ItemCounts {
    int items = 0;
    int found = 0; // found by the check
    int hidden = 0; // each character covered by what the check hides
    std::array<int, readerCount> readRight{};
    int readByCaptureAndFound = 0;
};

// The kind of an item as the table lists it: card numbers written in groups
// apart from whole ones.
QString itemGroup(const test::SensitiveItem& item)
{
    if (item.kind == QLatin1String("card"))
        return item.text.contains(QLatin1Char(' ')) ? QStringLiteral("card, grouped") : QStringLiteral("card, whole");
    return item.kind;
}

// The counts of one group of code screens.
struct CodeCounts {
    int screens = 0;
    int screensExact = 0;
    int lines = 0;
    int linesExact = 0;
    WordScore code;
    WordScore plain;
};

QString savedName(const QString& folder, int number, const QString& what)
{
    return QStringLiteral("%1/%2-%3.png").arg(folder).arg(number).arg(what).replace(u' ', u'_');
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const bool misses = arguments.contains(QStringLiteral("--misses"));
    const bool oursAlone = arguments.contains(QStringLiteral("--ours"));
    const bool sensitiveAlone = arguments.contains(QStringLiteral("--sensitive"));
    const bool codeAlone = arguments.contains(QStringLiteral("--code"));
    // --save FOLDER writes every area read, for a look.
    const qsizetype saveAt = arguments.indexOf(QStringLiteral("--save"));
    const QString saveTo = saveAt >= 0 && saveAt + 1 < arguments.size() ? arguments[saveAt + 1] : QString();

    const QStringList families = quick
        ? QStringList{QStringLiteral("DejaVu Sans Mono")}
        : QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Noto Mono"),        QStringLiteral("Hack"),
                      QStringLiteral("Inconsolata"),      QStringLiteral("Fira Code"),
                      QStringLiteral("JetBrains Mono")};
    const QStringList interfaceFamilies = quick
        ? QStringList{QStringLiteral("DejaVu Sans")}
        : QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    std::vector<int> sizes;
    if (quick)
        sizes = {9, 12, 16, 20};
    else
        for (int pixels = 9; pixels <= 20; ++pixels)
            sizes.push_back(pixels);
    const std::vector<int> codeSizes = quick ? std::vector<int>{12, 16} : std::vector<int>{10, 12, 14, 16, 18};
    const std::vector<int> sensitiveSizes =
        quick ? std::vector<int>{12, 16} : std::vector<int>{10, 11, 12, 13, 14, 16, 18};

    Readers readers(!oursAlone);
    // Engines and the line network start before the clock does.
    {
        const TerminalTable warm = test::terminalTable(families.front(), 14, false, 99);
        TextRecognizer::recognizeNow(warm.image.copy(warm.cells), false);
        readers.read(warm.image.copy(warm.cells));
        RedactionDetector::detectInTiles(warm.image, SensitiveTextMatcher::CustomPatternSet());
    }
    QElapsedTimer wholeRun;
    wholeRun.start();
    int saved = 0;

    // --- Tables ----------------------------------------------------------------
    std::map<int, Figures> bySize;
    std::map<QString, Figures> byKind;
    std::map<QString, Figures> byFamily;
    Figures overall;
    std::array<double, readerCount> seconds{};
    std::array<std::vector<double>, readerCount> areaSeconds;
    int areas = 0;
    int tables = 0;
    for (const QString& family : sensitiveAlone || codeAlone ? QStringList() : families) {
        for (const int pixels : sizes) {
            for (const bool dark : {true, false}) {
                const int variant = pixels + (dark ? 1 : 0);
                const TerminalTable plain = test::terminalTable(family, pixels, dark, variant);
                // A cursor at every size, on one ground or the other.
                const TerminalTable screen =
                    test::screenTable(family, pixels, dark, 2 * pixels + (dark ? 1 : 0), variant % 2 == 0);
                for (const TerminalTable* table : {&plain, &screen}) {
                    ++tables;
                    std::vector<std::pair<std::vector<AreaKind>, QRect>> kinds = {{{withMargin}, table->withMargin},
                                                                                  {{tight}, table->cells}};
                    for (std::size_t c = 0; c < table->columns.size(); ++c) {
                        std::vector<AreaKind> counted = {column};
                        if (table->widths[c] == 1)
                            counted.push_back(oneCharColumn);
                        if (table->kinds[c] == ColumnKind::prices)
                            counted.push_back(priceColumn);
                        if (table->kinds[c] == ColumnKind::times)
                            counted.push_back(timeColumn);
                        if (table->kinds[c] == ColumnKind::codes)
                            counted.push_back(codeColumn);
                        kinds.emplace_back(counted, table->columns[c]);
                    }
                    for (const QRect& rowArea : table->rows)
                        kinds.emplace_back(std::vector<AreaKind>{row}, rowArea);
                    if (!table->cursor.isEmpty()) {
                        // The last row and the prompt's line under it, as
                        // far as the row reaches; the table down to it.
                        const QRect last = table->rows.back();
                        kinds.emplace_back(
                            std::vector<AreaKind>{cursorRow},
                            last.united(QRect(last.left(), table->cursor.top(), last.width(), table->cursor.height())));
                        kinds.emplace_back(std::vector<AreaKind>{toCursor}, table->cells.united(table->cursor));
                    }
                    for (const auto& [counted, rect] : kinds) {
                        const QImage area = table->image.copy(rect);
                        const QStringList cells = table->cellsIn(rect);
                        const QString kind = QLatin1String(kAreaKinds[counted.back()]);
                        ++areas;
                        if (!saveTo.isEmpty())
                            area.save(savedName(saveTo, ++saved, kind));
                        const Readings readings = readers.read(area);
                        for (int reader = 0; reader < readerCount; ++reader) {
                            const std::size_t r = std::size_t(reader);
                            seconds[r] += readings.seconds[r];
                            areaSeconds[r].push_back(readings.seconds[r]);
                            const WordScore score = test::scoreWords(readings.texts[r], cells);
                            bySize[pixels].scores[r] += score;
                            for (const AreaKind each : counted)
                                byKind[QLatin1String(kAreaKinds[each])].scores[r] += score;
                            byFamily[family].scores[r] += score;
                            overall.scores[r] += score;
                            if (misses && (score.found != score.drawn || score.read != score.drawn))
                                std::printf("MISS %-16s %-52s %4d %-14s: %s\n    read: %s\n", kReaderNames[reader],
                                            qPrintable(table->name), areas, qPrintable(kind),
                                            qPrintable(cells.join(u' ')), qPrintable(readings.texts[r].simplified()));
                        }
                    }
                }
            }
        }
    }
    const double tableSeconds = double(wholeRun.nsecsElapsed()) / 1e9;

    // --- Code ------------------------------------------------------------------
    QElapsedTimer codeTimer;
    codeTimer.start();
    std::map<QString, CodeCounts> codeByLanguage;
    std::map<QString, CodeCounts> codeByFamily;
    CodeCounts codeOverall;
    std::vector<double> codeSeconds;
    for (const QString& family : sensitiveAlone ? QStringList() : families) {
        for (const int pixels : codeSizes) {
            for (const bool dark : {true, false}) {
                // One snippet of each language at each size and ground, the
                // other one at the next.
                for (int language = 0; language < test::codeSnippetCount() / 2; ++language) {
                    const int snippet = 2 * language + (pixels / 2 + (dark ? 1 : 0)) % 2;
                    const test::CodeScreen screen = test::codeScreen(family, pixels, dark, snippet);
                    const QImage area = screen.image.copy(screen.area);
                    if (!saveTo.isEmpty())
                        area.save(savedName(saveTo, ++saved, QStringLiteral("code ") + screen.language));
                    QElapsedTimer timer;
                    timer.start();
                    const TextRecognizer::Result result = TextRecognizer::recognizeNow(area, false);
                    const QString code = TextFormats::codeText(result.pieces);
                    codeSeconds.push_back(double(timer.nsecsElapsed()) / 1e9);
                    const QString plain = TextRecognizer::recognizeNow(area, true).text;

                    const QStringList expected = withoutBlankLines(screen.lines);
                    const QStringList read = code.split(QLatin1Char('\n'));
                    const QStringList words =
                        screen.lines.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    CodeCounts counts;
                    counts.screens = 1;
                    counts.screensExact = code == screen.lines.join(QLatin1Char('\n')) ? 1 : 0;
                    counts.lines = int(expected.size());
                    counts.linesExact = linesInOrder(expected, withoutBlankLines(read));
                    counts.code = test::scoreWords(code, words);
                    counts.plain = test::scoreWords(plain, words);
                    for (CodeCounts* group : {&codeByLanguage[screen.language], &codeByFamily[family], &codeOverall}) {
                        group->screens += counts.screens;
                        group->screensExact += counts.screensExact;
                        group->lines += counts.lines;
                        group->linesExact += counts.linesExact;
                        group->code += counts.code;
                        group->plain += counts.plain;
                    }
                    if (misses && counts.screensExact == 0) {
                        std::printf("CODE %s: %d of %d lines\n", qPrintable(screen.name), counts.linesExact,
                                    counts.lines);
                        const qsizetype shown = std::max(screen.lines.size(), read.size());
                        for (qsizetype i = 0; i < shown; ++i) {
                            const QString want = i < screen.lines.size() ? screen.lines[i] : QString();
                            const QString got = i < read.size() ? read[i] : QString();
                            std::printf("  %s %-44s | %s\n", want == got ? " " : "!", qPrintable(want),
                                        qPrintable(got));
                        }
                    }
                }
            }
        }
    }
    const double codeTotalSeconds = double(codeTimer.nsecsElapsed()) / 1e9;

    // --- Sensitive items ---------------------------------------------------------
    QElapsedTimer sensitiveTimer;
    sensitiveTimer.start();
    std::map<QString, ItemCounts> itemsByKind;
    std::map<QString, ItemCounts> itemsByFamily;
    ItemCounts itemsOverall;
    int sensitiveScreens = 0;
    int otherHidden = 0; // what the check hid that is no item
    std::vector<double> checkSeconds;
    QStringList unmatchedItems;
    const SensitiveTextMatcher::CustomPatternSet noPatterns;
    for (const bool grid : {true, false}) {
        for (const QString& family : codeAlone ? QStringList() : grid ? families : interfaceFamilies) {
            for (const int pixels : sensitiveSizes) {
                for (const bool dark : {true, false}) {
                    const test::SensitiveScreen screen =
                        test::sensitiveScreen(family, pixels, dark, grid, pixels + (dark ? 1 : 0));
                    ++sensitiveScreens;
                    if (!saveTo.isEmpty())
                        screen.image.save(savedName(saveTo, ++saved, QStringLiteral("sensitive")));
                    // Every item drawn is one the matcher finds in the line
                    // as drawn: what is not found is what reading lost.
                    for (const QString& line : screen.lines) {
                        for (const test::SensitiveItem& item : screen.items) {
                            if (!line.contains(item.text))
                                continue;
                            const auto found = SensitiveTextMatcher::matches(line, noPatterns);
                            const qsizetype at = line.indexOf(item.text);
                            if (std::none_of(found.begin(), found.end(), [&](const auto& match) {
                                    return match.start <= at && match.end >= at + item.text.size();
                                }))
                                unmatchedItems << item.text;
                        }
                    }
                    QElapsedTimer timer;
                    timer.start();
                    const std::vector<RedactionDetector::Detection> detections =
                        RedactionDetector::detectInTiles(screen.image, noPatterns);
                    checkSeconds.push_back(double(timer.nsecsElapsed()) / 1e9);
                    const Readings readings = readers.read(screen.image);
                    for (const auto& detection : detections) {
                        if (std::none_of(screen.items.begin(), screen.items.end(),
                                         [&](const auto& item) { return detection.rect.intersects(item.box); }))
                            ++otherHidden;
                    }
                    for (const test::SensitiveItem& item : screen.items) {
                        const bool hidden = hides(detections, item);
                        const bool found = finds(detections, item);
                        std::array<bool, readerCount> right{};
                        for (int reader = 0; reader < readerCount; ++reader)
                            right[std::size_t(reader)] = readsItem(readings.texts[std::size_t(reader)], item.text);
                        for (ItemCounts* group :
                             {&itemsByKind[itemGroup(item)],
                              &itemsByFamily[grid ? family : family + QStringLiteral(" (ui)")], &itemsOverall}) {
                            ++group->items;
                            group->found += found ? 1 : 0;
                            group->hidden += hidden ? 1 : 0;
                            for (int reader = 0; reader < readerCount; ++reader)
                                group->readRight[std::size_t(reader)] += right[std::size_t(reader)] ? 1 : 0;
                            group->readByCaptureAndFound += right[capture] && found ? 1 : 0;
                        }
                        if (misses && !hidden) {
                            QStringList checkRead;
                            for (const auto& detection : detections)
                                checkRead << detection.text;
                            const char* const who = found ? "partly hidden"
                                : right[capture]          ? "only capture "
                                                          : "neither      ";
                            std::printf("ITEM %s %-40s %-14s: %s\n    hidden: %s\n    capture read: %s\n", who,
                                        qPrintable(screen.name), qPrintable(itemGroup(item)), qPrintable(item.text),
                                        qPrintable(checkRead.join(QStringLiteral(" | "))),
                                        qPrintable(readings.texts[capture].simplified()));
                            if (right[capture] && !found)
                                std::printf("    the check read: %s\n",
                                            qPrintable(checkReading(screen.image, item.box)));
                        }
                    }
                }
            }
        }
    }
    const double sensitiveTotalSeconds = double(sensitiveTimer.nsecsElapsed()) / 1e9;

    // --- The figures -------------------------------------------------------------
    const auto header = [](const char* what) {
        std::printf("%-16s", what);
        for (const char* reader : kReaderNames)
            std::printf(" | %-26s", reader);
        std::printf("\n%-16s", "");
        for (int reader = 0; reader < readerCount; ++reader)
            std::printf(" | %-8s %-8s %-8s", "recall", "precis.", "cells");
        std::printf("\n");
    };
    const auto line = [](const QString& name, const Figures& figures) {
        std::printf("%-16s", qPrintable(name));
        for (const WordScore& score : figures.scores)
            std::printf(" | %6.1f%%  %6.1f%%  %-8d", 100 * score.recall(), 100 * score.precision(), score.drawn);
        std::printf("\n");
    };
    const auto percent = [](int part, int whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; };
    if (!sensitiveAlone) {
        std::printf("Terminal tables: %d tables, %d areas (%s)\n\n", tables, areas,
                    qPrintable(families.join(QStringLiteral(", "))));
        header("size");
        for (const auto& [pixels, figures] : bySize)
            line(QStringLiteral("%1 px").arg(pixels), figures);
        std::printf("\n");
        header("area");
        for (const char* kind : kAreaKinds)
            line(QLatin1String(kind), byKind[QLatin1String(kind)]);
        std::printf("\n");
        header("font");
        for (const auto& [family, figures] : byFamily)
            line(family, figures);
        std::printf("\n");
        line(QStringLiteral("all cells"), overall);
        std::printf("\ntime %-11s", "");
        for (int reader = 0; reader < readerCount; ++reader)
            std::printf(" | %5.0f s, median %4.0f ms ", seconds[std::size_t(reader)],
                        1000 * medianOf(areaSeconds[std::size_t(reader)]));
        std::printf("\n\n");

        std::printf("Code format: %d snippets read (Python, C, shell, JSON)\n\n", codeOverall.screens);
        std::printf("%-16s | %-19s | %-17s | %-18s | %-s\n", "", "lines exact", "snippets exact", "code format words",
                    "text capture words");
        std::printf("%-16s | %-19s | %-17s | %-18s | %-s\n", "", "", "", "recall   precis.", "recall   precis.");
        const auto codeLine = [&](const QString& name, const CodeCounts& counts) {
            std::printf("%-16s | %6.1f%% of %-8d | %6.1f%% of %-6d | %6.1f%%  %6.1f%%  | %6.1f%%  %6.1f%%\n",
                        qPrintable(name), percent(counts.linesExact, counts.lines), counts.lines,
                        percent(counts.screensExact, counts.screens), counts.screens, 100 * counts.code.recall(),
                        100 * counts.code.precision(), 100 * counts.plain.recall(), 100 * counts.plain.precision());
        };
        for (const auto& [language, counts] : codeByLanguage)
            codeLine(language, counts);
        std::printf("\n");
        for (const auto& [family, counts] : codeByFamily)
            codeLine(family, counts);
        std::printf("\n");
        codeLine(QStringLiteral("code format"), codeOverall);
        std::printf("time %-11s | %5.0f s, median %4.0f ms a snippet (the code format)\n\n", "", codeTotalSeconds,
                    1000 * medianOf(codeSeconds));
    }

    std::printf("Sensitive items: %d screens, %d items (terminal fonts and %s)\n\n", sensitiveScreens,
                itemsOverall.items, qPrintable(interfaceFamilies.join(QStringLiteral(", "))));
    std::printf("%-24s | %-6s | %-15s | %-15s | %-15s | %-15s | %-15s | %-s\n", "", "items", "found by check",
                "hidden whole", "capture reads", "index reads", "library reads", "capture reads, found");
    const auto itemLine = [&](const QString& name, const ItemCounts& counts) {
        std::printf("%-24s | %-6d", qPrintable(name), counts.items);
        for (const int part : {counts.found, counts.hidden, counts.readRight[capture], counts.readRight[indexing],
                               counts.readRight[library]})
            std::printf(" | %7d  %5.1f%%", part, percent(part, counts.items));
        std::printf(" | %d of %d\n", counts.readByCaptureAndFound, counts.readRight[capture]);
    };
    for (const auto& [kind, counts] : itemsByKind)
        itemLine(kind, counts);
    std::printf("\n");
    for (const auto& [family, counts] : itemsByFamily)
        itemLine(family, counts);
    std::printf("\n");
    itemLine(QStringLiteral("sensitive check"), itemsOverall);
    std::printf("hidden besides the items: %d rectangles\n", otherHidden);
    if (!unmatchedItems.isEmpty()) {
        unmatchedItems.removeDuplicates();
        std::printf("NOT FOUND BY THE MATCHER IN THE TEXT DRAWN (fix the screens): %s\n",
                    qPrintable(unmatchedItems.join(QStringLiteral(", "))));
    }
    std::printf("time %-19s | %5.0f s, median %4.0f ms a screen (the check)\n\n", "", sensitiveTotalSeconds,
                1000 * medianOf(checkSeconds));
    std::printf("whole run: %.0f s (tables %.0f s, code %.0f s, sensitive items %.0f s)\n",
                double(wholeRun.nsecsElapsed()) / 1e9, tableSeconds, codeTotalSeconds, sensitiveTotalSeconds);
    return 0;
}
