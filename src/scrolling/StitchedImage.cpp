// SPDX-License-Identifier: GPL-3.0-or-later
// The stitcher's output: its strips one below the other, with margin
// columns that did not scroll with the page painted over in every strip but
// the one they were first seen in.
#include "scrolling/ScrollStitcher.h"

#include "platform/imaging/RowStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace stillwick {

namespace {

constexpr int shortStrip = 40;

// Opaque RGB32 is premultiplied ARGB with full alpha: rows of either copy
// as they are.
QImage thirtyTwoBit(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void releaseRows(void* holder)
{
    delete static_cast<std::shared_ptr<imaging::RowStore>*>(holder);
}

// A read-only image of rows of `store`, which it keeps alive.
QImage viewOf(const std::shared_ptr<imaging::RowStore>& store, int width, int firstRow, int rowCount)
{
    const uchar* pixels = store->row(firstRow);
    return QImage(pixels, width, rowCount, qsizetype(store->bytesPerRow()), QImage::Format_ARGB32_Premultiplied,
                  &releaseRows, new std::shared_ptr<imaging::RowStore>(store));
}

// A store of its own holding the first `rows` rows of `from`.
std::shared_ptr<imaging::RowStore> copyOf(const imaging::RowStore& from, int rows, qsizetype capacity)
{
    auto copy = std::make_shared<imaging::RowStore>(from.bytesPerRow());
    if (!copy->reserve(std::max<qsizetype>(capacity, 1)))
        return nullptr;
    if (rows > 0)
        std::memcpy(copy->row(0), from.row(0), std::size_t(rows) * from.bytesPerRow());
    return copy;
}

} // namespace

QImage ScrollStitcher::stripImage(const Strip& strip) const
{
    if (!m_rows || strip.rowCount <= 0)
        return QImage();
    return viewOf(m_rows, m_last ? m_last->width : 0, strip.firstRow, strip.rowCount);
}

void ScrollStitcher::place(imaging::RowStore& store, const QImage& image, int from, int to, int row,
                           const std::set<int>& pinned, const std::set<int>& blank,
                           std::map<std::pair<int, int>, QColor>& colours) const
{
    const QImage source = thirtyTwoBit(image);
    const int width = source.width();
    const std::size_t bytes = std::min<std::size_t>(std::size_t(width) * 4, store.bytesPerRow());
    for (int r = from; r < to; ++r)
        std::memcpy(store.row(row + r - from), source.constScanLine(r), bytes);

    const std::vector<FillRun> runs = fillRuns(pinned, blank);
    if (runs.empty())
        return;
    const int rowCount = to - from;
    // Measured where the margin showed first: the first strip, or this one
    // while the first is too short to tell.
    const bool firstIsShort = m_committed.empty() || m_committed.front().rowCount < shortStrip;
    const int sourceRow = firstIsShort ? row : m_committed.front().firstRow;
    const int sourceRows = firstIsShort ? rowCount : m_committed.front().rowCount;
    const QImage measured(store.row(sourceRow), width, sourceRows, qsizetype(store.bytesPerRow()),
                          QImage::Format_ARGB32_Premultiplied);
    const double blockWidth = double(width) / LumaFrame::blocks;
    for (const FillRun& run : runs) {
        const double left = run.start * blockWidth;
        const double runWidth = (run.end - run.start) * blockWidth;
        auto found = colours.find({run.start, run.end});
        if (found == colours.end()) {
            const std::optional<QColor> colour =
                backgroundColor(QRectF(left, 0, runWidth, measured.height()), measured);
            if (!colour)
                continue;
            found = colours.emplace(std::make_pair(run.start, run.end), *colour).first;
        }
        const QRgb pixel = qPremultiply(found->second.rgba());
        const int x1 = std::clamp(int(std::lround(left)), 0, width);
        const int x2 = std::clamp(int(std::lround(left + runWidth)), 0, width);
        for (int r = 0; r < rowCount; ++r) {
            auto* line = reinterpret_cast<QRgb*>(store.row(row + r));
            std::fill(line + x1, line + x2, pixel);
        }
    }
}

void ScrollStitcher::prepare()
{
    if (!m_last)
        return;
    if (!m_rows)
        m_rows = std::make_shared<imaging::RowStore>(std::size_t(m_last->width) * 4);
    // Rows an image handed out still shows are left alone.
    if (m_rows.use_count() == 1)
        m_rows->prepare(qsizetype(m_committedRows) + 2 * qsizetype(m_last->height));
}

bool ScrollStitcher::commit(const QImage& image, int from, int to, const std::set<int>& pinned,
                            const std::set<int>& blank)
{
    const int count = to - from;
    if (count <= 0 || from < 0 || to > image.height() || image.width() <= 0)
        return false;
    const qsizetype needed = qsizetype(m_committedRows) + count;
    if (!m_rows) {
        m_rows = std::make_shared<imaging::RowStore>(std::size_t(image.width()) * 4);
    } else if (m_rows.use_count() > 1) {
        // An image handed out earlier still shows the rows after the
        // committed ones: it keeps them, and the stitcher goes on in a copy.
        std::shared_ptr<imaging::RowStore> copy = copyOf(*m_rows, m_committedRows, needed);
        if (!copy)
            return false;
        m_rows = std::move(copy);
    }
    if (!m_rows->reserve(needed))
        return false;
    place(*m_rows, image, from, to, m_committedRows, pinned, blank, m_colours);
    m_committed.push_back(Strip{m_committedRows, count, pinned, blank});
    m_committedRows += count;
    return true;
}

std::optional<QImage> ScrollStitcher::image() const
{
    if (!m_last)
        return std::nullopt;
    const LumaFrame& last = *m_last;
    const int pendingRows = std::max(m_pending.count(), 0);
    const int bottomRows = std::max(last.height - m_pending.upper, 0);
    const qint64 total = qint64(m_committedRows) + pendingRows + bottomRows;
    if (total <= 0 || total > std::numeric_limits<int>::max())
        return std::nullopt;

    // The reference frame's rows go after the committed ones. Rows an image
    // handed out earlier shows are never written over: then a copy.
    std::shared_ptr<imaging::RowStore> rows;
    if (!m_rows)
        rows = std::make_shared<imaging::RowStore>(std::size_t(last.width) * 4);
    else if (m_rows.use_count() > 1)
        rows = copyOf(*m_rows, m_committedRows, total);
    else
        rows = m_rows;
    if (!rows || !rows->reserve(total))
        return std::nullopt;
    std::map<std::pair<int, int>, QColor> colours = m_colours;
    if (pendingRows > 0)
        place(*rows, last.image, m_pending.lower, m_pending.upper, m_committedRows, m_pendingPinnedBlocks,
              m_pendingBlankBlocks, colours);
    if (bottomRows > 0)
        place(*rows, last.image, m_pending.upper, last.height, m_committedRows + pendingRows, {}, {}, colours);

    // In the reference frame's colour space: the grabs carry none, which
    // readers take as sRGB. (Setting one would copy the whole image.)
    return viewOf(rows, last.width, 0, int(total));
}

std::vector<ScrollStitcher::FillRun> ScrollStitcher::fillRuns(const std::set<int>& pinned, const std::set<int>& blank)
{
    auto fillable = [&](int block) { return pinned.contains(block) || blank.contains(block); };
    int count = 0;
    for (int block = 0; block < LumaFrame::blocks; ++block)
        count += fillable(block);
    if (count == LumaFrame::blocks)
        return {};

    auto pinnedIn = [&](int from, int to) {
        int n = 0;
        for (int block = from; block < to; ++block)
            n += pinned.contains(block);
        return n;
    };
    std::vector<FillRun> runs;
    int leading = 0;
    while (leading < LumaFrame::blocks && fillable(leading))
        ++leading;
    // The fillable block next to the content stays as it is.
    if (leading >= 3 && pinnedIn(0, leading) >= 2)
        runs.push_back(FillRun{0, leading - 1});
    int trailing = LumaFrame::blocks;
    while (trailing > 0 && fillable(trailing - 1))
        --trailing;
    if (LumaFrame::blocks - trailing >= 3 && pinnedIn(trailing, LumaFrame::blocks) >= 2)
        runs.push_back(FillRun{trailing + 1, LumaFrame::blocks});
    return runs;
}

std::optional<QColor> ScrollStitcher::backgroundColor(const QRectF& rect, const QImage& image)
{
    const QRect area = rect.toAlignedRect().intersected(image.rect());
    if (area.isEmpty())
        return std::nullopt;
    const QImage pixels = image.copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return std::nullopt;
    const int width = pixels.width();
    const int height = pixels.height();
    const int stepX = std::max(1, width / 64);
    const int stepY = height >= 64 ? height / 64 : 1;

    struct Bucket {
        int count = 0;
        std::uint64_t red = 0;
        std::uint64_t green = 0;
        std::uint64_t blue = 0;
    };
    std::vector<Bucket> buckets(1 << 15);
    for (int y = 0; y < height; y += stepY) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < width; x += stepX) {
            const QRgb p = row[x];
            const int r = qRed(p);
            const int g = qGreen(p);
            const int b = qBlue(p);
            Bucket& bucket = buckets[((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)];
            ++bucket.count;
            bucket.red += r;
            bucket.green += g;
            bucket.blue += b;
        }
    }
    // Ties go to the first bucket in key order.
    const Bucket* best = nullptr;
    for (const Bucket& bucket : buckets) {
        if (bucket.count > 0 && (!best || bucket.count > best->count))
            best = &bucket;
    }
    if (!best)
        return std::nullopt;
    const double scale = double(best->count) * 255.0;
    return QColor::fromRgbF(float(best->red / scale), float(best->green / scale), float(best->blue / scale), 1.0f);
}

} // namespace stillwick
