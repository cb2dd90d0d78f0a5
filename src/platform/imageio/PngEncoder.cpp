// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/PngEncoder.h"

#include <QIODevice>
#include <QThread>
#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace stillwick {
namespace {

// Level 3 without row filters: on screen content (flat areas, repeated UI,
// text) it compresses nearly as well as the default level with adaptive
// filters, at a fraction of the cost.
constexpr int compressionLevel = 3;
// Strips shorter than this gain nothing from a thread of their own.
constexpr int minimumRowsPerStrip = 16;
// Rows converted per deflate call: large enough to keep call overhead low,
// small enough to stay in cache.
constexpr int rowsPerBatch = 16;

Q_GLOBAL_STATIC(QThreadPool, encoderPool)

enum class PixelLayout { rgb32, argb32, argb32Premultiplied, rgba8888, rgbx8888 };

// Output memory that is never filled in advance: deflate's bound is about
// the size of the raw rows, while screen content compresses to a small part of
// it, and only the pages written are ever touched.
class OutputBuffer {
public:
    unsigned char* data() { return m_bytes.get(); }
    const unsigned char* data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }
    void grow(size_t size, size_t keep)
    {
        std::unique_ptr<unsigned char[]> larger(new unsigned char[size]);
        if (keep > 0)
            std::memcpy(larger.get(), m_bytes.get(), keep);
        m_bytes = std::move(larger);
        m_size = size;
    }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    size_t m_size = 0;
};

struct Strip {
    int firstRow = 0;
    int rowCount = 0;
    OutputBuffer data;
    size_t used = 0;
    uLong adler = 1; // Adler-32 of nothing
    uLong crc = 0;
    size_t rawLength = 0;
    bool ok = false;
};

void writeUnfilteredRow(const uchar* source, int width, PixelLayout layout, unsigned char* out)
{
    *out++ = 0; // filter type None
    switch (layout) {
    case PixelLayout::rgb32: {
        const auto* pixels = reinterpret_cast<const quint32*>(source);
        for (int x = 0; x < width; ++x) {
            const quint32 p = pixels[x];
            out[0] = uchar(p >> 16);
            out[1] = uchar(p >> 8);
            out[2] = uchar(p);
            out += 3;
        }
        break;
    }
    case PixelLayout::argb32: {
        const auto* pixels = reinterpret_cast<const quint32*>(source);
        for (int x = 0; x < width; ++x) {
            const quint32 p = pixels[x];
            out[0] = uchar(p >> 16);
            out[1] = uchar(p >> 8);
            out[2] = uchar(p);
            out[3] = uchar(p >> 24);
            out += 4;
        }
        break;
    }
    case PixelLayout::argb32Premultiplied: {
        const auto* pixels = reinterpret_cast<const quint32*>(source);
        for (int x = 0; x < width; ++x) {
            quint32 p = pixels[x];
            if (qAlpha(p) != 255)
                p = qUnpremultiply(p);
            out[0] = uchar(p >> 16);
            out[1] = uchar(p >> 8);
            out[2] = uchar(p);
            out[3] = uchar(p >> 24);
            out += 4;
        }
        break;
    }
    case PixelLayout::rgba8888:
        std::copy_n(source, size_t(width) * 4, out);
        break;
    case PixelLayout::rgbx8888:
        for (int x = 0; x < width; ++x) {
            out[0] = source[0];
            out[1] = source[1];
            out[2] = source[2];
            source += 4;
            out += 3;
        }
        break;
    }
}

// Runs deflate until all input is taken and, for a flush, all output is out.
bool deflateInto(z_stream& stream, Strip& strip, int flush)
{
    for (;;) {
        if (strip.used == strip.data.size())
            strip.data.grow(strip.data.size() * 2 + 4096, strip.used);
        stream.next_out = strip.data.data() + strip.used;
        stream.avail_out = uInt(strip.data.size() - strip.used);
        const int result = deflate(&stream, flush);
        strip.used = strip.data.size() - stream.avail_out;
        if (result == Z_STREAM_ERROR)
            return false;
        if (flush == Z_FINISH) {
            if (result == Z_STREAM_END)
                return true;
            continue;
        }
        if (stream.avail_in == 0 && stream.avail_out != 0)
            return true;
    }
}

// Deflates one strip as raw deflate data. Every strip but the last ends on a
// full flush: byte-aligned, no final block and no reference to earlier data,
// so the strips can simply be concatenated into one stream.
void compressStrip(const QImage& image, PixelLayout layout, bool hasAlpha, Strip& strip, bool last)
{
    const int width = image.width();
    const size_t rowLength = 1 + size_t(width) * (hasAlpha ? 4 : 3);
    strip.rawLength = rowLength * size_t(strip.rowCount);

    z_stream stream{};
    if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    strip.data.grow(deflateBound(&stream, uLong(strip.rawLength)) + 64, 0);

    const std::unique_ptr<unsigned char[]> rows(new unsigned char[rowLength * rowsPerBatch]);
    bool ok = true;
    const int end = strip.firstRow + strip.rowCount;
    for (int row = strip.firstRow; ok && row < end; row += rowsPerBatch) {
        const int count = std::min(rowsPerBatch, end - row);
        for (int i = 0; i < count; ++i)
            writeUnfilteredRow(image.constScanLine(row + i), width, layout, rows.get() + size_t(i) * rowLength);
        const size_t length = size_t(count) * rowLength;
        strip.adler = adler32(strip.adler, rows.get(), uInt(length));
        stream.next_in = rows.get();
        stream.avail_in = uInt(length);
        const bool lastBatch = row + count == end;
        ok = deflateInto(stream, strip, lastBatch ? (last ? Z_FINISH : Z_FULL_FLUSH) : Z_NO_FLUSH);
    }
    deflateEnd(&stream);
    if (!ok)
        return;
    strip.crc = crc32(0, strip.data.data(), uInt(strip.used));
    strip.ok = true;
}

void putBigEndian(unsigned char* out, quint32 value)
{
    out[0] = uchar(value >> 24);
    out[1] = uchar(value >> 16);
    out[2] = uchar(value >> 8);
    out[3] = uchar(value);
}

// Where the finished file goes: a device, or memory of the exact size.
class Output {
public:
    virtual ~Output() = default;
    virtual bool put(const void* data, size_t length) = 0;
};

class DeviceOutput final : public Output {
public:
    explicit DeviceOutput(QIODevice& device) : m_device(device) {}
    bool put(const void* data, size_t length) override
    {
        return m_device.write(static_cast<const char*>(data), qint64(length)) == qint64(length);
    }

private:
    QIODevice& m_device;
};

class MemoryOutput final : public Output {
public:
    explicit MemoryOutput(QByteArray& bytes) : m_bytes(bytes) {}
    bool put(const void* data, size_t length) override
    {
        if (m_used + length > size_t(m_bytes.size()))
            return false;
        std::memcpy(m_bytes.data() + m_used, data, length);
        m_used += length;
        return true;
    }
    bool isFull() const { return m_used == size_t(m_bytes.size()); }

private:
    QByteArray& m_bytes;
    size_t m_used = 0;
};

bool writeChunk(Output& output, const char type[4], const unsigned char* data, quint32 length)
{
    unsigned char head[8];
    putBigEndian(head, length);
    std::copy_n(type, 4, head + 4);
    uLong crc = crc32(0, head + 4, 4);
    if (length > 0)
        crc = crc32(crc, data, length);
    unsigned char tail[4];
    putBigEndian(tail, quint32(crc));
    return output.put(head, 8) && (length == 0 || output.put(data, length)) && output.put(tail, 4);
}

// The compressed rows of one image and what its file says about them.
struct Compressed {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<Strip> strips;
    uLong adler = 0;
    size_t idatLength = 0;

    // The length of the whole file.
    size_t fileLength() const
    {
        // Signature, IHDR, IDAT around its data, IEND.
        return 8 + (12 + 13) + (12 + idatLength) + 12;
    }
};

std::optional<Compressed> deflatePicture(const QImage& source)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return std::nullopt;

    QImage image = source;
    PixelLayout layout;
    switch (image.format()) {
    case QImage::Format_RGB32:
        layout = PixelLayout::rgb32;
        break;
    case QImage::Format_ARGB32:
        layout = PixelLayout::argb32;
        break;
    case QImage::Format_ARGB32_Premultiplied:
        layout = PixelLayout::argb32Premultiplied;
        break;
    case QImage::Format_RGBA8888:
        layout = PixelLayout::rgba8888;
        break;
    case QImage::Format_RGBX8888:
        layout = PixelLayout::rgbx8888;
        break;
    default:
        if (image.hasAlphaChannel()) {
            image = image.convertToFormat(QImage::Format_ARGB32);
            layout = PixelLayout::argb32;
        } else {
            image = image.convertToFormat(QImage::Format_RGB32);
            layout = PixelLayout::rgb32;
        }
        if (image.isNull())
            return std::nullopt;
    }
    Compressed result;
    result.width = image.width();
    result.height = image.height();
    result.hasAlpha =
        layout == PixelLayout::argb32 || layout == PixelLayout::argb32Premultiplied || layout == PixelLayout::rgba8888;

    const int height = image.height();
    const int cores = std::max(1, QThread::idealThreadCount());
    const int stripCount = std::clamp(height / minimumRowsPerStrip, 1, cores);
    std::vector<Strip>& strips = result.strips;
    strips.resize(static_cast<size_t>(stripCount));
    for (int i = 0; i < stripCount; ++i) {
        strips[size_t(i)].firstRow = int(qint64(height) * i / stripCount);
        strips[size_t(i)].rowCount = int(qint64(height) * (i + 1) / stripCount) - strips[size_t(i)].firstRow;
    }

    // The calling thread takes the first strip itself, so the encoder makes
    // progress even when every pool thread is busy with another image.
    const bool hasAlpha = result.hasAlpha;
    QThreadPool* pool = encoderPool();
    std::latch done(stripCount - 1);
    for (int i = 1; i < stripCount; ++i) {
        Strip* strip = &strips[size_t(i)];
        const bool last = i == stripCount - 1;
        pool->start([&image, layout, hasAlpha, strip, last, &done] {
            compressStrip(image, layout, hasAlpha, *strip, last);
            done.count_down();
        });
    }
    compressStrip(image, layout, hasAlpha, strips[0], stripCount == 1);
    done.wait();

    uLong adler = adler32(0, nullptr, 0);
    size_t compressedLength = 0;
    for (const Strip& strip : strips) {
        if (!strip.ok)
            return std::nullopt;
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.rawLength));
        compressedLength += strip.used;
    }
    // A chunk's length is a 31-bit number.
    result.idatLength = 2 + compressedLength + 4;
    if (result.idatLength > 0x7fffffffu)
        return std::nullopt;
    result.adler = adler;
    return result;
}

bool writeFile(const Compressed& compressed, Output& output)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char header[13];
    putBigEndian(header, quint32(compressed.width));
    putBigEndian(header + 4, quint32(compressed.height));
    header[8] = 8; // bits per channel
    header[9] = compressed.hasAlpha ? 6 : 2; // RGBA or RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering (every row uses None)
    header[12] = 0; // no interlace
    if (!output.put(signature, sizeof signature) || !writeChunk(output, "IHDR", header, sizeof header))
        return false;

    // zlib header: deflate with a 32 KiB window, "fast" level, check bits set.
    const unsigned char zlibHeader[2] = {0x78, 0x5e};
    unsigned char adlerBytes[4];
    putBigEndian(adlerBytes, quint32(compressed.adler));

    unsigned char idatHead[8];
    putBigEndian(idatHead, quint32(compressed.idatLength));
    std::copy_n("IDAT", 4, idatHead + 4);
    uLong crc = crc32(0, idatHead + 4, 4);
    crc = crc32(crc, zlibHeader, 2);
    for (const Strip& strip : compressed.strips)
        crc = crc32_combine(crc, strip.crc, z_off_t(strip.used));
    crc = crc32(crc, adlerBytes, 4);
    unsigned char crcBytes[4];
    putBigEndian(crcBytes, quint32(crc));

    if (!output.put(idatHead, 8) || !output.put(zlibHeader, 2))
        return false;
    for (const Strip& strip : compressed.strips) {
        if (!output.put(strip.data.data(), strip.used))
            return false;
    }
    return output.put(adlerBytes, 4) && output.put(crcBytes, 4) && writeChunk(output, "IEND", nullptr, 0);
}

} // namespace

bool PngEncoder::write(const QImage& image, QIODevice& device)
{
    const std::optional<Compressed> compressed = deflatePicture(image);
    if (!compressed)
        return false;
    DeviceOutput output(device);
    return writeFile(*compressed, output);
}

QByteArray PngEncoder::encode(const QImage& image)
{
    const std::optional<Compressed> compressed = deflatePicture(image);
    if (!compressed || compressed->fileLength() > size_t(std::numeric_limits<qsizetype>::max()))
        return {};
    QByteArray bytes(qsizetype(compressed->fileLength()), Qt::Uninitialized);
    MemoryOutput output(bytes);
    if (!writeFile(*compressed, output) || !output.isFull())
        return {};
    return bytes;
}

} // namespace stillwick
