// SPDX-License-Identifier: GPL-3.0-or-later
// The history window with 10,000 captures: filtering the list once (what every
// change of a filter or of the search text costs), opening the window until
// its grid is painted, scrolling the grid a screen at a time while the
// thumbnails decode in the background, and decoding one thumbnail of each kind
// of capture file at a screen's size (2880 × 1800).
#include "BenchMeasures.h"
#include "HistoryBenchCaptures.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryGridView.h"
#include "history/HistoryListModel.h"
#include "history/HistorySearch.h"
#include "history/HistoryStore.h"
#include "history/HistoryView.h"
#include "history/HistoryWindowController.h"
#include "history/SearchIndex.h"
#include "history/ThumbnailLoader.h"
#include "platform/imageio/HeicCodec.h"
#include "platform/imageio/JpegEncoder.h"
#include "platform/imageio/PngEncoder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

using stillwick::bench::PaintWatch;
using namespace stillwick;

namespace {

// The number is used in several places that must agree. makeHistory writes this many entries and
// main stops unless the store loads exactly as many. benchFiltering picks captures up to position
// 499 * 17 = 8483 and benchSearch looks for number 4711, so a smaller history would need both
// changed.
constexpr int kCaptures = 10000;
// Captures whose files are real pictures; the rest are files that do not
// decode (their cards keep the placeholder). More than the scrolling reaches.
constexpr int kPictures = 600;
const QSize kScreen(2880, 1800);

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. With
// 15 samples it returns the one at index 7, the middle; with an even count it returns the upper of
// the two middle ones, such as index 15 of 30. The list must not be empty.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Rounds the position down: 30 samples give index 28, the second largest. Up to 20 samples it is
// simply the largest, so a short run is judged by its slowest sample.
double percentile95(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

// A value equal to the target counts as missed.
const char* verdict(double value, double target)
{
    return value < target ? "met" : "MISSED";
}

// A screen as people capture it: a window with a title bar, a sidebar, text
// and a picture in it.
QImage screenLike(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the whole picture is filled before anything is drawn
    // on it.
    image.fill(QColor(0xf4, 0xf5, 0xf7));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The layout is measured in 48ths of the width, so both sizes used here give the same picture:
    // the unit is 60 pixels at 2880 wide and 30 at 1440.
    const int unit = size.width() / 48;
    painter.fillRect(QRect(0, 0, size.width(), unit * 2), QColor(0xe1, 0xe4, 0xe8));
    painter.fillRect(QRect(0, unit * 2, unit * 10, size.height()), QColor(0xe9, 0xec, 0xef));
    QFont font = painter.font();
    // Multiplied before it is divided, since 2 / 3 alone is 0 in whole numbers. A unit of 60 gives
    // text 40 pixels high.
    font.setPixelSize(unit * 2 / 3);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    // At 2880 × 1800 this makes 1800 / 60 - 4 = 26 lines, with the last baseline at 29 units, or
    // 1740 pixels, still inside the picture.
    for (int line = 0; line < size.height() / unit - 4; ++line)
        painter.drawText(
            QPoint(unit * 12, unit * (4 + line)),
            QStringLiteral("Line %1 of capture %2: the quarterly figures, invoices and notes").arg(line).arg(seed));
    // The gradient is laid out in picture coordinates, not from the top of the rectangle. It ends
    // at 12 units while the rectangle runs from 4 to 16, so the lowest third has the second colour
    // throughout. Painted after the text, it covers any line that reaches this far.
    QLinearGradient sky(0, 0, 0, unit * 12);
    sky.setColorAt(0, QColor(0x2f, 0x80, 0xed));
    sky.setColorAt(1, QColor(0xf2, 0x99, 0x4a));
    painter.fillRect(QRect(size.width() - unit * 18, unit * 4, unit * 16, unit * 12), sky);
    return image;
}

// Replaces what the file held. The folder must be there already, because QFile does not create
// one, and a file that cannot be opened is passed over silently.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// True only when the program started, ended within two minutes and returned 0. The -y makes it
// overwrite an existing file instead of asking.
bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

// The history's folder and history.json for 10,000 captures, newest first.
QString makeHistory(const QString& root)
{
    const QString folder = root + QStringLiteral("/Stillwick");
    QDir().mkpath(folder);
    // Encoded once and written out many times, which keeps the preparation short. If the encoder
    // fails, the files are left empty.
    const QByteArray picture = JpegEncoder::encode(screenLike(QSize(1440, 900), 1), 85).value_or(QByteArray());
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-300);
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    std::vector<Capture> captures;
    for (int i = 0; i < kCaptures; ++i) {
        const QString path =
            folder + QStringLiteral("/Stillwick 2026-01-01 at 10.00.%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        // The last 600 captures, from 9400 on, get the real picture. They are the newest, and the
        // list is written newest first, so they stand at its head, where scrolling begins. The
        // others still need a file of some kind, as loading prunes entries whose file is gone.
        writeFile(path, i >= kCaptures - kPictures ? picture : QByteArray("x"));
        captures.push_back(bench::historyCapture(i, path, start));
    }
    for (auto it = captures.rbegin(); it != captures.rend(); ++it)
        document.push_back(it->toJson());
    // main builds this same path again to open the store, so the two must be changed together.
    const QString indexPath = root + QStringLiteral("/data/history.json");
    QDir().mkpath(QFileInfo(indexPath).absolutePath());
    writeFile(indexPath, QByteArray::fromStdString(document.dump()));
    return folder;
}

void benchFiltering(HistoryStore& store)
{
    HistoryListModel model(store);
    struct Case {
        const char* what;
        HistoryQuery query;
        // Whether the case also hands the model 500 hits, as a search of the index would.
        bool hits;
    };
    // This word stands only in the summary that every fifth capture has, so 2,000 entries contain
    // it.
    HistoryQuery text;
    text.text = QStringLiteral("supplies");
    HistoryQuery narrow;
    narrow.kind = HistoryQuery::Kind::screenshots;
    narrow.period = HistoryQuery::Period::month;
    narrow.tag = QStringLiteral("Invoice");
    // No capture contains this text. Used again with hits in the last case, it ensures that what
    // is shown there comes from the hits and not from a capture's own fields.
    HistoryQuery missing;
    missing.text = QStringLiteral("nowhere to be found");
    const Case cases[] = {
        {"no filter", HistoryQuery(), false},
        {"kind, 30 days and a tag", narrow, false},
        {"text in names, titles, tags and summaries", text, false},
        {"text found nowhere", missing, false},
        {"text with 500 ranked hits", missing, true},
    };
    double worst = 0;
    for (const Case& test : cases) {
        model.setQuery(test.query);
        QHash<QString, QString> hits;
        QStringList ranked;
        if (test.hits) {
            for (std::size_t i = 0; i < 500; ++i) {
                // Every 17th capture, so the hits are spread over the list instead of standing
                // together at its start.
                const QString path = store.captures()[i * 17].fileURL.toLocalFile();
                hits.insert(path, QStringLiteral("the [invoice]"));
                ranked << path;
            }
        }
        // Called without hits too, so that no case inherits them from the one before.
        model.setTextHits(hits, ranked);
        std::vector<double> times;
        std::size_t shown = 0;
        for (int round = 0; round < 15; ++round) {
            QElapsedTimer timer;
            timer.start();
            // Query and hits stay the same over the 15 rounds. The figure means something only as
            // long as the model works the list out at each call; if it kept the result, the later
            // rounds would time a mere lookup.
            shown = model.filteredCaptures().size();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const double time = median(times);
        // The worst of the cases' medians, not the slowest single round.
        worst = std::max(worst, time);
        std::printf("  filter %d captures, %s: median %.2f ms (%zu shown)\n", kCaptures, test.what, time, shown);
    }
    std::printf("filtering per evaluation, worst case: %.2f ms (target < 20 ms: %s)\n", worst, verdict(worst, 20));
}

// The search as the user types, from the pause after the last key to the
// filtered list: the index query (at most 500 ranked hits) on its thread,
// then the list worked out again with those hits. The index holds the text
// read from every one of the 10,000 captures.
void benchSearch(HistoryStore& store, SearchIndex& index)
{
    QElapsedTimer fill;
    fill.start();
    std::vector<QFuture<void>> stores;
    for (const Capture& capture : store.captures()) {
        const QString path = capture.fileURL.toLocalFile();
        // The number is taken back out of the window title: "Invoice 4711 — Accounts" gives 4711.
        // The text made from it then says quarter 4, total 977 and reference 37306409. The largest
        // product, 9999 * 7919, still fits an int.
        const int number = capture.context.windowTitle.value_or(QString()).section(QLatin1Char(' '), 1, 1).toInt();
        const QString text = QStringLiteral("Invoice %1\nOffice supplies and travel, quarter %2\nTotal due %3 EUR\n"
                                            "Payment reference %4 account statement")
                                 .arg(number)
                                 .arg(number % 4 + 1)
                                 .arg(number * 7 % 1000)
                                 .arg(number * 7919);
        stores.push_back(index.store(path, text, QFileInfo(path).fileName(), capture.context.sourceAppName,
                                     capture.context.windowTitle, QDateTime::currentDateTimeUtc()));
    }
    // All texts are handed over first and waited for together. The searches must not start
    // earlier, or they would run against a half-filled index and compete with its writes.
    for (QFuture<void>& stored : stores)
        stored.waitForFinished();
    std::printf("  (indexed the text of %zu captures in %.1f s)\n", store.captures().size(), fill.elapsed() / 1000.0);

    HistoryListModel model(store);
    HistorySearch search(index);
    // This connection is how the hits reach the list. Without it the model would be left with the
    // empty hits set at the start of each round.
    QObject::connect(&search, &HistorySearch::hitsChanged, &model,
                     [&] { model.setTextHits(search.textHits(), search.rankedPaths()); });
    // Part of a word, a whole word, a word with a number, two words that stand in the other order
    // in the text, and a word that no text contains.
    const char* texts[] = {"invoi", "supplies", "invoice 4711", "statement quarter", "nowhere"};
    double worst = 0;
    for (const char* typed : texts) {
        const QString text = QString::fromUtf8(typed);
        std::vector<double> times;
        for (int round = 0; round < 9; ++round) {
            // Another text first, so that every round's hits are new to the list.
            search.searchAfterTyping(QString());
            model.setTextHits({}, {});
            // Timed from the query that the pause sends to the index.
            QElapsedTimer timer;
            timer.start();
            const QMetaObject::Connection paused =
                QObject::connect(&search, &HistorySearch::queried, &model, [&] { timer.restart(); });
            // The text goes to both sides: the model matches it against the captures' own fields,
            // while the search asks the index.
            HistoryQuery query = model.query();
            query.text = text;
            model.setQuery(query);
            search.searchAfterTyping(text);
            // The pause, the answer and its signal all need the event loop, so it is run here. The
            // search must already count as searching during the pause, or the loop would end
            // before the query is sent. A round that runs out of time is still counted, at about
            // 10 seconds.
            while (search.isSearching() && timer.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            // The lambda refers to this round's timer, which is about to go out of scope, so the
            // connection must not outlive the round.
            QObject::disconnect(paused);
        }
        const double time = median(times);
        worst = std::max(worst, time);
        std::printf("  search \"%s\": median %.2f ms from the pause to the list (%lld hits, %d shown)\n", typed, time,
                    search.rankedPaths().size(), model.rowCount());
    }
    std::printf("search as you type over %d captures, from the query to the list, worst case: %.2f ms\n", kCaptures,
                worst);
}

void benchWindow(HistoryStore& store, SearchIndex& index)
{
    QTemporaryDir folder;
    // A settings file in a new, empty folder, so nothing stored earlier shapes the window.
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    HistoryWindowController controller(store, nullptr, index, {}, defaults);
    PaintWatch watch;
    QElapsedTimer timer;
    // Started before show(), so that building the window counts as well as painting it.
    timer.start();
    controller.show();
    HistoryGridView& grid = controller.view()->grid();
    grid.viewport()->installEventFilter(&watch);
    // If no paint comes within 10 seconds the wait ends, and the time reported then misses the
    // target.
    while (watch.paints == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double opened = double(timer.nsecsElapsed()) / 1e6;
    std::printf("opening the window to its first painted grid (%d cards): %.1f ms (target < 300 ms: %s)\n",
                int(controller.view()->model().rowCount()), opened, verdict(opened, 300));

    // Down the grid a screen at a time, each frame painted at once while the
    // thumbnails of the cards that came on screen decode in the background.
    std::vector<double> frames;
    QScrollBar* bar = grid.verticalScrollBar();
    const int screens = 30;
    // Stops early if the end of the list is reached, so fewer than 30 frames may be measured.
    for (int step = 0; step < screens && bar->value() < bar->maximum(); ++step) {
        // Outside the timed part: events waiting from the previous step are handled here and do
        // not count towards the next frame.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() + bar->pageStep());
        // repaint() paints before it returns. update() would only ask for a paint later, and the
        // frame time would leave out the drawing.
        grid.viewport()->repaint();
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
    }
    const double typical = median(frames);
    // The target is held against this value, not the median, so a few slow frames are enough to
    // miss it.
    const double slow = percentile95(frames);
    std::printf("scrolling the grid one screen (%zu screens, %d columns, thumbnails loading): median %.2f ms, "
                "95th percentile %.2f ms a frame (target < 16 ms: %s)\n",
                frames.size(), grid.columns(), typical, slow, verdict(slow, 16));
    // Decoding still under way is finished before the window goes away, and before benchDecoding
    // starts timing on the same processor.
    controller.view()->thumbnails().waitForDone();
}

void benchDecoding(const QString& root)
{
    const QImage screen = screenLike(kScreen, 7);
    const QString folder = root + QStringLiteral("/kinds");
    QDir().mkpath(folder);
    struct Kind {
        const char* name;
        QString path;
        double target;
    };
    // The order matters: the lines below write each file by its position in this list.
    std::vector<Kind> kinds = {
        {"JPEG", folder + QStringLiteral("/Stillwick a.jpg"), 20},
        {"PNG", folder + QStringLiteral("/Stillwick a.png"), 60},
        {"HEIC", folder + QStringLiteral("/Stillwick a.heic"), 150},
        {"MP4", folder + QStringLiteral("/Stillwick a.mp4"), 100},
    };
    writeFile(kinds[0].path, JpegEncoder::encode(screen, 85).value_or(QByteArray()));
    writeFile(kinds[1].path, PngEncoder::encode(screen));
    writeFile(kinds[2].path, HeicCodec::encode(screen, 80).value_or(QByteArray()));
    const QString still = folder + QStringLiteral("/still.png");
    screen.save(still);
    // One still picture repeated for 2 seconds at 30 frames a second makes a film of 60 frames.
    // The yuv420p format needs an even width and height, which 2880 × 1800 has.
    if (!ffmpeg({QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-i"), still, QStringLiteral("-t"),
                 QStringLiteral("2"), QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-c:v"),
                 QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), kinds[3].path}))
        std::printf("  (ffmpeg could not make the MP4)\n");

    // The box is doubled in both directions, which makes it 256 pixels high.
    const QSize box = QSize(HistoryGridView::maximumCardWidth - 12, 128) * 2;
    for (const Kind& kind : kinds) {
        std::vector<double> times;
        QSize size;
        for (int round = 0; round < 9; ++round) {
            QElapsedTimer timer;
            timer.start();
            // Decoded by a direct call, so the time holds no wait behind other thumbnails as in
            // the window.
            const QImage thumbnail = ThumbnailLoader::decode(kind.path, box);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            size = thumbnail.size();
        }
        const double time = median(times);
        std::printf("thumbnail of a %dx%d %s (%lld KB) to %dx%d: median %.1f ms (target < %.0f ms: %s)\n",
                    kScreen.width(), kScreen.height(), kind.name, QFileInfo(kind.path).size() / 1024, size.width(),
                    size.height(), time, kind.target, verdict(time, kind.target));
    }
}

} // namespace

// Builds the history on disk, loads it into one store and hands that store to the measurements in
// turn. The order matters: benchSearch fills the index that benchWindow then opens with. Targets
// that are missed are only printed; the exit code is 1 only when the load does not bring back
// every capture.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared before the store and the index, so it is destroyed after them and their files are
    // removed only once both are gone.
    QTemporaryDir root(Folders::temporary() + QStringLiteral("/history-window-bench-XXXXXX"));
    const QString folder = makeHistory(root.path());
    const UserDefaults defaults(root.path() + QStringLiteral("/defaults.json"));
    HistoryStore store(root.path() + QStringLiteral("/data/history.json"), nullptr, defaults);
    store.load(folder, QDateTime::currentDateTimeUtc());
    if (store.captures().size() != std::size_t(kCaptures)) {
        std::printf("unexpected: %zu captures loaded\n", store.captures().size());
        return 1;
    }
    SearchIndex index(root.path() + QStringLiteral("/data/search.sqlite"));

    benchFiltering(store);
    benchSearch(store, index);
    benchWindow(store, index);
    benchDecoding(root.path());
    return 0;
}
