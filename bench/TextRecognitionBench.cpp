// SPDX-License-Identifier: GPL-3.0-or-later
// What reading text off screenshots costs, and how much of the text it finds.
//
// Images: a 1920×1080 screen at one pixel per point and a 2880×1800 screen at
// two, with the text a desktop shows (menus, a sidebar, a document, a code
// pane, a table), and a 3840×2160 screen full of terminal text (two panes of
// shell output).
//
// Printed: the time of an interactive recognition (text capture), and for
// the history's indexing of a saved screenshot — decoding the file, reading
// it and storing the text, as the indexer does in the background — the CPU
// time of the whole process and the wall time, beside word recall and
// precision against the words drawn (a drawn word is found when the text
// holds it exactly, each occurrence counted once). Then what a new capture
// costs with the check for sensitive information on (the default): the
// check and the indexing of the same screenshot, each alone and one after
// the other, as the app runs them.
#include "capture/Capture.h"
#include "history/HistoryIndexer.h"
#include "history/SearchIndex.h"
#include "platform/vision/VisionRequests.h"
#include "text/RedactionDetector.h"
#include "text/TextRecognizer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace stillwick;

namespace {

// A screenshot drawn for the bench and the words drawn on it.
struct Screen {
    QString name;
    QImage image;
    QStringList words;
};

// A painter that remembers the words it draws.
class Canvas {
public:
    Canvas(Screen& screen, int scale) : m_screen(screen), m_painter(&screen.image)
    {
        m_painter.setRenderHint(QPainter::TextAntialiasing);
        m_painter.scale(scale, scale);
    }
    QPainter& painter() { return m_painter; }
    void text(QPoint at, const QString& text)
    {
        m_painter.drawText(at, text);
        m_screen.words << text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

private:
    Screen& m_screen;
    QPainter m_painter;
};

// `variant` changes the document's text, so that each variant is a new
// screen of the same application (its menus and sidebar stay).
Screen desktopScreen(int width, int height, int scale, int variant = 0)
{
    Screen screen{QStringLiteral("ui-%1x%2").arg(width).arg(height), QImage(width, height, QImage::Format_RGB32), {}};
    screen.image.fill(QColor(246, 246, 248));
    Canvas canvas(screen, scale);
    QPainter& painter = canvas.painter();
    const int w = width / scale;
    const int h = height / scale;

    QFont ui(QStringLiteral("DejaVu Sans"));
    ui.setPixelSize(13);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(13);
    QFont heading(ui);
    heading.setPixelSize(22);
    heading.setBold(true);

    painter.fillRect(QRect(0, 0, w, 26), QColor(228, 228, 232));
    painter.setFont(ui);
    painter.setPen(QColor(30, 30, 30));
    int x = 14;
    for (const char* item : {"Files", "Edit", "View", "Go", "Window", "Help"}) {
        canvas.text(QPoint(x, 18), QString::fromLatin1(item));
        x += 64;
    }
    canvas.text(QPoint(w - 180, 18), QStringLiteral("Mon 14 Dec  09:41"));

    // Sidebar.
    painter.fillRect(QRect(0, 26, 240, h - 26), QColor(236, 236, 240));
    const char* places[] = {"Recent",        "Documents", "Downloads", "Pictures",       "Music",   "Projects",
                            "Invoices 2024", "Travel",    "Receipts",  "Shared with me", "Archive", "Trash"};
    int y = 60;
    for (const char* place : places) {
        canvas.text(QPoint(24, y), QString::fromLatin1(place));
        y += 28;
    }

    // Document column.
    const QString sentences[] = {
        QStringLiteral("The quarterly report summarises revenue, costs and the outlook for the next period."),
        QStringLiteral("Please review the attached invoice and confirm the delivery address before Friday."),
        QStringLiteral("Meeting notes: the design review moved to Thursday at 14:00 in room 3.2."),
        QStringLiteral("Shipping is free for orders above 50 EUR; returns are accepted within 30 days."),
    };
    painter.setFont(heading);
    canvas.text(QPoint(280, 70), QStringLiteral("Quarterly report - draft %1").arg(3 + variant));
    painter.setFont(ui);
    y = 104;
    for (int i = 0; y < h / 2; ++i) {
        canvas.text(QPoint(280 + 7 * ((i + variant) % 5), y),
                    QStringLiteral("%1. ").arg(i + 1 + 40 * variant) + sentences[(i + variant) % 4]);
        y += 20;
    }

    // Table.
    y += 16;
    const char* rows[][4] = {{"Item", "Quantity", "Price", "Total"},
                             {"Paper A4", "10", "4.50", "45.00"},
                             {"Toner black", "2", "61.00", "122.00"},
                             {"Stapler", "1", "12.90", "12.90"},
                             {"Folders", "25", "0.80", "20.00"}};
    for (const auto& row : rows) {
        for (int c = 0; c < 4; ++c)
            canvas.text(QPoint(280 + c * 150, y), QString::fromLatin1(row[c]));
        y += 22;
    }

    // Code pane on the right.
    const int codeX = std::min(w - 520, 960);
    painter.fillRect(QRect(codeX - 16, 50, 500, h - 80), QColor(40, 42, 48));
    painter.setFont(mono);
    painter.setPen(QColor(220, 220, 210));
    const QString code[] = {QStringLiteral("fn total(items: &[Item]) -> f64 {"),
                            QStringLiteral("    items.iter()"),
                            QStringLiteral("        .map(|item| item.price * item.quantity)"),
                            QStringLiteral("        .sum()"),
                            QStringLiteral("}"),
                            QString()};
    y = 76;
    for (int i = 0; y < h - 40; ++i) {
        canvas.text(QPoint(codeX, y), code[i % 6]);
        y += 19;
    }
    return screen;
}

// One line of shell output, the same on every run for the same generator.
QString terminalLine(QRandomGenerator& random)
{
    static const QStringList files = {
        QStringLiteral("main.cpp"),       QStringLiteral("SearchIndex.cpp"), QStringLiteral("README.md"),
        QStringLiteral("CMakeLists.txt"), QStringLiteral("history.json"),    QStringLiteral("notes-2024.txt"),
        QStringLiteral("server.log"),     QStringLiteral("Makefile"),        QStringLiteral("invoice_0042.pdf"),
        QStringLiteral("capture.png"),    QStringLiteral("config.yaml"),     QStringLiteral("deploy.sh")};
    static const QStringList words = {
        QStringLiteral("connection"), QStringLiteral("accepted"), QStringLiteral("timeout"),
        QStringLiteral("retrying"),   QStringLiteral("request"),  QStringLiteral("finished"),
        QStringLiteral("warning"),    QStringLiteral("database"), QStringLiteral("migration"),
        QStringLiteral("worker"),     QStringLiteral("started"),  QStringLiteral("listening"),
        QStringLiteral("session"),    QStringLiteral("closed"),   QStringLiteral("user"),
        QStringLiteral("upload"),     QStringLiteral("complete"), QStringLiteral("cache"),
        QStringLiteral("miss"),       QStringLiteral("disk"),     QStringLiteral("quota"),
        QStringLiteral("exceeded"),   QStringLiteral("backup"),   QStringLiteral("scheduled")};
    static const QStringList commands = {QStringLiteral("git status"),
                                         QStringLiteral("make -j8"),
                                         QStringLiteral("ls -l"),
                                         QStringLiteral("tail -f server.log"),
                                         QStringLiteral("grep -rn timeout src"),
                                         QStringLiteral("ssh build-02"),
                                         QStringLiteral("cd ~/projects/stillwick"),
                                         QStringLiteral("docker ps"),
                                         QStringLiteral("python3 manage.py migrate")};
    auto pick = [&random](const QStringList& list) { return list[int(random.bounded(int(list.size())))]; };
    switch (random.bounded(6)) {
    case 0:
        return QStringLiteral("anna@workstation:~/projects$ ") + pick(commands);
    case 1:
        return QStringLiteral("-rw-r--r-- 1 anna staff %1 Mar %2 09:%3 %4")
            .arg(random.bounded(100, 99999))
            .arg(random.bounded(1, 29))
            .arg(random.bounded(10, 60))
            .arg(pick(files));
    case 2:
        return QStringLiteral("[%1%] Building CXX object src/history/%2.o")
            .arg(random.bounded(1, 100), 3)
            .arg(pick(files));
    case 3: {
        QString line =
            QStringLiteral("2024-03-07 09:%1:%2 INFO").arg(random.bounded(10, 60)).arg(random.bounded(10, 60));
        const int count = int(random.bounded(4, 10));
        for (int i = 0; i < count; ++i)
            line += QLatin1Char(' ') + pick(words);
        return line;
    }
    case 4:
        return QStringLiteral("commit %1 Fix the %2 %3 in %4")
            .arg(random.generate64(), 0, 16)
            .arg(pick(words), pick(words), pick(files));
    default: {
        QString line;
        const int count = int(random.bounded(3, 16));
        for (int i = 0; i < count; ++i)
            line += (i ? QStringLiteral(" ") : QString()) + pick(words);
        return line;
    }
    }
}

// Two terminal panes side by side, full of shell output; each variant shows
// other output.
Screen terminalScreen(int variant = 0)
{
    Screen screen{QStringLiteral("terminal-3840x2160"), QImage(3840, 2160, QImage::Format_RGB32), {}};
    screen.image.fill(QColor(24, 26, 30));
    Canvas canvas(screen, 1);
    QPainter& painter = canvas.painter();
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(18);
    painter.setFont(mono);
    painter.setPen(QColor(208, 208, 204));
    painter.fillRect(QRect(1918, 0, 4, 2160), QColor(90, 90, 96));
    QRandomGenerator random(20240307 + variant);
    for (const int left : {12, 1932}) {
        for (int y = 24; y < 2150; y += 23)
            canvas.text(QPoint(left, y), terminalLine(random));
    }
    return screen;
}

struct Score {
    double recall = 0;
    double precision = 0;
};

Score score(const QString& text, const QStringList& drawn)
{
    QHash<QString, int> remaining;
    for (const QString& word : drawn)
        ++remaining[word];
    const QStringList read = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    int found = 0;
    for (const QString& word : read) {
        auto it = remaining.find(word);
        if (it != remaining.end() && *it > 0) {
            --*it;
            ++found;
        }
    }
    return {drawn.isEmpty() ? 0 : double(found) / drawn.size(), read.isEmpty() ? 0 : double(found) / read.size()};
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Text captures of new screens (a new variant each time, so that no line
// was read before unless the application's menus repeat).
void measureInteractive(const std::function<Screen(int)>& make, double targetMs)
{
    std::vector<double> times;
    Score quality;
    QString name;
    for (int i = 0; i < 5; ++i) {
        const Screen screen = make(10 + i);
        name = screen.name;
        QElapsedTimer timer;
        timer.start();
        const auto result = TextRecognizer::recognizeNow(screen.image, true);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        quality = score(result.text, screen.words);
    }
    std::sort(times.begin(), times.end());
    std::printf("text capture %-20s median %7.1f ms  min %7.1f ms  max %7.1f ms  recall %.3f precision %.3f "
                "(target < %.0f ms: %s)\n",
                qPrintable(name), times[times.size() / 2], times.front(), times.back(), quality.recall,
                quality.precision, targetMs, times[times.size() / 2] < targetMs ? "met" : "MISSED");
}

struct IndexingCost {
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// One screenshot file through the history indexer, into a new index.
IndexingCost indexOnce(const QString& file, const QString& indexPath)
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
    return {processCpuSeconds() - cpuBefore, double(timer.nsecsElapsed()) / 1e9};
}

// The indexing of new screens: the first variant while nothing has been
// read yet (engines starting), then three more, each a new screen whose
// lines were not read before (unless the screen repeats them, as a terminal
// repeats its prompt); and the last one captured again.
void measureIndexing(const std::function<Screen(int)>& make, const QString& folder, double targetCpuSeconds)
{
    static int made = 0;
    auto index = [&folder](const Screen& screen) {
        const QString file = folder + QStringLiteral("/%1-%2.png").arg(screen.name).arg(++made);
        screen.image.save(file, "PNG");
        return indexOnce(file, folder + QStringLiteral("/search-%1.sqlite").arg(made));
    };
    const Screen first = make(1);
    const IndexingCost cold = index(first);
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> recall;
    std::vector<double> precision;
    for (int variant = 2; variant <= 4; ++variant) {
        const Screen screen = make(variant);
        const IndexingCost cost = index(screen);
        cpu.push_back(cost.cpuSeconds);
        wall.push_back(cost.wallSeconds);
        // The text the indexer stored: the same reading, now remembered.
        const Score quality = score(QCoro::waitFor(TextRecognizer::recognizeTiled(screen.image)), screen.words);
        recall.push_back(quality.recall);
        precision.push_back(quality.precision);
    }
    const IndexingCost again = index(make(4));
    std::printf("indexing %-20s a new screen: CPU %6.2f s  wall %6.2f s (median of 3; the first, engines starting: "
                "CPU %.2f s, wall %.2f s); recall %.3f precision %.3f of %lld words; the same screen again: CPU "
                "%.2f s",
                qPrintable(first.name), median(cpu), median(wall), cold.cpuSeconds, cold.wallSeconds, median(recall),
                median(precision), static_cast<long long>(first.words.size()), again.cpuSeconds);
    if (targetCpuSeconds > 0)
        std::printf("  (target <= %.1f CPU-s: %s)", targetCpuSeconds,
                    median(cpu) <= targetCpuSeconds ? "met" : "MISSED");
    std::printf("\n");
}

// The check for sensitive information of a new screen alone, the indexing
// of another alone, and both on a third, the check first (it starts when
// the thumbnail shows; the indexing waits until the capture has ended).
void measureCheckAndIndexing(const std::function<Screen(int)>& make, const QString& folder)
{
    static int made = 0;
    auto save = [&folder](const Screen& screen) {
        const QString file = folder + QStringLiteral("/checked-%1-%2.png").arg(screen.name).arg(++made);
        screen.image.save(file, "PNG");
        return file;
    };
    auto check = [](const QImage& image) {
        const double before = processCpuSeconds();
        const std::size_t found = QCoro::waitFor(RedactionDetector::detect(image)).size();
        return std::pair(processCpuSeconds() - before, found);
    };
    const Screen first = make(21);
    const auto [checkAlone, found] = check(first.image);
    const Screen second = make(22);
    const double indexAlone =
        indexOnce(save(second), folder + QStringLiteral("/checked-%1.sqlite").arg(++made)).cpuSeconds;
    const Screen third = make(23);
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
    const Screen ui = desktopScreen(1920, 1080, 1);
    const Screen retina = desktopScreen(2880, 1800, 2);
    const Screen terminal = terminalScreen();
    // --save FOLDER writes the images for a look.
    if (argc == 3 && QByteArray(argv[1]) == "--save") {
        for (const Screen* screen : {&ui, &retina, &terminal})
            screen->image.save(QString::fromLocal8Bit(argv[2]) + QLatin1Char('/') + screen->name
                               + QStringLiteral(".png"));
        return 0;
    }
    const bool indexingOnly = argc == 2 && QByteArray(argv[1]) == "--indexing";

    QTemporaryDir folder;
    // The indexer first, as it runs in the app: on its own, engines cold.
    measureIndexing([](int variant) { return terminalScreen(variant); }, folder.path(), 1.5);
    measureIndexing([](int variant) { return desktopScreen(1920, 1080, 1, variant); }, folder.path(), 0);
    measureCheckAndIndexing([](int variant) { return terminalScreen(variant); }, folder.path());
    measureCheckAndIndexing([](int variant) { return desktopScreen(1920, 1080, 1, variant); }, folder.path());
    if (indexingOnly)
        return 0;

    // Engines may have been ended after the indexing: the first capture
    // starts them.
    vision::releaseIdleResources();
    QElapsedTimer first;
    first.start();
    TextRecognizer::recognizeNow(desktopScreen(1920, 1080, 1, 9).image, true);
    std::printf("first text capture (engines starting) %.1f ms\n", double(first.nsecsElapsed()) / 1e6);
    measureInteractive([](int variant) { return desktopScreen(1920, 1080, 1, variant); }, 1000);
    measureInteractive([](int variant) { return desktopScreen(2880, 1800, 2, variant); }, 2000);
    return 0;
}
