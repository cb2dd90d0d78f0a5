// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/TesseractText.h"

#include "platform/vision/CellCount.h"
#include "platform/vision/CharacterInk.h"
#include "platform/vision/DarkPanels.h"
#include "platform/vision/GlyphAgreement.h"
#include "platform/vision/InkLines.h"
#include "platform/vision/LeptonicaMessages.h"
#include "platform/vision/LineNetwork.h"
#include "platform/vision/NumberLookAlikes.h"
#include "platform/vision/NumberMarks.h"
#include "platform/vision/PlaneBuffers.h"
#include "platform/vision/SharedReadings.h"
#include "platform/vision/StackedLines.h"
#include "platform/vision/TesseractEngines.h"

#include "foundation/Log.h"

#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QRect>
#include <QThreadPool>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/capi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <latch>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace stillwick::vision {
namespace {

// Screens are read at roughly this density; telling Tesseract keeps it from
// guessing (and from complaining about a missing resolution).
constexpr int kResolution = 96;
// Words further apart than this many word heights belong to separate pieces,
// the way columns, labels and values of a user interface stand apart.
constexpr double kPieceGap = 1.3;
// Half the width of the widest stroke of text a screen shows (bold type of
// about 60 pixels): darker parts wider than twice this are panels.
constexpr int kWidestStroke = 10;
// Layout bands: about this tall, overlapping by this margin above and below
// (more than the tallest line a screen shows).
constexpr int kBandHeight = 360;
constexpr int kBandMargin = 120;
// Two bands meet at a clear row this many rows from their even cut at most.
constexpr int kCutReach = kBandHeight / 4;
// Neighbouring pixels of a row without ink differ by this much at most (a
// gradient, not the edge of a letter).
constexpr int kFlatStep = 2;
// Ink smaller than this many pixels each way is taken for noise when lines
// are found (the library's own default).
constexpr int kNoiseSize = 7;
// The same for the lines found by their ink (to fill in what the column
// layout passed over, and the lines the index reads): small enough to keep
// the letters and digits of text of 9 and 10 pixels (lower-case letters 5
// pixels tall, capitals 6), which may stand alone in a narrow column. Not
// for the column layout: where blocks and columns are told apart, specks of
// icons and rules that small are not text.
constexpr int kSmallInkNoiseSize = 5;
// The smallest x-height the layout takes for text (the library's own
// default). Where the lines it found leave most rows of ink out, it lays
// the band out again taking smaller glyphs for text, down to those of cells
// 10 pixels high in a light face (lower-case letters 3 pixels tall, digits
// 4), and only specks smaller than those for noise.
constexpr int kLeastXHeight = 10;
constexpr int kLeastTinyXHeight = 4;
constexpr int kTinyNoiseSize = 3;
// Lines and bands read before, kept by their pixels.
constexpr std::size_t kRememberedLines = 2048;
constexpr std::size_t kRememberedBands = 64;

struct IteratorDeleter {
    void operator()(tesseract::ResultIterator* iterator) const { TessResultIteratorDelete(iterator); }
};
struct PageIteratorDeleter {
    void operator()(TessPageIterator* iterator) const { TessPageIteratorDelete(iterator); }
};
// Lines read through the line network in one call.
constexpr std::size_t kNetworkBatch = 24;

// Boxes relative to the line's crop while read, image pixels afterwards.
using Word = LineWord;

struct Line {
    QRect box;
    std::vector<Word> words;
};

// Results of reading, by a digest of the pixels read. A screen captured
// again, a scrolled terminal or overlapping tiles show many lines (and often
// whole bands) that were read before, and reading is nearly all the cost of
// a screenshot. The same pixels give the same result, so a remembered one is
// what reading them again would give. The least recently used go first.
template <typename Value> class RecentResults {
public:
    explicit RecentResults(std::size_t capacity) : m_capacity(capacity) {}

    std::optional<Value> find(const QByteArray& key)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.constFind(key);
        if (found == m_index.cend())
            return std::nullopt;
        m_entries.splice(m_entries.begin(), m_entries, *found);
        return m_entries.front().second;
    }

    void insert(const QByteArray& key, Value value)
    {
        std::lock_guard lock(m_mutex);
        if (m_index.contains(key))
            return;
        m_entries.emplace_front(key, std::move(value));
        m_index.insert(key, m_entries.begin());
        if (m_entries.size() > m_capacity) {
            m_index.remove(m_entries.back().first);
            m_entries.pop_back();
        }
    }

private:
    using Entries = std::list<std::pair<QByteArray, Value>>;
    std::mutex m_mutex;
    std::size_t m_capacity;
    Entries m_entries; // most recent first
    QHash<QByteArray, typename Entries::iterator> m_index;
};

// Words of a line, boxes relative to the line's crop.
RecentResults<std::vector<Word>>& rememberedLines()
{
    static auto* lines = new RecentResults<std::vector<Word>>(kRememberedLines);
    return *lines;
}

// Line boxes of a band, relative to the band's top.
RecentResults<std::vector<QRect>>& rememberedBands()
{
    static auto* bands = new RecentResults<std::vector<QRect>>(kRememberedBands);
    return *bands;
}

SharedReadings& sharedReadings()
{
    static auto* readings = new SharedReadings;
    return *readings;
}

QString languageDataFile(tesseract::TessBaseAPI& engine)
{
    return QDir::cleanPath(QString::fromLocal8Bit(engine.GetDatapath()) + QStringLiteral("/eng.traineddata"));
}

// The line recogniser run by our own code (LineNetwork), loaded from the
// language data the engines use when first needed and kept: loading it and
// packing its weights costs more than reading a screen's lines, and it takes
// little memory. When it cannot be loaded, lines are read by the engines
// instead, and the reason is logged once.
class LineNetworks {
public:
    std::shared_ptr<const LineNetwork> get()
    {
        std::lock_guard lock(m_mutex);
        if (m_network || m_failed)
            return m_network;
        QString path;
        try {
            path = m_path ? *m_path : vision::languageDataFile();
        } catch (const VisionError&) {
            // No engine starts either: the reading fails with the engines' own
            // words.
            return nullptr;
        }
        try {
            m_network = LineNetwork::load(path);
        } catch (const VisionError& error) {
            m_failed = true;
            if (!m_logged)
                qCWarning(log::Vision, "Lines are read by Tesseract alone: %s", qUtf8Printable(error.description()));
            m_logged = true;
        }
        return m_network;
    }

    void setPath(std::optional<QString> path)
    {
        std::lock_guard lock(m_mutex);
        m_path = std::move(path);
        m_network.reset();
        m_failed = false;
        m_logged = false;
    }

private:
    std::mutex m_mutex;
    std::optional<QString> m_path;
    std::shared_ptr<const LineNetwork> m_network;
    bool m_failed = false;
    bool m_logged = false;
};

LineNetworks& lineNetworks()
{
    static auto* networks = new LineNetworks;
    return *networks;
}

// A digest of the pixels in `area` and of how they are read.
QByteArray digest(const QImage& grey, const QRect& area, std::initializer_list<int> reading)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_160);
    const int size[] = {area.width(), area.height()};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof(size)));
    hash.addData(
        QByteArrayView(reinterpret_cast<const char*>(std::data(reading)), qsizetype(reading.size() * sizeof(int))));
    for (int y = area.top(); y <= area.bottom(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(grey.constScanLine(y)) + area.x(), area.width()));
    return hash.result();
}

// Tesseract parallelises inside one engine with OpenMP, which fights with our
// one-engine-per-thread pool (and with everything else on the machine). Its
// parallel regions name their own team sizes, so only switching parallel
// regions off (no active levels) keeps an engine on its one thread; libgomp
// keeps that setting per thread. The call is looked up at run time: libgomp
// comes in with Tesseract, if at all.
void oneOpenMpThread()
{
    using SetMaxActiveLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    static thread_local bool done = false;
    if (set && !done) {
        set(0);
        done = true;
    }
}

QThreadPool& linePool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(TesseractEngines::shared().limit());
        return made;
    }();
    return *pool;
}

// What the transparent parts of `image` are read as: white, but black where
// they are most of the picture and what shows is light (white text on a
// transparent ground, as a dark interface's element or a title is saved),
// which would vanish on white.
QColor groundBehind(const QImage& image)
{
    qint64 clear = 0;
    qint64 shown = 0;
    qint64 lightness = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) < 128) {
                ++clear;
                continue;
            }
            ++shown;
            lightness += qGray(pixel);
        }
    }
    return clear > shown && shown > 0 && lightness / shown > 160 ? QColor(Qt::black) : QColor(Qt::white);
}

// An 8-bit grey copy with dark text on a light ground, as Tesseract's layout
// analysis expects. Transparent parts count as white (see groundBehind); a
// mostly dark image (a dark interface) is inverted.
QImage readableGrey(const QImage& image)
{
    QImage source = image;
    if (source.hasAlphaChannel()) {
        QImage flat(source.size(), QImage::Format_RGB32);
        flat.fill(groundBehind(source));
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
        painter.end();
        source = flat;
    }
    QImage grey = PlaneBuffers::shared().grey(source);
    quint64 sum = 0;
    quint64 count = 0;
    for (int y = 0; y < grey.height(); y += 4) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); x += 4) {
            sum += row[x];
            ++count;
        }
    }
    if (count > 0 && sum / count < 110)
        grey.invertPixels();
    eraseSolidBlocks(grey);
    return grey;
}

void setImage(tesseract::TessBaseAPI& engine, const QImage& grey, const QRect& area)
{
    const uchar* origin = grey.constBits() + qsizetype(area.y()) * grey.bytesPerLine() + area.x();
    engine.SetImage(origin, area.width(), area.height(), 1, int(grey.bytesPerLine()));
    engine.SetSourceResolution(kResolution);
}

// Where two layout bands meet. Where a clear row lies near the even cut, the
// bands meet there and neither needs a margin past it: no line crosses a row
// without ink, so each line is whole in the band that holds it. Text panes
// leave such rows between their lines, and the margins made the layout read
// half as many rows again as the image has.
struct BandEdge {
    int y = 0;
    bool clear = false; // the row at y holds no ink (or it is the image's edge)
};

// A column that does not change from kBandMargin rows above `y` to as many
// below: the edge of a pane or a window, never part of a line of text (none
// is that tall).
// The pixels are read through one pointer and the row length: these run for
// every pixel of the rows searched, and QImage's accessors are calls.
bool isStillColumn(const uchar* pixels, qsizetype stride, int height, int x, int y)
{
    const uchar value = pixels[y * stride + x];
    const int top = std::max(0, y - kBandMargin);
    const int bottom = std::min(height - 1, y + kBandMargin);
    for (int r = top; r <= bottom; ++r) {
        if (pixels[r * stride + x] != value)
            return false;
    }
    return true;
}

// A row without ink: from edge to edge each pixel differs from the one
// before by at most kFlatStep, but where both stand in still columns.
bool isClearRow(const QImage& grey, int y)
{
    const uchar* pixels = grey.constBits();
    const qsizetype stride = grey.bytesPerLine();
    const int width = grey.width();
    const int height = grey.height();
    const uchar* row = pixels + y * stride;
    for (int x = 1; x < width; ++x) {
        if (std::abs(int(row[x]) - int(row[x - 1])) <= kFlatStep)
            continue;
        if (!isStillColumn(pixels, stride, height, x - 1, y) || !isStillColumn(pixels, stride, height, x, y))
            return false;
    }
    return true;
}

// The edges of `count` bands of about equal height: the image's top and
// bottom, and between them the clear row nearest each even cut within
// kCutReach rows, or the even cut itself (not clear) where there is none.
std::vector<BandEdge> bandEdges(const QImage& grey, int count)
{
    std::vector<BandEdge> edges{{0, true}};
    for (int band = 1; band < count; ++band) {
        const int even = band * grey.height() / count;
        BandEdge edge{even, false};
        for (int distance = 0; distance <= kCutReach && !edge.clear; ++distance) {
            for (const int y : {even - distance, even + distance}) {
                if (y > edges.back().y && y < grey.height() && isClearRow(grey, y)) {
                    edge = {y, true};
                    break;
                }
            }
        }
        edges.push_back(edge);
    }
    edges.push_back({grey.height(), true});
    return edges;
}

// The text lines of one horizontal band of the image. The layout is found on
// the band with a margin above and below (none past a clear row, see
// BandEdge), and a line belongs to the band whose core holds its middle: every
// line is whole in one band and kept only once.
std::vector<QRect> findLines(tesseract::TessBaseAPI& engine, const QImage& grey, const BandEdge& upper,
                             const BandEdge& lower, bool languageCorrection, LineFinding finding,
                             int noise = kNoiseSize, int leastXHeight = kLeastXHeight)
{
    const int coreTop = upper.y;
    const int coreBottom = lower.y;
    const int top = std::max(0, coreTop - (upper.clear ? 0 : kBandMargin));
    const int bottom = std::min(grey.height(), coreBottom + (lower.clear ? 0 : kBandMargin));
    // The core's place in the band is part of what is read.
    const QRect band(0, top, grey.width(), bottom - top);
    const QByteArray key = digest(
        grey, band, {coreTop - top, coreBottom - top, languageCorrection ? 1 : 0, int(finding), noise, leastXHeight});
    if (std::optional<std::vector<QRect>> known = rememberedBands().find(key)) {
        for (QRect& line : *known)
            line.translate(0, top);
        return *known;
    }
    engine.SetPageSegMode(finding == LineFinding::columns ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_BLOCK);
    engine.SetVariable("textord_max_noise_size", QByteArray::number(noise).constData());
    engine.SetVariable("textord_min_xheight", QByteArray::number(leastXHeight).constData());
    // Lines found by their ink keep words of small glyphs alone (a word of
    // lower-case letters without ascenders beside taller digits), which the
    // layout would take for noise.
    engine.SetVariable("textord_noise_rejwords", finding == LineFinding::inkRuns ? "0" : "1");
    setImage(engine, grey, QRect(0, top, grey.width(), bottom - top));
    std::vector<QRect> lines;
    const std::unique_ptr<TessPageIterator, PageIteratorDeleter> it(TessBaseAPIAnalyseLayout(&engine));
    if (it) {
        do {
            const TessPolyBlockType type = TessPageIteratorBlockType(it.get());
            int left = 0, lineTop = 0, right = 0, lineBottom = 0;
            if (!tesseract::PTIsTextType(tesseract::PolyBlockType(type))
                || !TessPageIteratorBoundingBox(it.get(), tesseract::RIL_TEXTLINE, &left, &lineTop, &right, &lineBottom)
                || right <= left || lineBottom <= lineTop)
                continue;
            // Lines are read across: what the layout took for vertical
            // writing is a narrow column (one character a row, as a table's
            // "N" column), one tall box from its first row to its last that
            // reads as ":" or nothing. It is left to the lines found by their
            // ink, which read it row by row.
            TessOrientation orientation = tesseract::ORIENTATION_PAGE_UP;
            TessWritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
            TessTextlineOrder order = tesseract::TEXTLINE_ORDER_TOP_TO_BOTTOM;
            float deskew = 0;
            TessPageIteratorOrientation(it.get(), &orientation, &direction, &order, &deskew);
            if (type == tesseract::PT_VERTICAL_TEXT || direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM)
                continue;
            const QRect line(left, top + lineTop, right - left, lineBottom - lineTop);
            const int middle = line.y() + line.height() / 2;
            if (middle >= coreTop && middle < coreBottom)
                lines.push_back(line);
        } while (TessPageIteratorNext(it.get(), tesseract::RIL_TEXTLINE));
    }
    engine.Clear();
    // The engine reads lines afterwards: as it would have before.
    if (leastXHeight != kLeastXHeight)
        engine.SetVariable("textord_min_xheight", QByteArray::number(kLeastXHeight).constData());
    std::vector<QRect> relative = lines;
    for (QRect& line : relative)
        line.translate(0, -top);
    rememberedBands().insert(key, std::move(relative));
    return lines;
}

std::atomic<bool> g_abandoned{false};

void throwIfAbandoned()
{
    if (g_abandoned.load())
        throw VisionError(QStringLiteral("Reading the text was stopped."));
}

// Runs `work(index)` for every index below `count`: on up to `threads`
// threads of the line pool, or on the calling thread alone when `threads` is
// 1. Each thread first sets itself up with `start`, which returns the work it
// does. Rethrows the first failure.
using IndexWork = std::function<void(std::size_t)>;

void forEachIndex(std::size_t count, int threads, const std::function<IndexWork()>& start)
{
    throwIfAbandoned();
    const int workers = std::min({TesseractEngines::shared().limit(), threads, int(count)});
    if (workers <= 0)
        return;
    if (threads == 1) {
        const IndexWork work = start();
        for (std::size_t k = 0; k < count && !g_abandoned.load(); ++k)
            work(k);
        throwIfAbandoned();
        return;
    }
    std::atomic<std::size_t> next{0};
    std::latch done(workers);
    std::mutex failureMutex;
    std::exception_ptr failure;
    for (int w = 0; w < workers; ++w) {
        linePool().start([&] {
            try {
                const IndexWork work = start();
                for (std::size_t k = next++; k < count && !g_abandoned.load(); k = next++)
                    work(k);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
            }
            done.count_down();
        });
    }
    done.wait();
    if (failure)
        std::rethrow_exception(failure);
    throwIfAbandoned();
}

// As forEachIndex, each thread with an engine of its own.
void forEachLine(std::size_t count, TesseractEngines::Kind kind, int threads,
                 const std::function<void(tesseract::TessBaseAPI&, std::size_t)>& work)
{
    forEachIndex(count, threads, [&]() -> IndexWork {
        oneOpenMpThread();
        auto engine = std::make_shared<TesseractEngines::Lease>(TesseractEngines::shared().acquire(kind));
        return [engine, &work](std::size_t k) { work(**engine, k); };
    });
}

TesseractEngines::Kind readingKind(bool languageCorrection)
{
    return languageCorrection ? TesseractEngines::Kind::dictionary : TesseractEngines::Kind::plain;
}

// The part of the image read for a line, and how much it is enlarged.
struct LineCrop {
    QRect rect;
    int scale = 1;
};

// How many of up to `pad` columns beside `line`, from `x` on in steps of
// `step`, the crop of the line takes in: it stops at a still column (one
// that does not change from `pad` rows above the line to as many below it)
// that is not the line's ground, the edge of a window or a pane beside the
// text, which would be read as a letter ("I", "|", "N").
int cropReach(const QImage& grey, const QRect& line, int x, int step, int pad, int ground)
{
    const int top = std::max(line.top() - pad, 0);
    const int bottom = std::min(line.bottom() + pad, grey.height() - 1);
    int reach = 0;
    for (; reach < pad && x >= 0 && x < grey.width(); ++reach, x += step) {
        const auto [darkest, lightest] = columnRange(grey, x, top, bottom);
        if (lightest - darkest <= kInkContrast && std::abs((lightest + darkest) / 2 - ground) > kInkContrast)
            break;
    }
    return reach;
}

LineCrop lineCrop(const QImage& grey, const QRect& line)
{
    const int pad = std::max(3, line.height() / 4);
    // The ground at each end, with the rows around it (a line of one bold
    // glyph can hold more ink than ground): a line the layout drew across
    // two panes stands on the ground of one at its start and of the other at
    // its end.
    const QRect around = line.adjusted(0, -pad, 0, pad);
    const int reach = std::min(line.width(), 2 * line.height());
    const int left = cropReach(grey, line, line.left() - 1, -1, pad,
                               groundOf(grey, QRect(around.left(), around.top(), reach, around.height())));
    const int right =
        cropReach(grey, line, line.right() + 1, 1, pad,
                  groundOf(grey, QRect(around.right() - reach + 1, around.top(), reach, around.height())));
    // Small letters are enlarged; word boxes are scaled back afterwards.
    return {line.adjusted(-left, -pad, right, pad) & grey.rect(), smallLineEnlargement(line.height())};
}

// The words of one line crop, boxes relative to the crop.
std::vector<Word> recognizeLine(tesseract::TessBaseAPI& engine, const QImage& grey, const LineCrop& crop)
{
    const int scale = crop.scale;
    // Read in place where the crop lies inside the image at its own size.
    const bool inPlace = scale == 1 && (crop.rect & grey.rect()) == crop.rect;
    QImage part;
    if (!inPlace) {
        part = partWithGround(grey, crop.rect);
        if (part.isNull())
            return {};
        if (scale > 1)
            part = part.scaled(crop.rect.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    engine.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    // Each symbol's alternatives, as its network saw them.
    engine.SetVariable("lstm_choice_mode", "2");
    if (inPlace)
        setImage(engine, grey, crop.rect);
    else
        setImage(engine, part, part.rect());
    std::vector<Word> words;
    if (engine.Recognize(nullptr) != 0) {
        engine.Clear();
        return words;
    }
    // Iterators are made, copied and ended inside the library (its C
    // interface): their classes' data is the library's alone, which is only
    // loaded on the first reading.
    const std::unique_ptr<tesseract::ResultIterator, IteratorDeleter> it(engine.GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
            const QString text = QString::fromUtf8(utf8.get()).trimmed();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (text.isEmpty() || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            // Relative to the crop: remembered words serve the same pixels
            // wherever they sit in the image.
            const auto toCrop = [&](int l, int t, int r, int b) {
                return QRect(l / scale, t / scale, std::max(1, (r - l) / scale), std::max(1, (b - t) / scale));
            };
            Word word{toCrop(left, top, right, bottom), text, it->Confidence(tesseract::RIL_WORD) / 100.0f, {}};

            // The word's symbols, for the boxes of parts of a line (what a
            // matched range covers).
            QString spelled;
            std::vector<QRect> boxes;
            std::vector<CharacterChoices> choices;
            bool everyChoice = true;
            // Walked in the left-to-right order of the page, as a plain
            // LTRResultIterator walks (not the reading order).
            const std::unique_ptr<tesseract::ResultIterator, IteratorDeleter> copy(TessResultIteratorCopy(it.get()));
            tesseract::LTRResultIterator& symbol = *copy;
            do {
                std::unique_ptr<char[]> symbolUtf8(symbol.GetUTF8Text(tesseract::RIL_SYMBOL));
                const QString symbolText = QString::fromUtf8(symbolUtf8.get());
                int l = 0, t = 0, r = 0, b = 0;
                const QRect symbolBox =
                    symbol.BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b) ? toCrop(l, t, r, b) : QRect();
                CharacterChoices seen;
                if (TessChoiceIterator* choice = TessResultIteratorGetChoiceIterator(copy.get())) {
                    do {
                        const QString alternative = QString::fromUtf8(TessChoiceIteratorGetUTF8Text(choice));
                        if (alternative.size() == 1)
                            seen.offer(alternative[0],
                                       std::clamp(TessChoiceIteratorConfidence(choice) / 100.0f, 0.0f, 1.0f));
                    } while (TessChoiceIteratorNext(choice));
                    TessChoiceIteratorDelete(choice);
                }
                everyChoice = everyChoice && seen.count > 0;
                spelled += symbolText;
                boxes.insert(boxes.end(), std::size_t(symbolText.size()), symbolBox);
                choices.insert(choices.end(), std::size_t(symbolText.size()), seen);
            } while (symbol.tesseract::PageIterator::Next(tesseract::RIL_SYMBOL)
                     && !symbol.tesseract::PageIterator::IsAtBeginningOf(tesseract::RIL_WORD));
            if (spelled == text) {
                word.characterBoxes = std::move(boxes);
                if (everyChoice)
                    word.characterChoices = std::move(choices);
            }
            words.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    engine.Clear();
    return words;
}

// The engines read a picture at most this wide, enlarged as read: their
// boxes hold 16-bit coordinates, and a wider picture is refused whole, its
// line read as nothing (a long log line of small type, enlarged twice,
// passes it at about 16,400 pixels).
constexpr int kWidestEngineRead = 32767;
// A line wider than this, as read, is read in pieces: well under that limit,
// with room for the margins around each piece.
constexpr int kWidestPiece = kWidestEngineRead / 2;

// The parts of `crop` that a line too wide for the engines is read in, left
// to right: each cut in the middle of the widest run of columns without ink
// in the line's rows (the blank between two words) in the second half of
// what a piece may reach, or at that reach where no column there is blank.
std::vector<QRect> linePieces(const QImage& grey, const QRect& line, const LineCrop& crop)
{
    const int reach = kWidestPiece / crop.scale;
    const QRect rows = line & grey.rect();
    const auto blank = [&](int x) {
        return rows.isEmpty() || x < 0 || x >= grey.width() || !holdsInk(grey, x, rows.top(), rows.bottom());
    };
    std::vector<QRect> pieces;
    QRect rest = crop.rect;
    while (rest.width() > reach) {
        int cut = rest.left() + reach;
        int widest = 0;
        int run = 0;
        for (int x = rest.left() + reach / 2; x < rest.left() + reach; ++x) {
            run = blank(x) ? run + 1 : 0;
            if (run > widest) {
                widest = run;
                cut = x - (run - 1) / 2;
            }
        }
        pieces.emplace_back(rest.left(), rest.top(), cut - rest.left(), rest.height());
        rest.setLeft(cut);
    }
    pieces.push_back(rest);
    return pieces;
}

// The words of a line crop of any width, boxes relative to the crop: read
// whole where the engines take it, else piece by piece (see linePieces).
std::vector<Word> recognizeWideLine(tesseract::TessBaseAPI& engine, const QImage& grey, const QRect& line,
                                    const LineCrop& crop)
{
    if (qint64(crop.rect.width()) * crop.scale <= kWidestPiece)
        return recognizeLine(engine, grey, crop);
    std::vector<Word> words;
    for (const QRect& piece : linePieces(grey, line, crop)) {
        const QPoint offset(piece.left() - crop.rect.left(), 0);
        for (Word& word : recognizeLine(engine, grey, {piece, crop.scale})) {
            word.box.translate(offset);
            for (QRect& character : word.characterBoxes)
                if (!character.isEmpty())
                    character.translate(offset);
            words.push_back(std::move(word));
        }
    }
    return words;
}

// What reads a line is part of what its words are remembered under.
QByteArray lineKey(const QImage& grey, const LineCrop& crop, bool languageCorrection, LineReader reader)
{
    const QRect inside = crop.rect & grey.rect();
    return digest(grey, inside,
                  {crop.scale, languageCorrection ? 1 : 0, int(reader), inside.left() - crop.rect.left(),
                   inside.top() - crop.rect.top(), crop.rect.right() - inside.right(),
                   crop.rect.bottom() - inside.bottom()});
}

// Words read relative to their crop, moved to where the crop is.
std::vector<Word> placed(std::vector<Word> words, const QRect& crop)
{
    for (Word& word : words) {
        word.box.translate(crop.topLeft());
        for (QRect& character : word.characterBoxes)
            if (!character.isEmpty())
                character.translate(crop.topLeft());
    }
    return words;
}

std::vector<Word> readLine(tesseract::TessBaseAPI& engine, const QImage& grey, const QRect& line,
                           bool languageCorrection)
{
    LineCrop crop = lineCrop(grey, line);
    if (crop.rect.isEmpty())
        return {};
    // A line at the image's edge (one row or one column of a table selected
    // alone) is read with the margin of ground it would have inside a
    // window: cut out at its ink, the recogniser reads it as other letters.
    const int pad = std::max(3, line.height() / 4);
    if (crop.rect.left() == 0)
        crop.rect.setLeft(std::min(0, line.left() - pad));
    if (crop.rect.top() == 0)
        crop.rect.setTop(std::min(0, line.top() - pad));
    if (crop.rect.right() == grey.width() - 1)
        crop.rect.setRight(std::max(grey.width() - 1, line.right() + pad));
    if (crop.rect.bottom() == grey.height() - 1)
        crop.rect.setBottom(std::max(grey.height() - 1, line.bottom() + pad));
    const QByteArray key = lineKey(grey, crop, languageCorrection, LineReader::engines);
    std::optional<std::vector<Word>> words = rememberedLines().find(key);
    if (!words) {
        words = recognizeWideLine(engine, grey, line, crop);
        rememberedLines().insert(key, *words);
    }
    return placed(std::move(*words), crop.rect);
}

// Reads with the network every line not read before, lines of about the
// same width together (the network steps through a batch of lines at once,
// so lines of one length waste nothing), the batches on up to `threads`
// threads.
void readLinesByNetwork(const LineNetwork& network, const QImage& grey, std::vector<Line>& lines, int threads,
                        const std::vector<bool>& readBefore)
{
    struct Pending {
        std::size_t line;
        LineCrop crop;
        QByteArray key;
    };
    std::vector<Pending> pending;
    // Lines whose pixels match one read in this reading (a closing brace, a
    // rule, a row repeated down a pane): read once, with that line.
    struct Repeat {
        std::size_t line;
        QRect crop;
        std::size_t first; // the line read
        QRect firstCrop;
    };
    std::vector<Repeat> repeated;
    QHash<QByteArray, std::pair<std::size_t, QRect>> firstWithKey;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < readBefore.size() && readBefore[i])
            continue;
        const LineCrop crop = lineCrop(grey, lines[i].box);
        if (crop.rect.isEmpty())
            continue;
        QByteArray key = lineKey(grey, crop, false, LineReader::network);
        if (std::optional<std::vector<Word>> known = rememberedLines().find(key)) {
            lines[i].words = placed(std::move(*known), crop.rect);
        } else if (const auto first = firstWithKey.constFind(key); first != firstWithKey.cend()) {
            repeated.push_back({i, crop.rect, first->first, first->second});
        } else {
            firstWithKey.insert(key, {i, crop.rect});
            pending.push_back({i, crop, std::move(key)});
        }
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending& a, const Pending& b) { return a.crop.rect.width() > b.crop.rect.width(); });
    const std::size_t batches = (pending.size() + kNetworkBatch - 1) / kNetworkBatch;
    forEachIndex(batches, threads, [&]() -> IndexWork {
        return [&](std::size_t batch) {
            const std::size_t first = batch * kNetworkBatch;
            const std::size_t end = std::min(pending.size(), first + kNetworkBatch);
            std::vector<LineToRead> requests;
            for (std::size_t k = first; k < end; ++k)
                requests.push_back({&grey, pending[k].crop.rect, lines[pending[k].line].box});
            std::vector<std::vector<Word>> words = network.read(requests);
            for (std::size_t k = first; k < end; ++k) {
                rememberedLines().insert(pending[k].key, words[k - first]);
                lines[pending[k].line].words = placed(std::move(words[k - first]), pending[k].crop.rect);
            }
        };
    });
    for (const Repeat& line : repeated) {
        // The first line's words, moved from its crop to this one's.
        std::vector<Word> words = lines[line.first].words;
        const QPoint offset = line.crop.topLeft() - line.firstCrop.topLeft();
        for (Word& word : words) {
            word.box.translate(offset);
            for (QRect& character : word.characterBoxes)
                if (!character.isEmpty())
                    character.translate(offset);
        }
        lines[line.line].words = std::move(words);
    }
}

// Whether row `y` of `grey` holds anything from column `left` to column
// `right`: some pixel differs from the one before it by more than
// kFlatStep (the faintest edge of a small letter counts).
bool rowHoldsInk(const QImage& grey, int y, int left, int right)
{
    const uchar* row = grey.constScanLine(y);
    for (int x = left + 1; x <= right; ++x) {
        if (std::abs(int(row[x]) - int(row[x - 1])) > kFlatStep)
            return true;
    }
    return false;
}

// A line box without the rows at its top and bottom that hold no ink. The
// layout boxes a line by all it took into it: the edge of a window beside
// it, or a cursor's block under it, can make a line's box reach over the
// rows of the next line, and a line read twice as tall as its letters reads
// as other words ("08:49 kilo" as "en Eto"). A box its ink fills for two
// thirds of its height or more is the line's own and is kept: only one
// taller than its ink by half of it holds the rows of something else.
QRect cutToInkRows(const QImage& grey, const QRect& line)
{
    QRect box = line & grey.rect();
    if (box.isEmpty())
        return line;
    while (box.height() > 1 && !rowHoldsInk(grey, box.top(), box.left(), box.right()))
        box.setTop(box.top() + 1);
    while (box.height() > 1 && !rowHoldsInk(grey, box.bottom(), box.left(), box.right()))
        box.setBottom(box.bottom() - 1);
    if (3 * box.height() > 2 * line.height())
        return line;
    return box;
}

// A line of one glyph (one run of ink columns, no wider than tall) that
// the reading of its line gave nothing for (a column's one-letter
// heading) is read alone, on its ground with half its height around it
// (three pixels at least) as the glyph agreement cuts a glyph out, and
// becomes the one letter or digit it reads as there.
void readLoneGlyphs(const QImage& grey, std::vector<Line>& lines, const GlyphReader& readAlone)
{
    const auto oneGlyph = [&](const QRect& box) {
        int runs = 0;
        bool inRun = false;
        for (int x = box.left(); x <= box.right(); ++x) {
            const bool ink = holdsInk(grey, x, box.top(), box.bottom());
            runs += ink && !inRun ? 1 : 0;
            inRun = ink;
        }
        return runs == 1;
    };
    std::vector<std::size_t> empty;
    std::vector<GlyphAlone> glyphs;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRect box = lines[i].box & grey.rect();
        if (!lines[i].words.empty() || box.isEmpty() || box.width() > box.height() || !oneGlyph(box))
            continue;
        empty.push_back(i);
        glyphs.push_back(glyphAlone(grey, box, box, groundOf(grey, box.adjusted(-1, -1, 1, 1) & grey.rect())));
    }
    const std::vector<QString> texts = glyphs.empty() ? std::vector<QString>() : readAlone(glyphs);
    for (std::size_t k = 0; k < empty.size() && k < texts.size(); ++k) {
        const QString text = texts[k].trimmed();
        if (text.size() != 1 || !text[0].isLetterOrNumber())
            continue;
        Line& line = lines[empty[k]];
        // As sure as a reading alone can be: halfway.
        line.words.push_back({line.box, text, 0.5f, {line.box}});
    }
}

QRectF normalised(const QRect& box, const QSize& size)
{
    const double width = size.width();
    const double height = size.height();
    return QRectF(box.x() / width, (height - (box.y() + box.height())) / height, box.width() / width,
                  box.height() / height);
}

// Cuts one line's words into pieces at gaps much wider than a space. Each
// piece stands in the rows of its line (`rows`) at least: the recogniser
// may box a lone character by a part of its ink (a "9" two rows tall in a
// row of nine), and a piece boxed so stood in a row of its own, read
// before the rest of its line.
void appendPieces(const QRect& rows, const std::vector<Word>& lineWords, const QSize& size,
                  std::vector<RecognizedTextObservation>& out)
{
    if (lineWords.empty())
        return;
    std::vector<Word> words = lineWords;
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.box.x() < b.box.x(); });
    std::vector<int> heights;
    for (const Word& word : words)
        heights.push_back(word.box.height());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double gapLimit = kPieceGap * heights[heights.size() / 2];
    for (Word& word : words) {
        word.box.setTop(std::min(word.box.top(), rows.top()));
        word.box.setBottom(std::max(word.box.bottom(), rows.bottom()));
    }

    std::size_t start = 0;
    for (std::size_t i = 1; i <= words.size(); ++i) {
        const bool ends =
            i == words.size() || words[i].box.x() - (words[i - 1].box.x() + words[i - 1].box.width()) > gapLimit;
        if (!ends)
            continue;
        QRect box;
        QStringList texts;
        float confidence = 0;
        std::vector<QRectF> characterBoxes;
        std::vector<CharacterChoices> characterChoices;
        bool everyWordSpelled = true;
        bool everyWordWithChoices = true;
        for (std::size_t j = start; j < i; ++j) {
            box = box.united(words[j].box);
            texts << words[j].text;
            confidence += words[j].confidence;
            if (j > start) {
                characterBoxes.emplace_back(); // the joining space
                characterChoices.emplace_back();
            }
            everyWordWithChoices = everyWordWithChoices && !words[j].text.isEmpty()
                && words[j].characterChoices.size() == std::size_t(words[j].text.size());
            if (everyWordWithChoices)
                characterChoices.insert(characterChoices.end(), words[j].characterChoices.begin(),
                                        words[j].characterChoices.end());
            if (words[j].characterBoxes.empty()) {
                everyWordSpelled = false;
                continue;
            }
            for (const QRect& character : words[j].characterBoxes)
                characterBoxes.push_back(character.isEmpty() ? QRectF() : normalised(character, size));
        }
        RecognizedTextObservation piece;
        piece.boundingBox = normalised(box, size);
        piece.candidates.push_back(
            {texts.join(QLatin1Char(' ')), confidence / float(i - start),
             everyWordSpelled ? std::move(characterBoxes) : std::vector<QRectF>(),
             everyWordWithChoices ? std::move(characterChoices) : std::vector<CharacterChoices>()});
        out.push_back(std::move(piece));
        start = i;
    }
}

// Whether each row from `top` to before `bottom` holds ink against the
// ground of those rows.
std::vector<bool> rowsHoldingInk(const QImage& grey, int top, int bottom)
{
    const QRect band(0, top, grey.width(), bottom - top);
    if (band.isEmpty())
        return {};
    const int ground = groundOf(grey, band);
    std::vector<bool> ink(std::size_t(bottom - top));
    for (int y = top; y < bottom; ++y) {
        const uchar* row = grey.constScanLine(y);
        ink[std::size_t(y - top)] =
            std::any_of(row, row + grey.width(), [&](uchar value) { return isInk(value, ground); });
    }
    return ink;
}

// How many of the rows of `ink` (the first of them `top`) that hold ink
// lie inside one of `lines`, or of `alsoLines` when given.
int rowsTakenIn(const std::vector<bool>& ink, int top, const std::vector<QRect>& lines,
                const std::vector<QRect>* alsoLines)
{
    const auto inside = [](const std::vector<QRect>& boxes, int y) {
        return std::any_of(boxes.begin(), boxes.end(),
                           [&](const QRect& line) { return y >= line.top() && y <= line.bottom(); });
    };
    int count = 0;
    for (std::size_t k = 0; k < ink.size(); ++k) {
        const int y = top + int(k);
        count += ink[k] && (inside(lines, y) || (alsoLines && inside(*alsoLines, y))) ? 1 : 0;
    }
    return count;
}

std::vector<RecognizedTextObservation> readGrey(const QImage& grey, bool languageCorrection, int threads,
                                                LineFinding finding, LineReader reader)
{
    // The layout is the one step that cannot be split by line: it is split
    // by band instead, the bands read in parallel. However tall the image
    // (a long scrolling capture), bands stay about kBandHeight tall: each
    // thread lays out one at a time, and what the engine holds for a band
    // (its copies, every blob of its text) grows with it. Eight bands of a
    // page 60,000 pixels tall held 580 MB at once.
    const int bandCount = std::max(1, grey.height() / kBandHeight);
    std::vector<std::vector<QRect>> bandLines(static_cast<std::size_t>(bandCount));
    // Readings without the language model go through our own run of the
    // line recogniser, when it loads; their lines are found by engines that
    // load no model of their own.
    const std::shared_ptr<const LineNetwork> network =
        !languageCorrection && reader == LineReader::network ? lineNetworks().get() : nullptr;
    const TesseractEngines::Kind layoutKind =
        network ? TesseractEngines::Kind::layout : readingKind(languageCorrection);
    const std::vector<BandEdge> edges = bandEdges(grey, bandCount);
    // The image without its dark panels, made once, when a band asks for it.
    std::once_flag clearing;
    QImage cleared;
    const auto panelsCleared = [&]() -> const QImage& {
        std::call_once(clearing, [&] { cleared = withDarkPanelsCleared(grey, kWidestStroke); });
        return cleared;
    };
    // The column layout passes over some lines that stand alone, such as a
    // narrow column of short numbers: the lines found by their ink fill in
    // what it left out.
    std::vector<std::vector<QRect>> inkLines(finding == LineFinding::columns ? bandLines.size() : 0);
    forEachLine(bandLines.size(), layoutKind, threads, [&](tesseract::TessBaseAPI& engine, std::size_t band) {
        const auto layOut = [&](const QImage& image, std::vector<QRect>& found, std::vector<QRect>* byInk,
                                bool tiny = false) {
            if (tiny) {
                found = findLines(engine, image, edges[band], edges[band + 1], languageCorrection, finding,
                                  kTinyNoiseSize, kLeastTinyXHeight);
                if (byInk)
                    *byInk = findLines(engine, image, edges[band], edges[band + 1], languageCorrection,
                                       LineFinding::inkRuns, kTinyNoiseSize, kLeastTinyXHeight);
                return;
            }
            if (finding == LineFinding::inkRuns) {
                found = findLines(engine, image, edges[band], edges[band + 1], languageCorrection, finding,
                                  kSmallInkNoiseSize);
                // Where the band holds a field of specks (film grain, a
                // dithered picture), specks that small joined into lines
                // that took in the text beside them: the band is laid out
                // again with them taken for noise. A box that looks
                // speckled is looked at row by row: one box may hold several
                // rows of text (a window's edge beside them joins them into
                // one), which change between ink and ground as often as
                // specks do.
                const auto speckled = [&](const QRect& box) {
                    if (!isSpeckled(grey, box))
                        return false;
                    const std::vector<QRect> rows = stackedRows(grey, box);
                    return std::any_of(rows.begin(), rows.end(),
                                       [&](const QRect& row) { return isSpeckled(grey, row); });
                };
                if (std::any_of(found.begin(), found.end(), speckled))
                    found = findLines(engine, image, edges[band], edges[band + 1], languageCorrection, finding);
            } else {
                found = findLines(engine, image, edges[band], edges[band + 1], languageCorrection, finding);
            }
            if (byInk)
                *byInk = findLines(engine, image, edges[band], edges[band + 1], languageCorrection,
                                   LineFinding::inkRuns, kSmallInkNoiseSize);
        };
        std::vector<QRect>* byInk = inkLines.empty() ? nullptr : &inkLines[band];
        layOut(grey, bandLines[band], byInk);
        // The layout parts ink from ground at one level for the whole
        // image: beside a dark panel (a desktop's edge, a title bar) it
        // took the panel for the ink and a light window's grey text for
        // ground, and passed over the text. Where the lines it found leave
        // most rows of text out, the band is laid out again without the
        // dark panels, and the layout that takes in more rows is kept.
        const int top = edges[band].y;
        const int bottom = edges[band + 1].y;
        // Rows of dark panels count as rows of ink here: where the lines
        // found take in most of these, they take in most rows of text.
        const std::vector<bool> inkRows = rowsHoldingInk(grey, top, bottom);
        const auto inkCount = int(std::count(inkRows.begin(), inkRows.end(), true));
        if (inkCount == 0 || 2 * rowsTakenIn(inkRows, top, bandLines[band], byInk) >= inkCount)
            return;
        const std::vector<bool> textRows = rowsHoldingInk(panelsCleared(), top, bottom);
        const auto textCount = int(std::count(textRows.begin(), textRows.end(), true));
        int takenIn = rowsTakenIn(textRows, top, bandLines[band], byInk);
        const QImage* laidOutOn = &grey;
        const auto layOutAgain = [&](const QImage& image, bool tiny) {
            std::vector<QRect> again;
            std::vector<QRect> againByInk;
            layOut(image, again, byInk ? &againByInk : nullptr, tiny);
            if (tiny) {
                // Only lines in places none of the first layout's lines
                // stand: the lines it found are kept as they were.
                const auto added = [&](std::vector<QRect> found) {
                    std::erase_if(found, [&](const QRect& box) {
                        const auto crosses = [&](const QRect& line) { return line.intersects(box); };
                        return std::any_of(bandLines[band].begin(), bandLines[band].end(), crosses)
                            || (byInk && std::any_of(byInk->begin(), byInk->end(), crosses));
                    });
                    return found;
                };
                std::vector<QRect> more = added(std::move(again));
                std::vector<QRect> moreByInk = added(std::move(againByInk));
                again = bandLines[band];
                again.insert(again.end(), more.begin(), more.end());
                if (byInk) {
                    againByInk = *byInk;
                    againByInk.insert(againByInk.end(), moreByInk.begin(), moreByInk.end());
                }
            }
            const int againTakenIn = rowsTakenIn(textRows, top, again, byInk ? &againByInk : nullptr);
            if (againTakenIn <= takenIn)
                return;
            takenIn = againTakenIn;
            laidOutOn = &image;
            bandLines[band] = std::move(again);
            if (byInk)
                *byInk = std::move(againByInk);
        };
        if (textCount > 0 && 2 * takenIn < textCount)
            layOutAgain(panelsCleared(), false);
        // Where the lines found still leave most rows of text out, the
        // text may be too small for the layout: the band is laid out again
        // taking glyphs down to a few pixels for text.
        if (textCount > 0 && 2 * takenIn < textCount)
            layOutAgain(*laidOutOn, true);
    });
    std::vector<Line> lines;
    if (finding == LineFinding::columns) {
        std::vector<QRect> layout;
        for (const auto& band : bandLines)
            layout.insert(layout.end(), band.begin(), band.end());
        std::vector<QRect> byInk;
        for (const auto& band : inkLines)
            byInk.insert(byInk.end(), band.begin(), band.end());
        for (const QRect& box : linesWithInkFilledIn(grey, layout, byInk, kPieceGap))
            lines.push_back({box, {}});
    } else {
        std::vector<QRect> boxes;
        for (const auto& band : bandLines)
            boxes.insert(boxes.end(), band.begin(), band.end());
        for (const QRect& run : runsOfRows(grey, boxes))
            lines.push_back({run, {}});
    }
    std::erase_if(lines, [&](const Line& line) { return isSpeckled(grey, line.box); });
    for (Line& line : lines)
        line.box = cutToInkRows(grey, line.box);
    if (lines.empty())
        return {};

    if (network) {
        // The index reads the stacks of short lines its lines make together.
        std::vector<bool> stacked(lines.size(), false);
        if (finding == LineFinding::inkRuns) {
            std::vector<QRect> boxes;
            boxes.reserve(lines.size());
            for (const Line& line : lines)
                boxes.push_back(line.box);
            std::vector<std::optional<std::vector<Word>>> stackWords = readStackedLines(*network, grey, boxes);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (stackWords[i]) {
                    lines[i].words = std::move(*stackWords[i]);
                    stacked[i] = true;
                }
            }
        }
        readLinesByNetwork(*network, grey, lines, threads, stacked);
    } else {
        // The widest lines first, so that no thread is left with a long line
        // at the end while the others wait.
        std::vector<std::size_t> order(lines.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return lines[a].box.width() > lines[b].box.width(); });
        forEachLine(order.size(), readingKind(languageCorrection), threads,
                    [&](tesseract::TessBaseAPI& engine, std::size_t k) {
                        Line& line = lines[order[k]];
                        line.words = readLine(engine, grey, line.box, languageCorrection);
                    });
    }

    // A word the engines read where no column of its box holds ink in its
    // line's rows (a stretch of ground between a line's cells, read as "="
    // or "-") is nothing. (The network tells only about where it saw a
    // character, not its ink.)
    const auto onInk = [&](const Word& word, const QRect& rows) {
        const int right = std::min(word.box.right(), grey.width() - 1);
        for (int x = std::max(word.box.left(), 0); x <= right; ++x) {
            if (holdsInk(grey, x, rows.top(), rows.bottom()))
                return true;
        }
        return false;
    };
    if (!network) {
        for (Line& line : lines) {
            const QRect rows = line.box & grey.rect();
            std::erase_if(line.words, [&](const Word& word) { return !onInk(word, rows); });
        }
    }
    // The network tells where it saw each character: one it saw on a
    // stretch of ground at a word's end (a "#" or a "=" in the blank
    // between two columns of a table, inside a run of ink read whole) is
    // nothing, and a word of nothing else goes.
    if (network && finding == LineFinding::inkRuns) {
        for (Line& line : lines) {
            const QRect rows = line.box & grey.rect();
            for (Word& word : line.words)
                dropCharactersOffInk(grey, rows, word);
            std::erase_if(line.words, [](const Word& word) { return word.text.isEmpty(); });
        }
    }
    std::vector<ReadLine> read;
    read.reserve(lines.size());
    for (Line& line : lines) {
        readNumbersAsDigits(line.words);
        read.push_back({line.box, &line.words});
    }
    // The network reads a glyph alone worse than the engines do: on screens
    // of interface fonts it took an "O" alone for a "0" and a "t" for a "7",
    // turning "JSON" into "JS0N" where two readings of the glyph disagreed.
    // Its disagreements are left as read; a glyph it read as several
    // characters it still reads alone.
    const auto readAlone = [&](const std::vector<GlyphAlone>& glyphs) {
        std::vector<std::vector<Word>> words(glyphs.size());
        if (network) {
            std::vector<LineToRead> requests;
            for (const GlyphAlone& glyph : glyphs)
                requests.push_back({&glyph.image, glyph.image.rect(), glyph.line});
            words = network->read(requests);
        } else {
            forEachLine(glyphs.size(), readingKind(languageCorrection), threads,
                        [&](tesseract::TessBaseAPI& engine, std::size_t k) {
                            const GlyphAlone& glyph = glyphs[k];
                            words[k] = recognizeLine(engine, glyph.image,
                                                     {glyph.image.rect(), smallLineEnlargement(glyph.line.height())});
                        });
        }
        std::vector<QString> texts;
        for (const std::vector<Word>& glyphWords : words) {
            QStringList parts;
            for (const Word& word : glyphWords)
                parts << word.text;
            texts.push_back(parts.join(QLatin1Char(' ')));
        }
        return texts;
    };
    if (!network)
        readLoneGlyphs(grey, lines, readAlone);
    agreeOnGlyphs(grey, read, readAlone, network ? DisagreeingGlyphs::likeliest : DisagreeingGlyphs::readAlone);
    // The engines' alternatives serve the agreement alone: what reads on
    // (the cell count, the pieces) reads the engines' text as before.
    if (!network) {
        for (Line& line : lines) {
            for (Word& word : line.words)
                word.characterChoices.clear();
        }
    }
    // The engines box each symbol by its ink; the network tells only where
    // it saw each character. Boxed by their ink, the characters show which
    // cells they stand in.
    if (network) {
        for (Line& line : lines)
            fitCharactersToInk(grey, line.box, line.words);
    }
    // A word in a grid of cells is read with as many characters as its cells.
    settleCellCounts(grey, read, readAlone);
    // Again: where most readings of a glyph said its look-alike, the
    // agreement gave the numbers that look-alike too.
    for (Line& line : lines)
        readNumbersAsDigits(line.words);
    // Boxed by their ink, the characters' heights tell a bracket from the
    // letter the network took it for.
    if (network)
        readMarksByTheirHeight(grey, read);
    std::vector<std::vector<Word>*> lineWords;
    for (Line& line : lines)
        lineWords.push_back(&line.words);
    joinNumbersBrokenAtTheirMarks(lineWords);
    readZerosInColumns(lineWords);

    std::vector<RecognizedTextObservation> observations;
    for (const Line& line : lines)
        appendPieces(line.box, line.words, grey.size(), observations);
    return observations;
}

} // namespace

std::vector<RecognizedTextObservation> readText(const QImage& image, bool languageCorrection, int threads,
                                                LineFinding finding, LineReader reader)
{
    routeLeptonicaMessages();
    if (languageCorrection)
        reader = LineReader::engines;
    // The check and the indexing of a new capture read the very same image
    // (one set of pixels, one cache key): the second waits for the first
    // without making its grey copy and digest again. Other images with the
    // same pixels meet under the digest.
    const QByteArray alias = "image:" + QByteArray::number(image.cacheKey()) + ':'
        + QByteArray::number(languageCorrection ? 1 : 0) + ':' + QByteArray::number(int(finding)) + ':'
        + QByteArray::number(int(reader));
    return sharedReadings().read(alias, threads, [&] {
        const QImage grey = readableGrey(image);
        const QByteArray key = digest(grey, grey.rect(), {languageCorrection ? 1 : 0, int(finding), int(reader)});
        return sharedReadings().read(key, threads,
                                     [&] { return readGrey(grey, languageCorrection, threads, finding, reader); });
    });
}

void forgetReadings()
{
    sharedReadings().clear();
}

QString languageDataFile()
{
    auto engine = TesseractEngines::shared().acquire(TesseractEngines::Kind::layout);
    return languageDataFile(*engine);
}

void setLineNetworkFileForTesting(std::optional<QString> path)
{
    lineNetworks().setPath(std::move(path));
}

void abandonReadings()
{
    g_abandoned.store(true);
}

} // namespace stillwick::vision
