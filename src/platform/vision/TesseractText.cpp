// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/TesseractText.h"

#include "platform/vision/GlyphAgreement.h"
#include "platform/vision/LeptonicaMessages.h"
#include "platform/vision/LineNetwork.h"
#include "platform/vision/NumberLookAlikes.h"
#include "platform/vision/PlaneBuffers.h"
#include "platform/vision/TesseractEngines.h"

#include "foundation/Log.h"

#include <QByteArray>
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
// Layout bands: about this tall, overlapping by this margin above and below
// (more than the tallest line a screen shows).
constexpr int kBandHeight = 360;
constexpr int kBandMargin = 120;
// Two bands meet at a clear row this many rows from their even cut at most.
constexpr int kCutReach = kBandHeight / 4;
// Neighbouring pixels of a row without ink differ by this much at most (a
// gradient, not the edge of a letter).
constexpr int kFlatStep = 2;
// At most this many bands: the same cut on every machine, whatever the
// number of threads that read them.
constexpr int kMaxBands = 8;
// Runs of ink in a line further apart than this many line heights are read
// apart (when lines are found by their ink): the blank between two panes
// costs as much to read as text and gives only stray characters.
constexpr double kInkGap = 3.0;
// Ink narrower than this many pixels that the column layout left out is
// not read on its own (what is left of a letter's edge).
constexpr int kLeastUncoveredInk = 3;
// Ink smaller than this many pixels each way is taken for noise when lines
// are found (the library's own default).
constexpr int kNoiseSize = 7;
// The same for the lines found by their ink to fill in what the column
// layout passed over: text of 9 and 10 pixels draws its digits and capitals
// 6 pixels tall, and a column of them selected alone was found empty. Only
// there: where lines are found for the whole image, smaller specks of icons
// and rules read as stray characters.
constexpr int kSmallInkNoiseSize = 5;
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

// Readings of whole images, under way or done, by a digest of their pixels
// and of how they are read. After a capture, the check for sensitive
// information and the history's indexing read the same screenshot the same
// way, one soon after the other or both at once: the second takes the first
// one's result, waiting for it while it is still under way, so a capture is
// read once. Few are kept, and none once the engines are let go.
class SharedReadings {
public:
    using Observations = std::vector<RecognizedTextObservation>;

    Observations read(const QByteArray& key, const std::function<Observations()>& reading)
    {
        std::promise<Observations> promise;
        std::shared_future<Observations> mine;
        {
            std::unique_lock lock(m_mutex);
            const auto found =
                std::find_if(m_recent.begin(), m_recent.end(), [&](const Entry& entry) { return entry.first == key; });
            if (found != m_recent.end()) {
                m_recent.splice(m_recent.begin(), m_recent, found);
                const std::shared_future<Observations> theirs = found->second;
                lock.unlock();
                return theirs.get();
            }
            mine = promise.get_future().share();
            m_recent.emplace_front(key, mine);
            if (m_recent.size() > kKept)
                m_recent.pop_back();
        }
        try {
            Observations observations = reading();
            promise.set_value(observations);
            return observations;
        } catch (...) {
            // A reading that failed (stopped, or no engine) is not kept: the
            // next one tries again. Who waits for it fails alike.
            promise.set_exception(std::current_exception());
            std::lock_guard lock(m_mutex);
            std::erase_if(m_recent, [&](const Entry& entry) { return entry.first == key; });
            throw;
        }
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_recent.clear();
    }

private:
    // Two entries a reading: under its image and under its pixels.
    static constexpr std::size_t kKept = 8;
    using Entry = std::pair<QByteArray, std::shared_future<Observations>>;
    std::mutex m_mutex;
    std::list<Entry> m_recent; // most recent first
};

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

// An 8-bit grey copy with dark text on a light ground, as Tesseract's layout
// analysis expects. Transparent parts count as white; a mostly dark image
// (a dark interface) is inverted.
QImage readableGrey(const QImage& image)
{
    QImage source = image;
    if (source.hasAlphaChannel()) {
        QImage flat(source.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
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
                             int noise = kNoiseSize)
{
    const int coreTop = upper.y;
    const int coreBottom = lower.y;
    const int top = std::max(0, coreTop - (upper.clear ? 0 : kBandMargin));
    const int bottom = std::min(grey.height(), coreBottom + (lower.clear ? 0 : kBandMargin));
    // The core's place in the band is part of what is read.
    const QRect band(0, top, grey.width(), bottom - top);
    const QByteArray key =
        digest(grey, band, {coreTop - top, coreBottom - top, languageCorrection ? 1 : 0, int(finding), noise});
    if (std::optional<std::vector<QRect>> known = rememberedBands().find(key)) {
        for (QRect& line : *known)
            line.translate(0, top);
        return *known;
    }
    engine.SetPageSegMode(finding == LineFinding::columns ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_BLOCK);
    engine.SetVariable("textord_max_noise_size", QByteArray::number(noise).constData());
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
    std::vector<QRect> relative = lines;
    for (QRect& line : relative)
        line.translate(0, -top);
    rememberedBands().insert(key, std::move(relative));
    return lines;
}

// The darkest and the lightest value of column `x` from row `top` to row
// `bottom`.
std::pair<int, int> columnRange(const QImage& grey, int x, int top, int bottom)
{
    int darkest = 255;
    int lightest = 0;
    for (int y = top; y <= bottom; ++y) {
        const int value = grey.constScanLine(y)[x];
        darkest = std::min(darkest, value);
        lightest = std::max(lightest, value);
    }
    return {darkest, lightest};
}

// Whether column `x` holds ink between rows `top` and `bottom`.
bool holdsInk(const QImage& grey, int x, int top, int bottom)
{
    const auto [darkest, lightest] = columnRange(grey, x, top, bottom);
    return lightest - darkest > kInkContrast;
}

// The parts of a line box that hold ink, split where more than kInkGap line
// heights of blank columns lie between them; each part is cut to its ink.
std::vector<QRect> inkRuns(const QImage& grey, const QRect& line)
{
    const int minGap = std::max(8, int(kInkGap * line.height()));
    // A column holds ink where its pixels differ, the row above and the row
    // below the box included: a line box ends at its ink, and a stroke as
    // tall as the line (the "I" of "Inbox") differs from nothing inside it.
    // A column that does not change there (a window's or a pane's edge)
    // holds none.
    const int top = std::max(line.top() - 1, 0);
    const int bottom = std::min(line.bottom() + 1, grey.height() - 1);
    std::vector<QRect> runs;
    int start = -1;
    int lastInk = -1;
    for (int x = line.left(); x <= line.right() + 1; ++x) {
        const bool ink = x <= line.right() && holdsInk(grey, x, top, bottom);
        if (start >= 0 && (x > line.right() || (ink && x - lastInk - 1 >= minGap))) {
            runs.emplace_back(start, line.y(), lastInk - start + 1, line.height());
            start = -1;
        }
        if (ink) {
            if (start < 0)
                start = x;
            lastInk = x;
        }
    }
    return runs;
}

// Whether `box` holds more specks of ink than any line of text: a letter
// is one to three pieces of ink, and a line holds a few letters for each
// stretch of its width as long as it is tall (a few dozen pieces at most,
// against the 256 allowed). Where the layout takes a field of noise (film
// grain, a dithered picture) for lines of text, a line of it some hundred
// pixels tall holds thousands of specks a stretch, and reading each took
// seconds for nothing. A piece is counted where its ink starts: an ink pixel
// with none to its left or above it (a letter open at the top, as "u",
// counts more than once).
bool isSpeckled(const QImage& grey, const QRect& box)
{
    constexpr long kMostSpecks = 256; // for each square of the line's height along it
    const QRect inside = box & grey.rect();
    if (inside.isEmpty())
        return false;
    const long most = kMostSpecks * (inside.width() / inside.height() + 1);
    const int ground = groundOf(grey, inside);
    const auto ink = [&](const uchar* row, int x) {
        return row && x >= inside.left() && x <= inside.right() && isInk(row[x], ground);
    };
    long specks = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        const uchar* above = y > inside.top() ? grey.constScanLine(y - 1) : nullptr;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (ink(row, x) && !ink(row, x - 1) && !ink(above, x - 1) && !ink(above, x) && !ink(above, x + 1)
                && ++specks > most)
                return true;
        }
    }
    return false;
}

// The line box with a small mark beside either end taken in: the layout
// takes marks of a few pixels for specks, and the dot of "./bin" or the
// period ending a line was not read. A mark starts within half the line's
// height of its end, is no more than half the line's height across either
// way, stands within the line's rows, and has as many blank columns beyond
// it as it may have before it: a mark as near the next letters as to the
// line is theirs (the point of "503.82" where the layout split it in two).
// A monospaced font sets a small dot in the middle of its cell, as far from
// the line as half a cell and more.
QRect withMarksBeside(const QImage& grey, const QRect& line)
{
    const int reach = std::max(2, line.height() / 2);
    const int largest = std::max(2, line.height() / 2);
    const int ground = groundOf(grey, line);
    const auto blankOutside = [&](int x) {
        const auto blankAt = [&](int y) {
            return y < 0 || y >= grey.height() || !isInk(grey.constScanLine(y)[x], ground);
        };
        return blankAt(line.top() - 1) && blankAt(line.bottom() + 1);
    };
    const auto inside = [&](int x) { return x >= 0 && x < grey.width(); };
    // The far edge of the mark beside the line's end at `edge`, or the
    // edge itself where there is none.
    const auto markEnd = [&](int edge, int step) {
        int x = edge + step;
        for (int gap = 0; gap < reach && inside(x) && !holdsInk(grey, x, line.top(), line.bottom()); ++gap)
            x += step;
        if (!inside(x) || !holdsInk(grey, x, line.top(), line.bottom()))
            return edge;
        int top = line.bottom();
        int bottom = line.top();
        int width = 0;
        for (; inside(x) && holdsInk(grey, x, line.top(), line.bottom()); x += step, ++width) {
            if (width >= largest || !blankOutside(x))
                return edge;
            for (int y = line.top(); y <= line.bottom(); ++y) {
                if (isInk(grey.constScanLine(y)[x], ground)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        if (bottom - top + 1 > largest)
            return edge;
        const int far = x - step;
        for (int gap = 0; gap < reach && inside(x); ++gap, x += step) {
            if (holdsInk(grey, x, line.top(), line.bottom()))
                return edge;
        }
        return far;
    };
    return QRect(QPoint(markEnd(line.left(), -1), line.top()), QPoint(markEnd(line.right(), 1), line.bottom()));
}

// How far beyond its own ends a line holds the ink of a run (the edges of
// its letters).
int runPad(const QRect& run)
{
    return std::max(2, run.height() / 6);
}

// Whether `line` holds a part of the ink run `run`: it overlaps the run by
// half the smaller height, and reaches it (with runPad).
bool holdsPartOf(const QRect& line, const QRect& run)
{
    const int pad = runPad(run);
    const int overlap = std::min(line.bottom(), run.bottom()) - std::max(line.top(), run.top()) + 1;
    return 2 * overlap >= std::min(line.height(), run.height()) && line.left() - pad <= run.right()
        && line.right() + pad >= run.left();
}

// The parts of the ink run `run` that no line of `found` holds, cut to their
// ink: what one layout passed over that another saw.
std::vector<QRect> uncoveredInk(const QImage& grey, const QRect& run, const std::vector<QRect>& found)
{
    std::vector<std::pair<int, int>> taken;
    const int pad = runPad(run);
    for (const QRect& line : found) {
        if (holdsPartOf(line, run))
            taken.emplace_back(line.left() - pad, line.right() + pad);
    }
    std::sort(taken.begin(), taken.end());
    std::vector<QRect> parts;
    int x = run.left();
    const auto keep = [&](int left, int right) {
        if (right - left + 1 < kLeastUncoveredInk)
            return;
        // Rows a line of `found` holds at the top or the bottom of the part
        // are that line's (the tail of a parenthesis above a lone "}"), and
        // the row beside them too: the ink rule looks one row past a box.
        int top = run.top();
        int bottom = run.bottom();
        for (const QRect& line : found) {
            if (line.right() < left || line.left() > right || holdsPartOf(line, run))
                continue;
            if (line.top() <= top && line.bottom() >= top)
                top = line.bottom() + 2;
            if (line.bottom() >= bottom && line.top() <= bottom)
                bottom = line.top() - 2;
        }
        if (bottom - top + 1 < kLeastUncoveredInk)
            return;
        for (const QRect& part : inkRuns(grey, QRect(left, top, right - left + 1, bottom - top + 1))) {
            if (part.width() >= kLeastUncoveredInk)
                parts.push_back(part);
        }
    };
    for (const auto& [left, right] : taken) {
        if (left > x)
            keep(x, std::min(left - 1, run.right()));
        x = std::max(x, right + 1);
        if (x > run.right())
            return parts;
    }
    keep(x, run.right());
    return parts;
}

// Runs `work(engine, index)` for every index below `count`, each thread with
// an engine of its own: on up to `threads` threads of the line pool, or on
// the calling thread alone when `threads` is 1. Rethrows the first failure.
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
    QImage enlarged;
    if (scale > 1)
        enlarged =
            grey.copy(crop.rect).scaled(crop.rect.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    engine.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    if (scale == 1)
        setImage(engine, grey, crop.rect);
    else
        setImage(engine, enlarged, enlarged.rect());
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
                spelled += symbolText;
                boxes.insert(boxes.end(), std::size_t(symbolText.size()), symbolBox);
            } while (symbol.tesseract::PageIterator::Next(tesseract::RIL_SYMBOL)
                     && !symbol.tesseract::PageIterator::IsAtBeginningOf(tesseract::RIL_WORD));
            if (spelled == text)
                word.characterBoxes = std::move(boxes);
            words.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    engine.Clear();
    return words;
}

// What reads a line is part of what its words are remembered under.
QByteArray lineKey(const QImage& grey, const LineCrop& crop, bool languageCorrection, LineReader reader)
{
    return digest(grey, crop.rect, {crop.scale, languageCorrection ? 1 : 0, int(reader)});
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
    const LineCrop crop = lineCrop(grey, line);
    if (crop.rect.isEmpty())
        return {};
    const QByteArray key = lineKey(grey, crop, languageCorrection, LineReader::engines);
    std::optional<std::vector<Word>> words = rememberedLines().find(key);
    if (!words) {
        words = recognizeLine(engine, grey, crop);
        rememberedLines().insert(key, *words);
    }
    return placed(std::move(*words), crop.rect);
}

// Reads with the network every line not read before, lines of about the
// same width together (the network steps through a batch of lines at once,
// so lines of one length waste nothing), the batches on up to `threads`
// threads.
void readLinesByNetwork(const LineNetwork& network, const QImage& grey, std::vector<Line>& lines, int threads)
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

QRectF normalised(const QRect& box, const QSize& size)
{
    const double width = size.width();
    const double height = size.height();
    return QRectF(box.x() / width, (height - (box.y() + box.height())) / height, box.width() / width,
                  box.height() / height);
}

// Cuts one line's words into pieces at gaps much wider than a space.
void appendPieces(const std::vector<Word>& lineWords, const QSize& size, std::vector<RecognizedTextObservation>& out)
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
        bool everyWordSpelled = true;
        for (std::size_t j = start; j < i; ++j) {
            box = box.united(words[j].box);
            texts << words[j].text;
            confidence += words[j].confidence;
            if (j > start)
                characterBoxes.emplace_back(); // the joining space
            if (words[j].characterBoxes.empty()) {
                everyWordSpelled = false;
                continue;
            }
            for (const QRect& character : words[j].characterBoxes)
                characterBoxes.push_back(character.isEmpty() ? QRectF() : normalised(character, size));
        }
        RecognizedTextObservation piece;
        piece.boundingBox = normalised(box, size);
        piece.candidates.push_back({texts.join(QLatin1Char(' ')), confidence / float(i - start),
                                    everyWordSpelled ? std::move(characterBoxes) : std::vector<QRectF>()});
        out.push_back(std::move(piece));
        start = i;
    }
}

std::vector<RecognizedTextObservation> readGrey(const QImage& grey, bool languageCorrection, int threads,
                                                LineFinding finding, LineReader reader)
{
    // The layout is the one step that cannot be split by line: it is split
    // by band instead, the bands read in parallel.
    const int bandCount = std::clamp(grey.height() / kBandHeight, 1, kMaxBands);
    std::vector<std::vector<QRect>> bandLines(static_cast<std::size_t>(bandCount));
    // Readings without the language model go through our own run of the
    // line recogniser, when it loads; their lines are found by engines that
    // load no model of their own.
    const std::shared_ptr<const LineNetwork> network =
        !languageCorrection && reader == LineReader::network ? lineNetworks().get() : nullptr;
    const TesseractEngines::Kind layoutKind =
        network ? TesseractEngines::Kind::layout : readingKind(languageCorrection);
    const std::vector<BandEdge> edges = bandEdges(grey, bandCount);
    // The column layout passes over some lines that stand alone, such as a
    // narrow column of short numbers: the lines found by their ink fill in
    // what it left out.
    std::vector<std::vector<QRect>> inkLines(finding == LineFinding::columns ? bandLines.size() : 0);
    forEachLine(bandLines.size(), layoutKind, threads, [&](tesseract::TessBaseAPI& engine, std::size_t band) {
        bandLines[band] = findLines(engine, grey, edges[band], edges[band + 1], languageCorrection, finding);
        if (!inkLines.empty())
            inkLines[band] = findLines(engine, grey, edges[band], edges[band + 1], languageCorrection,
                                       LineFinding::inkRuns, kSmallInkNoiseSize);
    });
    std::vector<Line> lines;
    if (finding == LineFinding::columns) {
        // The layout's lines, cut to their ink across: a line box also
        // takes in an edge beside the text (a window's frame at the
        // selection's side), which the reading would see as a letter.
        std::vector<QRect> found;
        for (const auto& band : bandLines) {
            for (const QRect& box : band) {
                const std::vector<QRect> runs = inkRuns(grey, box);
                found.push_back(runs.empty() ? box
                                             : withMarksBeside(grey,
                                                               QRect(QPoint(runs.front().left(), box.top()),
                                                                     QPoint(runs.back().right(), box.bottom()))));
            }
        }
        // A run of ink that the layout read only in part (a table's row,
        // whose narrow column it passed over) is read whole, in place of
        // the layout's lines inside it: a character read on its own, without
        // the line around it, is read worse (a "C" as "Cc", a "0" as "10)").
        // Where a line of the layout reaches past the run, only the parts
        // it left out are read.
        std::vector<bool> replaced(found.size(), false);
        std::vector<QRect> added;
        for (const auto& band : inkLines) {
            for (const QRect& box : band) {
                // A box more than twice as tall as a line of the layout it
                // holds is no line: the edge of a frame or a shape with the
                // text inside it, taken for one line (a clock inside a
                // rounded bar read as "=").
                if (std::any_of(found.begin(), found.end(), [&](const QRect& line) {
                        return box.contains(line.center()) && 2 * line.height() < box.height();
                    }))
                    continue;
                for (const QRect& run : inkRuns(grey, box)) {
                    const std::vector<QRect> parts = uncoveredInk(grey, run, found);
                    if (parts.empty())
                        continue;
                    const int pad = runPad(run);
                    std::vector<std::size_t> inside;
                    bool whole = true;
                    for (std::size_t i = 0; i < found.size() && whole; ++i) {
                        if (!holdsPartOf(found[i], run))
                            continue;
                        if (found[i].left() >= run.left() - pad && found[i].right() <= run.right() + pad)
                            inside.push_back(i);
                        else
                            whole = false;
                    }
                    if (whole) {
                        for (const std::size_t i : inside)
                            replaced[i] = true;
                        added.push_back(run);
                    } else {
                        added.insert(added.end(), parts.begin(), parts.end());
                    }
                }
            }
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!replaced[i])
                lines.push_back({found[i], {}});
        }
        for (const QRect& box : added)
            lines.push_back({withMarksBeside(grey, box), {}});
    } else {
        for (const auto& band : bandLines) {
            for (const QRect& box : band) {
                for (const QRect& run : inkRuns(grey, box))
                    lines.push_back({run, {}});
            }
        }
    }
    std::erase_if(lines, [&](const Line& line) { return isSpeckled(grey, line.box); });
    if (lines.empty())
        return {};

    if (network) {
        readLinesByNetwork(*network, grey, lines, threads);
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
    agreeOnGlyphs(grey, read, readAlone, network ? DisagreeingGlyphs::leftAsRead : DisagreeingGlyphs::readAlone);
    // Again: where most readings of a glyph said its look-alike, the
    // agreement gave the numbers that look-alike too.
    for (Line& line : lines)
        readNumbersAsDigits(line.words);

    std::vector<RecognizedTextObservation> observations;
    for (const Line& line : lines)
        appendPieces(line.words, grey.size(), observations);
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
    return sharedReadings().read(alias, [&] {
        const QImage grey = readableGrey(image);
        const QByteArray key = digest(grey, grey.rect(), {languageCorrection ? 1 : 0, int(finding), int(reader)});
        return sharedReadings().read(key, [&] { return readGrey(grey, languageCorrection, threads, finding, reader); });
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
