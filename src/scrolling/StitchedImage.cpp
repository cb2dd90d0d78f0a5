// SPDX-License-Identifier: GPL-3.0-or-later
// The stitcher's output: its strips one below the other, with margin
// columns that did not scroll with the page painted over in every strip but
// the one they were first seen in.
#include "scrolling/ScrollStitcher.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace stillwick {

namespace {

constexpr int shortStrip = 40;

// Copies `strip` below `y` in `target`, both 32 bits a pixel with the same
// layout (opaque RGB32 is premultiplied ARGB with full alpha).
void copyRows(QImage& target, const QImage& strip, int y)
{
    const QImage source = strip.format() == QImage::Format_RGB32 || strip.format() == QImage::Format_ARGB32_Premultiplied
        ? strip
        : strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::size_t bytes = std::size_t(std::min(source.width(), target.width())) * 4;
    for (int row = 0; row < source.height(); ++row)
        std::memcpy(target.scanLine(y + row), source.constScanLine(row), bytes);
}

} // namespace

std::optional<QImage> ScrollStitcher::image() const
{
    if (!m_last)
        return std::nullopt;
    const LumaFrame& last = *m_last;

    std::vector<const Strip*> strips;
    for (const Strip& strip : m_committed)
        strips.push_back(&strip);
    // The reference frame's rows, cut here; a cut that fails would leave
    // rows out, so there is no image at all then.
    Strip pendingStrip;
    if (!m_pending.isEmpty()) {
        std::optional<QImage> rows = crop(last.image, m_pending.lower, m_pending.upper);
        if (!rows)
            return std::nullopt;
        pendingStrip = Strip{std::move(*rows), m_pendingPinnedBlocks, m_pendingBlankBlocks};
        strips.push_back(&pendingStrip);
    }
    Strip bottomStrip;
    if (m_pending.upper < last.height) {
        std::optional<QImage> rows = crop(last.image, m_pending.upper, last.height);
        if (!rows)
            return std::nullopt;
        bottomStrip = Strip{std::move(*rows), {}, {}};
        strips.push_back(&bottomStrip);
    }

    qint64 total = 0;
    for (const Strip* strip : strips)
        total += strip->image.height();
    if (total <= 0 || total > std::numeric_limits<int>::max())
        return std::nullopt;

    QImage output(last.width, int(total), QImage::Format_ARGB32_Premultiplied);
    if (output.isNull())
        return std::nullopt;
    output.setColorSpace(last.image.colorSpace().isValid() ? last.image.colorSpace() : QColorSpace::SRgb);

    const double blockWidth = double(last.width) / LumaFrame::blocks;
    std::map<std::pair<int, int>, QColor> colours;
    const QImage& first = strips.front()->image;
    int y = 0;
    for (const Strip* strip : strips) {
        copyRows(output, strip->image, y);
        const std::vector<FillRun> runs = fillRuns(strip->pinnedBlocks, strip->blankBlocks);
        if (!runs.empty()) {
            QPainter painter(&output);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const FillRun& run : runs) {
                const QRectF columns(run.start * blockWidth, 0, (run.end - run.start) * blockWidth, 0);
                auto found = colours.find({run.start, run.end});
                if (found == colours.end()) {
                    // Measured where the margin showed first; a sliver too
                    // short to tell is passed over for the strip at hand.
                    const QImage& source = first.height() < shortStrip ? strip->image : first;
                    const std::optional<QColor> colour =
                        backgroundColor(QRectF(columns.x(), 0, columns.width(), source.height()), source);
                    if (!colour)
                        continue;
                    found = colours.emplace(std::make_pair(run.start, run.end), *colour).first;
                }
                const int left = int(std::lround(columns.left()));
                const int right = int(std::lround(columns.left() + columns.width()));
                painter.fillRect(QRect(left, y, right - left, strip->image.height()), found->second);
            }
        }
        y += strip->image.height();
    }
    return output;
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
