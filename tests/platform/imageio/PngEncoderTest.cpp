// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/PngEncoder.h"

#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace stillwick;
using stillwick::test::sampleImage;

namespace {

// Sample images go through PngEncoder, and the output is judged by readers that share none of its
// code. Qt decodes it back to pixels for ten combinations of size and layout, zlib checks the
// compressed stream and the checksums, and ImageMagick compares it with a PNG from Qt's own
// writer. To reach the stream, chunksOf cuts the bytes into chunks, reading each length and CRC
// through bigEndian. The last test covers refusals: an empty array from encode, false from write.
quint32 bigEndian(const char* bytes)
{
    // Plain char may be signed, and a byte of 0x80 or more would then spread its sign over the
    // higher bits. The bytes 00 00 03 20 give 800.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

struct Chunk {
    QByteArray type;
    QByteArray data;
    bool crcMatches = false;
};

// Splits a PNG file into its chunks, checking each CRC on the way.
std::vector<Chunk> chunksOf(const QByteArray& png)
{
    std::vector<Chunk> chunks;
    // The first chunk follows the 8-byte signature.
    qsizetype at = 8;
    // Length, type and CRC take 4 bytes each, so even a chunk with no data, such as IEND, needs
    // 12.
    while (at + 12 <= png.size()) {
        const quint32 length = bigEndian(png.constData() + at);
        Chunk chunk;
        chunk.type = png.mid(at + 4, 4);
        chunk.data = png.mid(at + 8, length);
        // A chunk's CRC covers its type and data but not its length field, hence the start at +4
        // and the 4 extra bytes.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + at + 4), length + 4);
        chunk.crcMatches = crc == bigEndian(png.constData() + at + 8 + length);
        chunks.push_back(chunk);
        // An IHDR with 13 bytes of data moves the position from 8 to 33.
        at += 12 + qsizetype(length);
    }
    return chunks;
}

} // namespace

TEST(PngEncoder, DecodesToTheSamePixelsForEveryInputLayout)
{
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const std::vector<Case> cases{
        {{1, 1}, QImage::Format_RGB32},
        {{7, 3}, QImage::Format_ARGB32},
        {{640, 37}, QImage::Format_RGB32}, // a few strips of odd height
        {{333, 1001}, QImage::Format_ARGB32}, // one strip per core
        {{200, 300}, QImage::Format_ARGB32_Premultiplied},
        {{201, 64}, QImage::Format_RGBA8888},
        {{202, 64}, QImage::Format_RGBX8888},
        {{203, 64}, QImage::Format_RGB888},
        {{204, 64}, QImage::Format_Grayscale8},
        {{205, 64}, QImage::Format_RGB16},
    };
    for (const Case& testCase : cases) {
        const QImage source = sampleImage(testCase.size, testCase.format);
        const QByteArray png = PngEncoder::encode(source);
        ASSERT_FALSE(png.isEmpty()) << testCase.format;
        const QImage decoded = QImage::fromData(png, "PNG");
        ASSERT_FALSE(decoded.isNull()) << testCase.format;
        // An opaque layout such as RGBX8888 must not come back with an alpha channel.
        EXPECT_EQ(decoded.hasAlphaChannel(), source.hasAlphaChannel()) << testCase.format;
        // Premultiplied pixels are compared premultiplied: any rounding of the
        // straight values that premultiplies back to the source is exact.
        const QImage::Format common = testCase.format == QImage::Format_ARGB32_Premultiplied
            ? QImage::Format_ARGB32_Premultiplied
            : source.hasAlphaChannel() ? QImage::Format_ARGB32
                                       : QImage::Format_RGB32;
        // QImage's comparison also fails on differing formats, so both sides are converted to the
        // same one first.
        EXPECT_EQ(decoded.convertToFormat(common), source.convertToFormat(common))
            << "format " << testCase.format << " at " << testCase.size.width() << "x" << testCase.size.height();
    }
}

TEST(PngEncoder, WritesOneValidZlibStreamWithCorrectChecksums)
{
    const QImage source = sampleImage({800, 600}, QImage::Format_ARGB32);
    const QByteArray png = PngEncoder::encode(source);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const auto chunks = chunksOf(png);
    // Exactly three chunks also means that all the pixel data sits in a single IDAT.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    for (const Chunk& chunk : chunks)
        EXPECT_TRUE(chunk.crcMatches) << chunk.type.constData();

    // uncompress() checks the header and the Adler-32 of the whole stream,
    // which is what joining the strips must get right.
    const uLong rowLength = 1 + 800 * 4;
    // Each row is a filter byte and 800 pixels of 4 bytes, 3201 in all, so 600 rows make 1,920,600
    // bytes.
    QByteArray raw(qsizetype(rowLength * 600), Qt::Uninitialized);
    // Holds the buffer's capacity going in and the number of bytes unpacked coming out.
    uLongf rawLength = uLongf(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLength,
                         reinterpret_cast<const Bytef*>(chunks[1].data.constData()), uLong(chunks[1].data.size())),
              Z_OK);
    EXPECT_EQ(rawLength, rowLength * 600);
    // The filter byte leads its row, so row 2 has it at offset 6402; 0 means unfiltered.
    for (int row = 0; row < 600; ++row)
        EXPECT_EQ(raw[qsizetype(rowLength) * row], 0) << "row " << row << " uses a filter";
}

TEST(PngEncoder, ImageMagickReadsTheSamePixelsAsQt)
{
    QTemporaryDir dir;
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        const QImage source = sampleImage({1280, 720}, format, 7);
        const QString ours = dir.filePath(QStringLiteral("ours-%1.png").arg(int(format)));
        const QString reference = dir.filePath(QStringLiteral("reference-%1.png").arg(int(format)));
        QFile file(ours);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(PngEncoder::write(source, file));
        // Closing flushes the buffered bytes, so the readers below find the whole file.
        file.close();
        // The file in memory is the same file, to its last byte.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), PngEncoder::encode(source));
        file.close();
        ASSERT_TRUE(QImageWriter(reference, "png").write(source));
        // The PNG reader picks its own format, so the result is converted back to the source's.
        EXPECT_EQ(QImage(ours).convertToFormat(format), source);

        QProcess compare;
        // AE counts the pixels that differ, and null: discards the difference picture.
        compare.start(QStringLiteral("compare"),
                      {QStringLiteral("-metric"), QStringLiteral("AE"), ours, reference, QStringLiteral("null:")});
        ASSERT_TRUE(compare.waitForFinished(30000)) << "ImageMagick's compare did not run";
        // compare prints the metric on stderr; exit status 0 means "similar".
        EXPECT_EQ(QString::fromUtf8(compare.readAllStandardError()).trimmed(), QStringLiteral("0"));
        EXPECT_EQ(compare.exitCode(), 0);
        if (format == QImage::Format_RGB32)
            test::saveArtifact(QImage(ours), QStringLiteral("png-encoder-sample"));
    }
}

TEST(PngEncoder, RefusesANullImageAndAFailingDevice)
{
    EXPECT_TRUE(PngEncoder::encode(QImage()).isEmpty());
    QBuffer closed;
    // The image is valid and the buffer was never opened, so only the device can cause the
    // refusal.
    EXPECT_FALSE(PngEncoder::write(sampleImage({64, 64}), closed));
}
