// SPDX-License-Identifier: GPL-3.0-or-later
// What reading text off screenshots costs, and how much of the text it finds.
//
// Images (support/DrawnScreens.h, shared with the text-reading tests): a
// 1920×1080 screen at one pixel per point and a 2880×1800 screen at two, with
// the text a desktop shows (menus, a sidebar, a document, a code pane, a
// table); a 3840×2160 screen full of terminal text (two panes of shell
// output); and 1920×1080 screens of panes in mixed fonts, sizes and grounds.
// Recall is the share of the words drawn that the text holds exactly (each
// occurrence counted once), precision the share of the words read that were
// drawn; both are pooled over every screen a line names.
//
// Printed:
// - the history's indexing of a saved screenshot (decoding the file, reading
//   it, storing the text, as the indexer does in the background): CPU time
//   of the whole process and wall time, and the recall and precision of the
//   text the index stored;
// - the readers side by side on the same new screens, read the indexer's way
//   (lines by their ink, characters as they look, on one thread): our line
//   network, Tesseract's own line recogniser, and the `tesseract` command
//   line (its own layout and word lists, on one thread as well) on the same
//   files;
// - what a new capture costs with the check for sensitive information on
//   (the default): the check and the indexing of the same screenshot, each
//   alone and one after the other, as the app runs them;
// - text capture (reading with language correction, on every core): time,
//   recall and precision over all its runs; and its time on film grain, a
//   screen of noise with no text.
#include "capture/Capture.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryIndexer.h"
#include "history/SearchIndex.h"
#include "platform/vision/TesseractText.h"
#include "platform/vision/VisionRequests.h"
#include "support/DrawnScreens.h"
#include "text/RedactionDetector.h"
#include "text/TextRecognizer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace stillwick;
using test::DrawnScreen;
using test::WordScore;

namespace {

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double processCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString textOf(const std::vector<vision::RecognizedTextObservation>& observations)
{
    QStringList pieces;
    for (const auto& observation : observations) {
        if (!observation.candidates.empty())
            pieces << observation.candidates.front().string;
    }
    return pieces.join(QLatin1Char('\n'));
}

// Text captures of new screens (a new variant each time, so that no line
// was read before unless the application's menus repeat).
void measureInteractive(const std::function<DrawnScreen(int)>& make, double targetMs)
{
    std::vector<double> times;
    WordScore quality;
    QString name;
    constexpr int kRuns = 5;
    for (int i = 0; i < kRuns; ++i) {
        const DrawnScreen screen = make(10 + i);
        name = screen.name;
        QElapsedTimer timer;
        timer.start();
        const auto result = TextRecognizer::recognizeNow(screen.image, true);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        quality += test::scoreWords(result.text, screen.words);
    }
    std::sort(times.begin(), times.end());
    std::printf("text capture %-20s median %7.1f ms  min %7.1f ms  max %7.1f ms  recall %.3f precision %.3f of %d "
                "words on %d screens (target < %.0f ms: %s)\n",
                qPrintable(name), times[times.size() / 2], times.front(), times.back(), quality.recall(),
                quality.precision(), quality.drawn, kRuns, targetMs,
                times[times.size() / 2] < targetMs ? "met" : "MISSED");
}

// Text captures of film grain (noise and no text, as a grainy photograph or
// a still of a video gives), a new grain each time: nothing to read, and even
// the slowest must not take much longer than a screen full of text.
void measureGrain(double targetMs)
{
    std::vector<double> times;
    qsizetype read = 0;
    constexpr int kRuns = 5;
    for (int i = 0; i < kRuns; ++i) {
        QImage grain(1920, 1080, QImage::Format_Grayscale8);
        quint32 seed = 2654435761u * quint32(i + 1);
        for (int y = 0; y < grain.height(); ++y) {
            uchar* row = grain.scanLine(y);
            for (int x = 0; x < grain.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = uchar(seed >> 24);
            }
        }
        QElapsedTimer timer;
        timer.start();
        read += TextRecognizer::recognizeNow(grain, true).text.size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("text capture %-20s median %7.1f ms  min %7.1f ms  max %7.1f ms  %lld characters read in %d "
                "(target: the slowest < %.0f ms: %s)\n",
                "grain-1920x1080", times[times.size() / 2], times.front(), times.back(), static_cast<long long>(read),
                kRuns, targetMs, times.back() < targetMs ? "met" : "MISSED");
}

struct IndexingCost {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    QString stored; // the text the index holds for the file
};

// The text a search index holds for a file, read from its database.
QString storedText(const QString& indexPath, const QString& file)
{
    sqlite3* database = nullptr;
    QString text;
    if (sqlite3_open_v2(QFile::encodeName(indexPath).constData(), &database, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT text FROM captures WHERE path = ?", -1, &statement, nullptr)
            == SQLITE_OK) {
            const QByteArray path = file.toUtf8();
            sqlite3_bind_text(statement, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    if (text.isNull())
        std::printf("(the index %s holds no text for %s)\n", qPrintable(indexPath), qPrintable(file));
    return text;
}

// One screenshot file through the history indexer, into a new index.
IndexingCost indexOnce(const QString& file, const QString& indexPath)
{
    IndexingCost cost;
    {
        SearchIndex index(indexPath);
        HistoryIndexer indexer(index);
        Capture capture;
        capture.id = QUuid::createUuid();
        capture.kind = Capture::Kind::screenshot;
        capture.fileURL = QUrl::fromLocalFile(file);
        capture.createdAt = QDateTime::currentDateTimeUtc();

        const double cpuBefore = processCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        indexer.enqueue({capture});
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!indexer.isWorking())
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        cost.cpuSeconds = processCpuSeconds() - cpuBefore;
        cost.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    }
    cost.stored = storedText(indexPath, QFileInfo(file).absoluteFilePath());
    return cost;
}

// The indexing of new screens: the first variant while nothing has been
// read yet (engines starting), then three more, each a new screen whose
// lines were not read before (unless the screen repeats them, as a terminal
// repeats its prompt); and the last one captured again.
void measureIndexing(const std::function<DrawnScreen(int)>& make, const QString& folder, double targetCpuSeconds)
{
    static int made = 0;
    auto index = [&folder](const DrawnScreen& screen) {
        const QString file = folder + QStringLiteral("/%1-%2.png").arg(screen.name).arg(++made);
        screen.image.save(file, "PNG");
        return indexOnce(file, folder + QStringLiteral("/search-%1.sqlite").arg(made));
    };
    const DrawnScreen first = make(1);
    const IndexingCost cold = index(first);
    std::vector<double> cpu;
    std::vector<double> wall;
    WordScore quality;
    for (int variant = 2; variant <= 4; ++variant) {
        const DrawnScreen screen = make(variant);
        const IndexingCost cost = index(screen);
        cpu.push_back(cost.cpuSeconds);
        wall.push_back(cost.wallSeconds);
        quality += test::scoreWords(cost.stored, screen.words);
    }
    const IndexingCost again = index(make(4));
    std::printf("indexing %-20s a new screen: CPU %6.2f s  wall %6.2f s (median of 3; the first, engines starting: "
                "CPU %.2f s, wall %.2f s); stored text: recall %.3f precision %.3f of %d words on 3 screens; the "
                "same screen again: CPU %.2f s",
                qPrintable(first.name), median(cpu), median(wall), cold.cpuSeconds, cold.wallSeconds, quality.recall(),
                quality.precision(), quality.drawn, again.cpuSeconds);
    if (targetCpuSeconds > 0)
        std::printf("  (target <= %.1f CPU-s: %s)", targetCpuSeconds,
                    median(cpu) <= targetCpuSeconds ? "met" : "MISSED");
    std::printf("\n");
}

// One reader's figures over a set of screens.
struct ReaderFigures {
    std::vector<double> cpu;
    std::vector<double> wall;
    WordScore words;
    bool failed = false;
};

void printReader(const char* reader, const ReaderFigures& figures)
{
    if (figures.failed) {
        std::printf("  %-20s did not run\n", reader);
        return;
    }
    std::printf("  %-20s CPU %6.2f s  wall %6.2f s per screen (median)  recall %.4f  precision %.4f  (%d of %d "
                "words)\n",
                reader, median(figures.cpu), median(figures.wall), figures.words.recall(), figures.words.precision(),
                figures.words.found, figures.words.drawn);
}

// The `tesseract` command line on a saved screen: its CPU (its own threads
// included), its wall time and the text it printed.
struct CommandRun {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    QString text;
    bool ran = false;
};

CommandRun runTesseractCommand(const QString& program, const QString& file)
{
    CommandRun run;
    QProcess process;
    // On one thread, as our readers read here: with its OpenMP threads on a
    // busy machine it spins for minutes on one screen.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {file, QStringLiteral("stdout")});
    if (!process.waitForFinished(600'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    run.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    run.cpuSeconds = cpuSeconds(RUSAGE_CHILDREN) - before;
    run.text = QString::fromUtf8(process.readAllStandardOutput());
    run.ran = true;
    return run;
}

// Our line network, Tesseract's line recogniser and the tesseract command
// line on the same new screens. The network and the recogniser read the
// indexer's way, on one thread; each has read a screen before, so that
// neither pays for starting.
void compareReaders(const QString& title, const std::function<DrawnScreen(int)>& make, const std::vector<int>& variants,
                    const QString& folder)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    ReaderFigures network;
    ReaderFigures library;
    ReaderFigures command;
    command.failed = program.isEmpty();
    const auto read = [](const DrawnScreen& screen, vision::LineReader reader, ReaderFigures& figures) {
        const double before = processCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        const QString text = textOf(vision::readText(screen.image, false, 1, vision::LineFinding::inkRuns, reader));
        figures.wall.push_back(double(timer.nsecsElapsed()) / 1e9);
        figures.cpu.push_back(processCpuSeconds() - before);
        figures.words += test::scoreWords(text, screen.words);
    };
    {
        const DrawnScreen warm = test::desktopScreen(1280, 720, 1, 99);
        vision::readText(warm.image, false, 1, vision::LineFinding::inkRuns, vision::LineReader::network);
        vision::readText(warm.image, false, 1, vision::LineFinding::inkRuns, vision::LineReader::engines);
    }
    int words = 0;
    for (const int variant : variants) {
        const DrawnScreen screen = make(variant);
        words += int(screen.words.size());
        read(screen, vision::LineReader::network, network);
        read(screen, vision::LineReader::engines, library);
        if (command.failed)
            continue;
        const QString file = folder + QStringLiteral("/readers-%1-%2.png").arg(screen.name).arg(variant);
        screen.image.save(file, "PNG");
        const CommandRun run = runTesseractCommand(program, file);
        if (!run.ran) {
            command.failed = true;
            continue;
        }
        command.cpu.push_back(run.cpuSeconds);
        command.wall.push_back(run.wallSeconds);
        command.words += test::scoreWords(run.text, screen.words);
    }
    std::printf("readers on the same %s (%zu screens, %d words):\n", qPrintable(title), variants.size(), words);
    printReader("line network", network);
    printReader("library recogniser", library);
    printReader("tesseract command", command);
    if (command.failed)
        std::printf("  (the tesseract command line is not installed or failed: scripts/setup test installs it)\n");
    std::printf("  the network: %.1f× less CPU than the library recogniser, recall %+.4f against it (target >= 0: "
                "%s)\n",
                median(library.cpu) / std::max(median(network.cpu), 1e-9),
                network.words.recall() - library.words.recall(),
                network.words.recall() >= library.words.recall() ? "met" : "MISSED");
}

// The check for sensitive information of a new screen alone, the indexing
// of another alone, and both on a third, the check first (it starts when
// the thumbnail shows; the indexing waits until the capture has ended).
void measureCheckAndIndexing(const std::function<DrawnScreen(int)>& make, const QString& folder)
{
    static int made = 0;
    auto save = [&folder](const DrawnScreen& screen) {
        const QString file = folder + QStringLiteral("/checked-%1-%2.png").arg(screen.name).arg(++made);
        screen.image.save(file, "PNG");
        return file;
    };
    auto check = [](const QImage& image) {
        const double before = processCpuSeconds();
        const std::size_t found = QCoro::waitFor(RedactionDetector::detect(image, UserDefaults::standard())).size();
        return std::pair(processCpuSeconds() - before, found);
    };
    const DrawnScreen first = make(21);
    const auto [checkAlone, found] = check(first.image);
    const DrawnScreen second = make(22);
    const double indexAlone =
        indexOnce(save(second), folder + QStringLiteral("/checked-%1.sqlite").arg(++made)).cpuSeconds;
    const DrawnScreen third = make(23);
    const QString file = save(third);
    const auto [checkFirst, foundAgain] = check(third.image);
    const double indexAfter = indexOnce(file, folder + QStringLiteral("/checked-%1.sqlite").arg(++made)).cpuSeconds;
    std::printf("after a capture %-20s sensitive-info check alone: CPU %.2f s (%zu found); indexing alone: CPU %.2f s; "
                "both on one capture: CPU %.2f s (check %.2f s, %zu found, then indexing %.2f s)\n",
                qPrintable(first.name), checkAlone, found, indexAlone, checkFirst + indexAfter, checkFirst, foundAgain,
                indexAfter);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto terminal = [](int variant) { return test::terminalScreen(variant); };
    const auto ui = [](int variant) { return test::desktopScreen(1920, 1080, 1, variant); };
    const auto retina = [](int variant) { return test::desktopScreen(2880, 1800, 2, variant); };
    const auto mixed = [](int variant) { return test::mixedScreen(1920, 1080, variant); };
    // --save FOLDER writes the images for a look.
    if (argc == 3 && QByteArray(argv[1]) == "--save") {
        for (const DrawnScreen& screen : {ui(0), retina(0), terminal(0), mixed(1), mixed(2), mixed(3)})
            screen.image.save(QString::fromLocal8Bit(argv[2]) + QLatin1Char('/') + screen.name
                              + QStringLiteral(".png"));
        return 0;
    }
    // --indexing: only the indexing; --readers: only the readers side by
    // side; --capture: only text capture.
    const QByteArray only = argc == 2 ? QByteArray(argv[1]) : QByteArray();

    QTemporaryDir folder;
    if (only.isEmpty() || only == "--indexing") {
        // The indexer first, as it runs in the app: on its own, engines cold.
        measureIndexing(terminal, folder.path(), 1.5);
        measureIndexing(ui, folder.path(), 0);
        measureCheckAndIndexing(terminal, folder.path());
        measureCheckAndIndexing(ui, folder.path());
    }
    if (only.isEmpty() || only == "--readers") {
        compareReaders(QStringLiteral("3840×2160 terminal screens"), terminal, {31, 32, 33}, folder.path());
        compareReaders(QStringLiteral("1920×1080 interface screens"), ui, {31, 32, 33}, folder.path());
        compareReaders(QStringLiteral("1920×1080 screens of mixed fonts, sizes and grounds"), mixed, {1, 2, 3, 4},
                       folder.path());
    }
    if (!only.isEmpty() && only != "--capture")
        return 0;

    // Engines may have been ended after the indexing: the first capture
    // starts them.
    vision::releaseIdleResources();
    QElapsedTimer first;
    first.start();
    TextRecognizer::recognizeNow(test::desktopScreen(1920, 1080, 1, 9).image, true);
    std::printf("first text capture (engines starting) %.1f ms\n", double(first.nsecsElapsed()) / 1e6);
    measureInteractive(ui, 1000);
    measureInteractive(retina, 2000);
    measureGrain(5000);
    return 0;
}
