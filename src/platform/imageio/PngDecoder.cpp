// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/PngDecoder.h"

#include "platform/imageio/ImageSource.h"
#include "platform/imaging/ImageMemory.h"

#include <QBuffer>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <latch>
#include <optional>
#include <vector>

namespace stillwick {
namespace {

Q_GLOBAL_STATIC(QThreadPool, decoderPool)

// More flush points than this are not a file of ours.
constexpr std::size_t maximumBoundaries = 4096;
// A file's strips are read in at least this many parts, however few the
// cores: a file is then read alike on every machine, checked and bounded in
// memory the same way, and a core done with a short part takes the next.
constexpr int minimumParts = 8;

struct Layout {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    const uchar* stream = nullptr; // the IDAT data: zlib header, deflate data, Adler-32
    std::size_t streamLength = 0;
};

quint32 bigEndian(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// An 8-bit RGB or RGBA picture without interlacing whose chunks say nothing
// about colour. Files with chunks that change how the pixels read (palette,
// transparency, gamma, colour profiles…) are left to Qt.
struct GeneralLayout {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<std::pair<const uchar*, std::size_t>> data; // the IDAT chunks' bodies, in order
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    std::vector<std::pair<QString, QString>> texts;
    // Nothing but IHDR, IDAT and IEND, as PngEncoder writes it.
    bool plain = true;
};

std::optional<GeneralLayout> parse(const QByteArray& data)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const std::size_t size = std::size_t(data.size());
    if (size < 8 || std::memcmp(bytes, signature, 8) != 0)
        return std::nullopt;
    GeneralLayout layout;
    bool sawHeader = false;
    bool dataEnded = false;
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::size_t length = bigEndian(bytes + at);
        const uchar* type = bytes + at + 4;
        const uchar* body = bytes + at + 8;
        if (length > size - at - 12)
            return std::nullopt;
        const bool isData = std::memcmp(type, "IDAT", 4) == 0;
        if (!sawHeader && std::memcmp(type, "IHDR", 4) != 0)
            return std::nullopt;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (sawHeader || length != 13)
                return std::nullopt;
            layout.width = int(bigEndian(body));
            layout.height = int(bigEndian(body + 4));
            const bool supported =
                body[8] == 8 && (body[9] == 2 || body[9] == 6) && body[10] == 0 && body[11] == 0 && body[12] == 0;
            if (!supported || layout.width <= 0 || layout.height <= 0 || layout.width > (1 << 24))
                return std::nullopt;
            layout.hasAlpha = body[9] == 6;
            sawHeader = true;
        } else if (isData) {
            // The data chunks follow each other without a break.
            if (dataEnded)
                return std::nullopt;
            layout.data.emplace_back(body, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return layout.data.empty() ? std::nullopt : std::optional<GeneralLayout>(std::move(layout));
        } else if (std::memcmp(type, "pHYs", 4) == 0) {
            if (length != 9)
                return std::nullopt;
            if (body[8] == 1) { // per metre
                layout.dotsPerMeterX = int(std::min<quint32>(bigEndian(body), INT_MAX));
                layout.dotsPerMeterY = int(std::min<quint32>(bigEndian(body + 4), INT_MAX));
            }
        } else if (std::memcmp(type, "tEXt", 4) == 0) {
            const auto* separator = static_cast<const uchar*>(std::memchr(body, 0, length));
            if (!separator)
                return std::nullopt;
            const auto keyLength = qsizetype(separator - body);
            layout.texts.emplace_back(
                QString::fromLatin1(reinterpret_cast<const char*>(body), keyLength),
                QString::fromLatin1(reinterpret_cast<const char*>(separator + 1), qsizetype(length) - keyLength - 1));
        } else if (std::memcmp(type, "tIME", 4) != 0) {
            return std::nullopt;
        }
        if (!layout.data.empty() && !isData)
            dataEnded = true;
        if (!isData && std::memcmp(type, "IHDR", 4) != 0)
            layout.plain = false;
        at += 12 + length;
    }
    return std::nullopt;
}

// The raw rows of all segments, in one block no larger than the picture's
// raw size and a few pieces to spare: the segments take it a piece at a time
// as they inflate, so whatever a file's segments claim to hold, together they
// never take more than the picture they declare.
class Pieces {
public:
    Pieces(std::size_t rawLength, std::size_t segments)
        : m_size(std::clamp<std::size_t>(rawLength / 64, 64 * 1024, 1024 * 1024)),
          // Each segment may leave one piece partly filled and take one more
          // to see that its stream ends there.
          m_count((rawLength + m_size - 1) / m_size + 2 * segments),
          m_block(m_size * m_count)
    {
    }
    bool isNull() const { return m_block.isNull(); }
    std::size_t size() const { return m_size; }
    // A piece of size() bytes; null once the block is used up.
    uchar* take()
    {
        const std::size_t index = m_next.fetch_add(1, std::memory_order_relaxed);
        return index < m_count ? m_block.data() + index * m_size : nullptr;
    }

private:
    std::size_t m_size;
    std::size_t m_count;
    ImageMemory::Block m_block;
    std::atomic<std::size_t> m_next{0};
};

struct Segment {
    const uchar* begin = nullptr;
    std::size_t length = 0;
    bool last = false;
    // Its inflated bytes, in order, each piece full but the last.
    std::vector<uchar*> out;
    std::size_t used = 0;
    uLong adler = 0;
    bool ok = false;
};

// Inflates one run of strips. A run before the last ends on a full flush
// with all its input used; the last ends the deflate stream. It fails when
// the pieces run out: the segments then hold more than the picture.
void inflateSegment(Segment& segment, Pieces& pieces)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return;
    stream.next_in = const_cast<uchar*>(segment.begin);
    stream.avail_in = uInt(segment.length);
    const std::size_t pieceSize = pieces.size();
    std::size_t filled = pieceSize; // of the last piece
    uLong adler = adler32(0, nullptr, 0);
    for (;;) {
        if (filled == pieceSize) {
            uchar* piece = pieces.take();
            if (!piece)
                break;
            segment.out.push_back(piece);
            filled = 0;
        }
        uchar* start = segment.out.back() + filled;
        stream.next_out = start;
        stream.avail_out = uInt(pieceSize - filled);
        const uInt room = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const uInt produced = room - stream.avail_out;
        adler = adler32(adler, start, produced);
        filled += produced;
        segment.used += produced;
        if (result == Z_STREAM_END) {
            segment.ok = segment.last && stream.avail_in == 0;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            break;
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            segment.ok = !segment.last;
            break;
        }
    }
    inflateEnd(&stream);
    segment.adler = adler;
}

// Calls `visit(row, bytes)` for each whole row of a segment, in order; a row
// that spans two pieces is gathered into `spare` first.
template <typename Visit>
void forEachRow(const Segment& segment, std::size_t rowLength, std::size_t pieceSize, std::vector<uchar>& spare,
                const Visit& visit)
{
    const std::size_t rows = segment.used / rowLength;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t at = r * rowLength;
        if (at % pieceSize + rowLength <= pieceSize) {
            visit(r, segment.out[at / pieceSize] + at % pieceSize);
            continue;
        }
        spare.resize(rowLength);
        for (std::size_t copied = 0; copied < rowLength;) {
            const std::size_t from = at + copied;
            const std::size_t length = std::min(pieceSize - from % pieceSize, rowLength - copied);
            std::memcpy(spare.data() + copied, segment.out[from / pieceSize] + from % pieceSize, length);
            copied += length;
        }
        visit(r, spare.data());
    }
}

// Where a strip may begin: just after each empty stored block (00 00 FF FF)
// that a full flush leaves. Near equal shares of the data for `parts`
// threads; a false match is caught by the checks after inflating.
std::vector<std::size_t> boundaries(const uchar* data, std::size_t length, int parts)
{
    std::vector<std::size_t> candidates;
    static const uchar marker[4] = {0x00, 0x00, 0xff, 0xff};
    const uchar* at = data;
    const uchar* end = data + length;
    while (at + 4 <= end) {
        const void* found = memmem(at, std::size_t(end - at), marker, 4);
        if (!found)
            break;
        const auto* hit = static_cast<const uchar*>(found);
        candidates.push_back(std::size_t(hit - data) + 4);
        if (candidates.size() > maximumBoundaries)
            return {};
        at = hit + 4;
    }
    std::vector<std::size_t> chosen;
    std::size_t next = 0;
    for (int i = 1; i < parts; ++i) {
        const std::size_t target = length * std::size_t(i) / std::size_t(parts);
        while (next < candidates.size() && (candidates[next] < target || candidates[next] >= length))
            ++next;
        if (next == candidates.size())
            break;
        if (chosen.empty() || chosen.back() != candidates[next])
            chosen.push_back(candidates[next]);
    }
    return chosen;
}

// One raw row (its filter byte first) as a row of the picture.
void convertRow(const uchar* raw, int width, bool hasAlpha, quint32* out)
{
    const uchar* in = raw + 1;
    if (hasAlpha) {
        for (int x = 0; x < width; ++x, in += 4)
            out[x] = quint32(in[3]) << 24 | quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
    } else {
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = 0xff000000u | quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
    }
}

void convertRows(const uchar* raw, int rows, const Layout& layout, QImage& image, int firstRow)
{
    const std::size_t rowLength = 1 + std::size_t(layout.width) * (layout.hasAlpha ? 4 : 3);
    for (int r = 0; r < rows; ++r) {
        convertRow(raw + std::size_t(r) * rowLength, layout.width, layout.hasAlpha,
                   reinterpret_cast<quint32*>(image.scanLine(firstRow + r)));
    }
}

// Runs `work(i)` for i in [0, count), the calling thread taking the first.
template <typename Work> void onAllCores(int count, const Work& work)
{
    std::latch done(count - 1);
    for (int i = 1; i < count; ++i) {
        decoderPool()->start([&work, &done, i] {
            work(i);
            done.count_down();
        });
    }
    work(0);
    done.wait();
}

QImage decodeOurs(const Layout& layout)
{
    if (layout.streamLength < 2 + 4)
        return {};
    const uchar cmf = layout.stream[0];
    const uchar flg = layout.stream[1];
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20))
        return {};
    const uchar* deflate = layout.stream + 2;
    const std::size_t deflateLength = layout.streamLength - 2 - 4;
    const quint32 expectedAdler = bigEndian(layout.stream + layout.streamLength - 4);

    const std::size_t rowLength = 1 + std::size_t(layout.width) * (layout.hasAlpha ? 4 : 3);
    const std::size_t rawLength = rowLength * std::size_t(layout.height);
    const int parts = std::max(minimumParts, QThread::idealThreadCount());
    const std::vector<std::size_t> cuts = boundaries(deflate, deflateLength, parts);

    std::vector<Segment> segments(cuts.size() + 1);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::size_t from = i == 0 ? 0 : cuts[i - 1];
        const std::size_t to = i < cuts.size() ? cuts[i] : deflateLength;
        segments[i].begin = deflate + from;
        segments[i].length = to - from;
        segments[i].last = i + 1 == segments.size();
    }
    Pieces pieces(rawLength, segments.size());
    if (pieces.isNull())
        return {};
    onAllCores(int(segments.size()), [&](int i) { inflateSegment(segments[std::size_t(i)], pieces); });

    // Whole rows, every row unfiltered (the encoder filters none), all rows
    // there, and the stream's own checksum over all of them.
    const std::size_t pieceSize = pieces.size();
    std::vector<int> firstRows;
    int row = 0;
    uLong adler = adler32(0, nullptr, 0);
    for (const Segment& segment : segments) {
        if (!segment.ok || segment.used % rowLength != 0)
            return {};
        firstRows.push_back(row);
        const std::size_t rows = segment.used / rowLength;
        for (std::size_t at = 0; at < rows * rowLength; at += rowLength) {
            if (segment.out[at / pieceSize][at % pieceSize] != 0)
                return {};
        }
        row += int(rows);
        adler = adler32_combine(adler, segment.adler, z_off_t(segment.used));
    }
    if (row != layout.height || quint32(adler) != expectedAdler)
        return {};

    QImage image = ImageMemory::allocate(QSize(layout.width, layout.height),
                                         layout.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    onAllCores(int(segments.size()), [&](int i) {
        const int first = firstRows[std::size_t(i)];
        std::vector<uchar> spare;
        forEachRow(segments[std::size_t(i)], rowLength, pieceSize, spare, [&](std::size_t r, const uchar* raw) {
            convertRow(raw, layout.width, layout.hasAlpha, reinterpret_cast<quint32*>(image.scanLine(first + int(r))));
        });
    });
    return image;
}

inline uchar paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int nearest = pb < pa ? b : a;
    return uchar(pc < std::min(pa, pb) ? c : nearest);
}

// Undoes the filter of one row in place; `prior` is the row above, already
// undone (zeros for the first row). False for an unknown filter.
template <int Bpp> bool unfilter(uchar filter, uchar* row, const uchar* prior, std::size_t length)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = Bpp; i < length; ++i)
            row[i] = uchar(row[i] + row[i - Bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < length; ++i)
            row[i] = uchar(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < Bpp; ++i)
            row[i] = uchar(row[i] + (prior[i] >> 1));
        for (std::size_t i = Bpp; i < length; ++i)
            row[i] = uchar(row[i] + ((row[i - Bpp] + prior[i]) >> 1));
        return true;
    case 4:
        for (std::size_t i = 0; i < Bpp; ++i)
            row[i] = uchar(row[i] + prior[i]);
        for (std::size_t i = Bpp; i < length; ++i)
            row[i] = uchar(row[i] + paeth(row[i - Bpp], prior[i], prior[i - Bpp]));
        return true;
    default:
        return false;
    }
}

// Any file `parse` takes: its one deflate stream, split over IDAT chunks, is
// inflated on a worker while this thread undoes each row's filter as soon as
// the row is there.
QImage decodeGeneral(const GeneralLayout& layout)
{
    const int bpp = layout.hasAlpha ? 4 : 3;
    const std::size_t pixelsLength = std::size_t(layout.width) * std::size_t(bpp);
    const std::size_t rowLength = 1 + pixelsLength;
    const std::size_t rawLength = rowLength * std::size_t(layout.height);
    ImageMemory::Block raw(rawLength);
    QImage image = ImageMemory::allocate(QSize(layout.width, layout.height),
                                         layout.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (raw.isNull() || image.isNull())
        return {};

    // How many bytes the worker has inflated; `failed` when it gave up.
    constexpr std::size_t failed = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> produced{0};
    std::atomic<bool> abandoned{false};
    bool complete = false;
    std::latch finished(1);
    decoderPool()->start([&] {
        z_stream stream{};
        bool ok = inflateInit(&stream) == Z_OK;
        std::size_t used = 0;
        bool ended = false;
        // Inflating in steps lets the rows go as soon as they are there.
        constexpr std::size_t step = 256 * 1024;
        uchar spare = 0;
        for (const auto& [chunk, chunkLength] : layout.data) {
            if (!ok || ended)
                break;
            stream.next_in = const_cast<uchar*>(chunk);
            stream.avail_in = uInt(chunkLength);
            while (ok && !ended && stream.avail_in > 0) {
                if (abandoned.load(std::memory_order_relaxed)) {
                    ok = false;
                    break;
                }
                // Past the picture's raw size only the end of the stream may come.
                const bool full = used == rawLength;
                stream.next_out = full ? &spare : raw.data() + used;
                stream.avail_out = full ? 1 : uInt(std::min(step, rawLength - used));
                const uInt room = stream.avail_out;
                const int result = inflate(&stream, Z_NO_FLUSH);
                if (full && stream.avail_out == 0) {
                    ok = false; // more pixels than the picture has
                    break;
                }
                if (!full)
                    used += room - stream.avail_out;
                if (result == Z_STREAM_END)
                    ended = true;
                else if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_in == 0))
                    ok = false;
                produced.store(used, std::memory_order_release);
                produced.notify_one();
            }
        }
        inflateEnd(&stream);
        // The stream's own checksum was checked when it ended.
        complete = ok && ended && used == rawLength;
        if (!complete) {
            produced.store(failed, std::memory_order_release);
            produced.notify_one();
        }
        finished.count_down();
    });

    const std::vector<uchar> blank(pixelsLength, 0);
    bool ok = true;
    for (int y = 0; y < layout.height && ok; ++y) {
        const std::size_t needed = (std::size_t(y) + 1) * rowLength;
        std::size_t have = produced.load(std::memory_order_acquire);
        while (have < needed) {
            produced.wait(have, std::memory_order_acquire);
            have = produced.load(std::memory_order_acquire);
        }
        if (have == failed) {
            ok = false;
            break;
        }
        uchar* row = raw.data() + std::size_t(y) * rowLength;
        const uchar* prior = y == 0 ? blank.data() : row - rowLength + 1;
        ok = bpp == 4 ? unfilter<4>(row[0], row + 1, prior, pixelsLength)
                      : unfilter<3>(row[0], row + 1, prior, pixelsLength);
    }
    if (!ok)
        abandoned.store(true, std::memory_order_relaxed);
    finished.wait();
    if (!ok || !complete)
        return {};
    // Writing the picture's fresh memory is what takes the time: on all cores.
    const int parts = std::clamp(QThread::idealThreadCount(), 1, layout.height);
    const Layout rows{layout.width, layout.height, layout.hasAlpha, nullptr, 0};
    onAllCores(parts, [&](int i) {
        const int first = int(qint64(layout.height) * i / parts);
        const int last = int(qint64(layout.height) * (i + 1) / parts);
        convertRows(raw.data() + std::size_t(first) * rowLength, last - first, rows, image, first);
    });
    if (layout.dotsPerMeterX > 0)
        image.setDotsPerMeterX(layout.dotsPerMeterX);
    if (layout.dotsPerMeterY > 0)
        image.setDotsPerMeterY(layout.dotsPerMeterY);
    for (const auto& [key, value] : layout.texts)
        image.setText(key, value);
    return image;
}

// Our own layout (nothing but IHDR, one IDAT and IEND), read on all cores;
// null for any other file.
QImage decodeIfOurs(const GeneralLayout& layout)
{
    if (!layout.plain || layout.data.size() != 1)
        return {};
    return decodeOurs({layout.width, layout.height, layout.hasAlpha, layout.data[0].first, layout.data[0].second});
}

QImage decodeWithQt(const QByteArray& data, qint64 maxPixels)
{
    applyStillLimitsToQtReaders();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxPixels)
        return {};
    return reader.read();
}

} // namespace

QImage PngDecoder::decode(const QByteArray& data, qint64 maxPixels)
{
    if (const std::optional<GeneralLayout> layout = parse(data)) {
        if (qint64(layout->width) * layout->height > maxPixels)
            return {};
        QImage image = decodeIfOurs(*layout);
        if (!image.isNull())
            return image;
        // A damaged file is left to Qt, which reads what it can of it.
        image = decodeGeneral(*layout);
        if (!image.isNull())
            return image;
    }
    return decodeWithQt(data, maxPixels);
}

QImage PngDecoder::decodeStrips(const QByteArray& data, qint64 maxPixels)
{
    const std::optional<GeneralLayout> layout = parse(data);
    if (!layout || qint64(layout->width) * layout->height > maxPixels)
        return {};
    return decodeIfOurs(*layout);
}

} // namespace stillwick
