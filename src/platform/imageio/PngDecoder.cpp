// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/PngDecoder.h"

#include "platform/imaging/ImageMemory.h"

#include <QBuffer>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <optional>
#include <vector>

namespace stillwick {
namespace {

Q_GLOBAL_STATIC(QThreadPool, decoderPool)

// More flush points than this are not a file of ours.
constexpr std::size_t maximumBoundaries = 4096;

struct Layout {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    const uchar* stream = nullptr; // the IDAT data: zlib header, deflate data, Adler-32
    std::size_t streamLength = 0;
};

quint32 bigEndian(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

// The file as PngEncoder writes it: IHDR (8-bit RGB or RGBA, no interlace),
// one IDAT, IEND, and nothing else.
std::optional<Layout> parse(const QByteArray& data)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const std::size_t size = std::size_t(data.size());
    if (size < 8 || std::memcmp(bytes, signature, 8) != 0)
        return std::nullopt;
    Layout layout;
    bool sawHeader = false;
    bool sawData = false;
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::size_t length = bigEndian(bytes + at);
        const uchar* type = bytes + at + 4;
        const uchar* body = bytes + at + 8;
        if (length > size - at - 12)
            return std::nullopt;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (sawHeader || at != 8 || length != 13)
                return std::nullopt;
            layout.width = int(bigEndian(body));
            layout.height = int(bigEndian(body + 4));
            const bool supported = body[8] == 8 && (body[9] == 2 || body[9] == 6) && body[10] == 0 && body[11] == 0
                && body[12] == 0;
            if (!supported || layout.width <= 0 || layout.height <= 0)
                return std::nullopt;
            layout.hasAlpha = body[9] == 6;
            sawHeader = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!sawHeader || sawData)
                return std::nullopt;
            layout.stream = body;
            layout.streamLength = length;
            sawData = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return sawData ? std::optional<Layout>(layout) : std::nullopt;
        } else {
            return std::nullopt;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

struct Segment {
    const uchar* begin = nullptr;
    std::size_t length = 0;
    bool last = false;
    // Room for the whole picture: only what is written is ever touched.
    ImageMemory::Block out;
    std::size_t used = 0;
    uLong adler = 0;
    bool ok = false;
};

// Inflates one run of strips. A run before the last ends on a full flush
// with all its input used; the last ends the deflate stream. The output can
// never be more than the picture's raw size.
void inflateSegment(Segment& segment, std::size_t limit)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return;
    // One byte more than can be right, so that the end of the stream is
    // seen when the output fills the picture exactly.
    const std::size_t capacity = limit + 1;
    segment.out = ImageMemory::Block(capacity);
    if (segment.out.isNull()) {
        inflateEnd(&stream);
        return;
    }
    stream.next_in = const_cast<uchar*>(segment.begin);
    stream.avail_in = uInt(segment.length);
    std::size_t used = 0;
    for (;;) {
        if (used > limit)
            break; // more than the picture can hold
        stream.next_out = segment.out.data() + used;
        stream.avail_out = uInt(std::min<std::size_t>(capacity - used, 1u << 30));
        const uInt room = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        used += room - stream.avail_out;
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
    segment.used = used;
    uLong adler = adler32(0, nullptr, 0);
    for (std::size_t done = 0; done < used;) {
        const std::size_t piece = std::min<std::size_t>(used - done, 1u << 30);
        adler = adler32(adler, segment.out.data() + done, uInt(piece));
        done += piece;
    }
    segment.adler = adler;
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

void convertRows(const uchar* raw, int rows, const Layout& layout, QImage& image, int firstRow)
{
    const std::size_t rowLength = 1 + std::size_t(layout.width) * (layout.hasAlpha ? 4 : 3);
    for (int r = 0; r < rows; ++r) {
        const uchar* in = raw + std::size_t(r) * rowLength + 1;
        auto* out = reinterpret_cast<quint32*>(image.scanLine(firstRow + r));
        if (layout.hasAlpha) {
            for (int x = 0; x < layout.width; ++x, in += 4)
                out[x] = quint32(in[3]) << 24 | quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
        } else {
            for (int x = 0; x < layout.width; ++x, in += 3)
                out[x] = 0xff000000u | quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
        }
    }
}

// Runs `work(i)` for i in [0, count), the calling thread taking the first.
template <typename Work>
void onAllCores(int count, const Work& work)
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
    const int cores = std::max(1, QThread::idealThreadCount());
    const std::vector<std::size_t> cuts = boundaries(deflate, deflateLength, cores);

    std::vector<Segment> segments(cuts.size() + 1);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::size_t from = i == 0 ? 0 : cuts[i - 1];
        const std::size_t to = i < cuts.size() ? cuts[i] : deflateLength;
        segments[i].begin = deflate + from;
        segments[i].length = to - from;
        segments[i].last = i + 1 == segments.size();
    }
    onAllCores(int(segments.size()), [&](int i) { inflateSegment(segments[std::size_t(i)], rawLength); });

    // Whole rows, every row unfiltered (the encoder filters none), all rows
    // there, and the stream's own checksum over all of them.
    std::vector<int> firstRows;
    int row = 0;
    uLong adler = adler32(0, nullptr, 0);
    for (const Segment& segment : segments) {
        if (!segment.ok || segment.used % rowLength != 0)
            return {};
        firstRows.push_back(row);
        const std::size_t rows = segment.used / rowLength;
        for (std::size_t r = 0; r < rows; ++r) {
            if (segment.out.data()[r * rowLength] != 0)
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
        const Segment& segment = segments[std::size_t(i)];
        convertRows(segment.out.data(), int(segment.used / rowLength), layout, image, firstRows[std::size_t(i)]);
    });
    return image;
}

QImage decodeWithQt(const QByteArray& data, qint64 maxPixels)
{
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
    if (const std::optional<Layout> layout = parse(data)) {
        if (qint64(layout->width) * layout->height > maxPixels)
            return {};
        QImage image = decodeOurs(*layout);
        if (!image.isNull())
            return image;
    }
    return decodeWithQt(data, maxPixels);
}

} // namespace stillwick
