// SPDX-License-Identifier: GPL-3.0-or-later
// How well tables copied out of a terminal are read, against the library's
// own page reader on the same pixels.
//
// Tables (support/DrawnScreens.h) in DejaVu Sans Mono, Liberation Mono and
// Noto Mono at 9 to 20 px, light on dark and dark on light, each in a
// terminal window on a desktop. Each table is read over several areas: the
// whole table with a margin that takes in part of the window's title bar,
// the table tight, every column alone and every row alone. Three readers
// read each area:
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
// both pooled per size, per kind of area and over all.
//
// --quick reads DejaVu Sans Mono alone at 9, 12, 16 and 20 px; --misses
// prints every area a reader did not read exactly; --ours leaves the
// library out; --save FOLDER writes each area read as an image.
#include "support/DrawnScreens.h"
#include "text/TextRecognizer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>

using namespace stillwick;
using test::TerminalTable;
using test::WordScore;

namespace {

enum Reader { capture, indexing, library, readerCount };
const char* const kReaderNames[readerCount] = {"text capture", "history index", "library --psm 6"};

// Kinds of area; a column one character wide is counted apart as well.
const char* const kAreaKinds[] = {"with margin", "tight", "column", "1-char column", "row"};

struct Figures {
    std::array<WordScore, readerCount> scores;
};

class LibraryReader {
public:
    LibraryReader()
    {
        if (m_engine.Init(nullptr, "eng") != 0)
            std::fprintf(stderr, "the library's engine did not start\n");
        m_engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        // On this thread alone, as the command line with OMP_THREAD_LIMIT=1:
        // its OpenMP library may have been loaded before that could be set,
        // and its threads spin for seconds on a busy machine. Switching its
        // parallel regions off keeps it on this thread.
        using SetMaxActiveLevels = void (*)(int);
        if (const auto set = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
            set(0);
    }

    QString read(const QImage& area)
    {
        // The area as the command line gets it: a PNG file, read by the
        // library's image reader (with the resolution the file states).
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        area.save(&buffer, "PNG");
        Pix* pix = pixReadMem(reinterpret_cast<const l_uint8*>(png.constData()), std::size_t(png.size()));
        if (!pix)
            return {};
        m_engine.SetImage(pix);
        const std::unique_ptr<char[]> text(m_engine.GetUTF8Text());
        m_engine.Clear();
        pixDestroy(&pix);
        return QString::fromUtf8(text.get());
    }

private:
    tesseract::TessBaseAPI m_engine;
};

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
    // --save FOLDER writes every area read, for a look.
    const qsizetype saveAt = arguments.indexOf(QStringLiteral("--save"));
    const QString saveTo = saveAt >= 0 && saveAt + 1 < arguments.size() ? arguments[saveAt + 1] : QString();

    const QStringList families = quick ? QStringList{QStringLiteral("DejaVu Sans Mono")}
                                       : QStringList{QStringLiteral("DejaVu Sans Mono"),
                                                     QStringLiteral("Liberation Mono"), QStringLiteral("Noto Mono")};
    std::vector<int> sizes;
    if (quick)
        sizes = {9, 12, 16, 20};
    else
        for (int pixels = 9; pixels <= 20; ++pixels)
            sizes.push_back(pixels);

    LibraryReader libraryReader;
    // Engines and the line network start before the clock does.
    {
        const TerminalTable warm = test::terminalTable(families.front(), 14, false, 99);
        TextRecognizer::recognizeNow(warm.image.copy(warm.cells), true);
        QCoro::waitFor(TextRecognizer::recognizeTiled(warm.image.copy(warm.cells)));
        libraryReader.read(warm.image.copy(warm.cells));
    }

    std::map<int, Figures> bySize;
    std::map<QString, Figures> byKind;
    std::map<QString, Figures> byFamily;
    Figures overall;
    std::array<double, readerCount> seconds{};
    int areas = 0;
    int tables = 0;
    for (const QString& family : families) {
        for (const int pixels : sizes) {
            for (const bool dark : {true, false}) {
                const TerminalTable table = test::terminalTable(family, pixels, dark, pixels + (dark ? 1 : 0));
                ++tables;
                std::vector<std::pair<QString, QRect>> kinds = {{QLatin1String(kAreaKinds[0]), table.withMargin},
                                                                {QLatin1String(kAreaKinds[1]), table.cells}};
                for (std::size_t c = 0; c < table.columns.size(); ++c)
                    kinds.emplace_back(QLatin1String(kAreaKinds[table.widths[c] == 1 ? 3 : 2]), table.columns[c]);
                for (const QRect& row : table.rows)
                    kinds.emplace_back(QLatin1String(kAreaKinds[4]), row);
                for (const auto& [kind, rect] : kinds) {
                    const QImage area = table.image.copy(rect);
                    const QStringList cells = table.cellsIn(rect);
                    ++areas;
                    if (!saveTo.isEmpty())
                        area.save(QStringLiteral("%1/%2-%3.png").arg(saveTo).arg(areas).arg(kind).replace(u' ', u'_'));
                    std::array<QString, readerCount> texts;
                    QElapsedTimer timer;
                    timer.start();
                    texts[capture] = TextRecognizer::recognizeNow(area, true).text;
                    seconds[capture] += double(timer.nsecsElapsed()) / 1e9;
                    timer.restart();
                    texts[indexing] = QCoro::waitFor(TextRecognizer::recognizeTiled(area));
                    seconds[indexing] += double(timer.nsecsElapsed()) / 1e9;
                    timer.restart();
                    if (!oursAlone)
                        texts[library] = libraryReader.read(area);
                    seconds[library] += double(timer.nsecsElapsed()) / 1e9;
                    for (int reader = 0; reader < readerCount; ++reader) {
                        const WordScore score = test::scoreWords(texts[std::size_t(reader)], cells);
                        bySize[pixels].scores[std::size_t(reader)] += score;
                        byKind[kind].scores[std::size_t(reader)] += score;
                        // A column one character wide is a column too.
                        if (kind == QLatin1String(kAreaKinds[3]))
                            byKind[QLatin1String(kAreaKinds[2])].scores[std::size_t(reader)] += score;
                        byFamily[family].scores[std::size_t(reader)] += score;
                        overall.scores[std::size_t(reader)] += score;
                        if (misses && (score.found != score.drawn || score.read != score.drawn))
                            std::printf("MISS %-16s %-40s %4d %-14s: %s\n    read: %s\n", kReaderNames[reader],
                                        qPrintable(table.name), areas, qPrintable(kind), qPrintable(cells.join(u' ')),
                                        qPrintable(texts[std::size_t(reader)].simplified()));
                    }
                }
            }
        }
    }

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
    std::printf("\ntime %-16s", "");
    for (int reader = 0; reader < readerCount; ++reader)
        std::printf(" | %6.1f s, %5.0f ms an area ", seconds[std::size_t(reader)],
                    1000 * seconds[std::size_t(reader)] / std::max(areas, 1));
    std::printf("\n");
    return 0;
}
