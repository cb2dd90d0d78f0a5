// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/HostileFiles.h"

#include "annotation/ProjectFile.h"
#include "support/TestImages.h"

#include <QFile>
#include <QUrl>

#include <zlib.h>

#include <charconv>
#include <cmath>

namespace stillwick::test {

// Builds PNG, movie and project files that are extreme or malformed in one chosen respect and
// otherwise well formed. The PNG makers share one path: pngHeader() writes signature and IHDR, the
// pixel data is compressed into a buffer, and appendPngChunk() wraps that buffer as IDAT before an
// empty IEND. The larger pictures go through deflateAppending() one row at a time, so only
// compressed bytes pile up. The movie and the project package start from a valid file and have one
// part overwritten.
void appendBigEndian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

void appendPngChunk(QByteArray& png, const char* type, const QByteArray& body)
{
    appendBigEndian(png, quint32(body.size()));
    // The CRC of a PNG chunk covers the type and the body but not the length, so those two are
    // joined before it is computed.
    const QByteArray typed = QByteArray(type, 4) + body;
    png.append(typed);
    appendBigEndian(png, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

void deflateAppending(z_stream& stream, const QByteArray& input, int flush, QByteArray& out)
{
    // zlib's input pointer is not const in its default build, hence the cast; deflate() only reads
    // from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    Bytef piece[1 << 16];
    // A completely filled piece may mean that more output is waiting, so deflate() is called again
    // with the same flush. Space left over means that the input is used up and the flush is done.
    do {
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        deflate(&stream, flush);
        out.append(reinterpret_cast<const char*>(piece), qsizetype(sizeof piece - stream.avail_out));
    } while (stream.avail_out == 0);
}

namespace {

QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // Eight bits per channel and colour type 6 (RGBA), then the standard compression and filter
    // methods and no interlacing. The row length of 1 + 4 × width used below depends on this.
    header.append("\x08\x06\x00\x00\x00", 5);
    appendPngChunk(png, "IHDR", header);
    return png;
}

} // namespace

QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray png = pngHeader(width, height);
    // qCompress() puts a four-byte length before the zlib stream, which PNG doesn't have, so it is
    // cut off. The 64 bytes cover 12 rows at width 1 (5 bytes each), and not even one row at width
    // 16 (65 bytes).
    appendPngChunk(png, "IDAT", qCompress(QByteArray(64, '\0')).mid(4));
    appendPngChunk(png, "IEND", {});
    return png;
}

bool claimEndlessMovie(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray movie = file.readAll();
    const qsizetype header = movie.indexOf("mvhd");
    if (header < 0)
        return false;
    // After the type: version and flags, then creation and modification
    // times, the time scale and the duration, each 32 bits in version 0 and
    // the times and duration 64 bits in version 1.
    const bool wide = movie.at(header + 4) == 1;
    // The 8 skips the four letters of the type and the four bytes of version and flags. The
    // duration thus begins 20 bytes after the start of "mvhd" in version 0 and 28 in version 1.
    const qsizetype duration = header + 8 + (wide ? 20 : 12);
    const int bytes = wide ? 8 : 4;
    if (duration + bytes > movie.size())
        return false;
    // Both versions end up with 0xfffffff0, or 4294967280; version 1 has zeros in its upper half.
    // At 1000 units a second that is about 49.7 days.
    for (int i = 0; i < bytes; ++i)
        movie[duration + i] = char(wide && i < 4 ? 0x00 : 0xff);
    // All ones would mean an unknown length in MPEG-4, so the last byte is kept lower.
    movie[duration + bytes - 1] = char(0xf0);
    // Reading left the position at the end. The size hasn't changed, so writing from the start
    // replaces the whole file.
    return file.seek(0) && file.write(movie) == movie.size();
}

QByteArray blackPng(int width, int height)
{
    QByteArray png = pngHeader(quint32(width), quint32(height));
    z_stream stream{};
    deflateInit(&stream, 1);
    // One filter byte (0, no filter) and four bytes for each pixel; the same row serves for the
    // whole picture.
    const QByteArray row(1 + 4 * qsizetype(width), '\0');
    QByteArray compressed;
    // Only the last row finishes the stream, so the height must be at least 1.
    for (int y = 0; y < height; ++y)
        deflateAppending(stream, row, y + 1 == height ? Z_FINISH : Z_NO_FLUSH, compressed);
    deflateEnd(&stream);
    appendPngChunk(png, "IDAT", compressed);
    appendPngChunk(png, "IEND", {});
    return png;
}

QByteArray overfullSegmentedPng(int width, int height, int runs)
{
    QByteArray png = pngHeader(quint32(width), quint32(height));
    z_stream stream{};
    // Negative window bits give raw deflate data without zlib's header and checksum. That is why
    // the two header bytes and the Adler-32 are added by hand here.
    deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray row(1 + 4 * qsizetype(width), '\0');
    row[0] = 5; // filter types end at 4
    QByteArray compressed("\x78\x01", 2);
    uLong adler = adler32(0, nullptr, 0);
    for (int run = 0; run < runs; ++run) {
        for (int y = 0; y < height; ++y) {
            // The checksum runs over the uncompressed rows of all runs, as one zlib stream
            // requires.
            adler = adler32(adler, reinterpret_cast<const Bytef*>(row.constData()), uInt(row.size()));
            const bool lastRow = y + 1 == height;
            // A full flush ends a run on a byte boundary and forgets earlier data, so the next run
            // can be inflated by itself. With 2 rows and 2 runs the flushes are none, full, none,
            // finish.
            deflateAppending(stream, row,
                             !lastRow              ? Z_NO_FLUSH
                                 : run + 1 == runs ? Z_FINISH
                                                   : Z_FULL_FLUSH,
                             compressed);
        }
    }
    deflateEnd(&stream);
    appendBigEndian(compressed, quint32(adler));
    appendPngChunk(png, "IDAT", compressed);
    appendPngChunk(png, "IEND", {});
    return png;
}

QByteArray penRecord(qsizetype count)
{
    QByteArray record = "{\"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\", \"kind\": \"pen\", \"points\": [";
    // A point such as "[4100.00,4000.00]," takes 18 bytes, so 20 for each avoids repeated growth.
    record.reserve(count * 20 + 256);
    // Numbers without the locale's decimal comma.
    char number[32];
    const auto append = [&](double value) {
        const std::to_chars_result end =
            std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 2);
        record.append(number, end.ptr - number);
    };
    for (qsizetype i = 0; i < count; ++i) {
        // 2000 points make one radian, and the radius grows by 1 in that time. Point 0 is
        // (4100.00, 4000.00) and point 2000 is (4054.57, 4084.99).
        const double turn = double(i) / 2000.0;
        record += i > 0 ? ",[" : "[";
        append(4000 + (100 + turn) * std::cos(turn));
        record += ',';
        append(4000 + (100 + turn) * std::sin(turn));
        record += ']';
    }
    record += "], \"rects\": [], \"red\": 1, \"green\": 0, \"blue\": 0, \"lineWidth\": 4, \"filled\": false, "
              "\"curved\": false, \"textStyle\": \"outlined\"}";
    return record;
}

void writePackage(const QString& path, const QByteArray& manifest, QSize base)
{
    ProjectFile::Contents contents;
    contents.image = filledImage(base.width(), base.height(), Qt::white, QImage::Format_RGB32);
    // The regular writer makes the package with its image first; then only the manifest is
    // replaced, so `manifest` may hold any bytes, even invalid JSON.
    ProjectFile::write(contents, QUrl::fromLocalFile(path));
    QFile file(path + QStringLiteral("/project.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(manifest);
}

} // namespace stillwick::test
