// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/PngDecoder.h"
#include "platform/imageio/PngEncoder.h"

#include "support/HostileFiles.h"
#include "support/ResidentMemory.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QThread>

#include <zlib.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace stillwick;
using stillwick::test::sampleImage;

namespace {

constexpr qint64 kPlenty = 1ll << 30;

QByteArray qtPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG written by hand, as other programs write them: every row with the
// filter `row % 5` (none, sub, up, average, Paeth), the deflate stream in
// stored blocks split over IDAT chunks of 1000 bytes, a pHYs and a tEXt
// chunk. Qt's own reader is the reference for what it holds.
int paethOf(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

QByteArray handWrittenPng(const QImage& image)
{
    const bool alpha = image.hasAlphaChannel();
    const int bpp = alpha ? 4 : 3;
    const int width = image.width();
    const int stride = width * bpp;
    QByteArray raw;
    QByteArray prior(stride, 0);
    for (int y = 0; y < image.height(); ++y) {
        QByteArray row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int channels[4] = {qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel)};
            for (int c = 0; c < bpp; ++c)
                row[x * bpp + c] = char(channels[c]);
        }
        const int filter = y % 5;
        raw.append(char(filter));
        for (int i = 0; i < stride; ++i) {
            const int a = i >= bpp ? quint8(row[i - bpp]) : 0;
            const int b = quint8(prior[i]);
            const int c = i >= bpp ? quint8(prior[i - bpp]) : 0;
            const int predictors[5] = {0, a, b, (a + b) / 2, paethOf(a, b, c)};
            raw.append(char(quint8(row[i]) - predictors[filter]));
        }
        prior = row;
    }
    QByteArray stream("\x78\x01", 2);
    for (qsizetype at = 0; at < raw.size(); at += 65535) {
        const auto length = quint16(std::min<qsizetype>(65535, raw.size() - at));
        stream.append(char(at + length >= raw.size() ? 1 : 0));
        stream.append(char(length & 0xff)).append(char(length >> 8));
        stream.append(char(~length & 0xff)).append(char((~length >> 8) & 0xff));
        stream.append(raw.mid(at, length));
    }
    quint32 s1 = 1, s2 = 0;
    for (const char c : raw) {
        s1 = (s1 + quint8(c)) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    test::appendBigEndian(stream, (s2 << 16) | s1);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    test::appendBigEndian(header, quint32(width));
    test::appendBigEndian(header, quint32(image.height()));
    header.append(char(8)).append(char(alpha ? 6 : 2)).append(char(0)).append(char(0)).append(char(0));
    test::appendPngChunk(png, "IHDR", header);
    QByteArray physical;
    test::appendBigEndian(physical, 5669);
    test::appendBigEndian(physical, 5669);
    physical.append(char(1));
    test::appendPngChunk(png, "pHYs", physical);
    test::appendPngChunk(png, "tEXt", QByteArray("Software\0Pix\xe9l", 13));
    for (qsizetype at = 0; at < stream.size(); at += 1000)
        test::appendPngChunk(png, "IDAT", stream.mid(at, 1000));
    test::appendPngChunk(png, "IEND", {});
    return png;
}

// Our encoder's layout with strips where the test wants them: unfiltered
// rows in one raw deflate stream with a full flush after each strip, the
// zlib header and checksum around it, in a single IDAT chunk. `stripEnds`
// are the rows after which a strip ends; `insideRows` moves each end
// halfway into the next row, which our encoder never does.
QByteArray stripedPng(const QImage& image, const std::vector<int>& stripEnds, bool insideRows = false)
{
    const bool alpha = image.hasAlphaChannel();
    z_stream stream{};
    deflateInit2(&stream, 3, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray data("\x78\x5e", 2);
    uLong adler = adler32(0, nullptr, 0);
    for (int y = 0; y < image.height(); ++y) {
        QByteArray row(1, '\0');
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            row.append(char(qRed(pixel))).append(char(qGreen(pixel))).append(char(qBlue(pixel)));
            if (alpha)
                row.append(char(qAlpha(pixel)));
        }
        adler = adler32(adler, reinterpret_cast<const Bytef*>(row.constData()), uInt(row.size()));
        if (insideRows && std::find(stripEnds.begin(), stripEnds.end(), y) != stripEnds.end()) {
            test::deflateAppending(stream, row.left(row.size() / 2), Z_FULL_FLUSH, data);
            row.remove(0, row.size() / 2);
        }
        const bool ends = !insideRows && std::find(stripEnds.begin(), stripEnds.end(), y + 1) != stripEnds.end();
        test::deflateAppending(stream, row,
                               y + 1 == image.height() ? Z_FINISH
                                   : ends              ? Z_FULL_FLUSH
                                                       : Z_NO_FLUSH,
                               data);
    }
    deflateEnd(&stream);
    test::appendBigEndian(data, quint32(adler));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    test::appendBigEndian(header, quint32(image.width()));
    test::appendBigEndian(header, quint32(image.height()));
    header.append(char(8)).append(char(alpha ? 6 : 2)).append(char(0)).append(char(0)).append(char(0));
    test::appendPngChunk(png, "IHDR", header);
    test::appendPngChunk(png, "IDAT", data);
    test::appendPngChunk(png, "IEND", {});
    return png;
}

std::vector<int> every(int rows, int height)
{
    std::vector<int> ends;
    for (int y = rows; y < height; y += rows)
        ends.push_back(y);
    return ends;
}

// Runs `work` on a thread of its own bound to one of the cores this process
// may use: the reader then meets a machine of one core, whatever machine
// the test runs on.
template <typename Work> void onOneCore(const Work& work)
{
    std::thread thread([&work] {
        SCOPED_TRACE("on one core");
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int core = 0;
        while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
            ++core;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        ASSERT_EQ(QThread::idealThreadCount(), 1);
        work();
    });
    thread.join();
}

// A file of our layout but for its strips, which end halfway through rows:
// a reader that reads it in parts finds parts of broken rows, one that
// reads it whole finds the picture.
QByteArray stripsEndingInsideRows()
{
    return stripedPng(sampleImage({1000, 1201}), every(10, 1201), true);
}

} // namespace

TEST(PngDecoder, ReadsWhatTheEncoderWritesExactly)
{
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {{1, 1}, QImage::Format_RGB32},
        {{640, 7}, QImage::Format_RGB32}, // fewer rows than a strip
        {{1000, 1201}, QImage::Format_RGB32}, // one strip per core
        {{777, 501}, QImage::Format_ARGB32}, // with alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        const QImage image = sampleImage(c.size, c.format);
        const QImage decoded = PngDecoder::decode(PngEncoder::encode(image), kPlenty);
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.format(), c.format);
        EXPECT_EQ(decoded, image);
        EXPECT_EQ(decoded, QImage::fromData(PngEncoder::encode(image)).convertToFormat(c.format));
    }
}

TEST(PngDecoder, QtWrittenFilesAndOtherFormatsAreRead)
{
    const QImage image = sampleImage({300, 200}, QImage::Format_RGB32);
    EXPECT_EQ(PngDecoder::decode(qtPng(image), kPlenty).convertToFormat(QImage::Format_RGB32), image);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    EXPECT_EQ(PngDecoder::decode(jpeg, kPlenty).size(), image.size());
}

TEST(PngDecoder, DamageAndSizeAreRefused)
{
    const QImage image = sampleImage({400, 300}, QImage::Format_RGB32);
    QByteArray png = PngEncoder::encode(image);
    EXPECT_TRUE(PngDecoder::decode(png, 400 * 300 - 1).isNull()) << "one pixel over the limit";
    EXPECT_FALSE(PngDecoder::decode(png, 400 * 300).isNull());
    // A damaged byte in the middle of the pixel data: no picture, whichever reader tries.
    png[png.size() / 2] = char(png[png.size() / 2] ^ 0x55);
    EXPECT_NE(PngDecoder::decode(png, kPlenty), image);
    EXPECT_TRUE(PngDecoder::decode(QByteArray("not a picture"), kPlenty).isNull());
    EXPECT_TRUE(PngDecoder::decode(png.left(60), kPlenty).isNull());
}

// Other writers' files are read by our own reader when their chunks allow;
// the result must be Qt's, pixel for pixel, with its resolution and text.
TEST(PngDecoder, OtherWritersFilesReadAsQtReadsThem)
{
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        SCOPED_TRACE(int(format));
        const QByteArray png = handWrittenPng(sampleImage({301, 97}, format));
        const QImage reference = QImage::fromData(png);
        ASSERT_FALSE(reference.isNull()) << "the hand-written file is a valid PNG";
        const QImage decoded = PngDecoder::decode(png, kPlenty);
        EXPECT_EQ(decoded.format(), reference.format());
        EXPECT_EQ(decoded, reference);
        EXPECT_EQ(decoded.dotsPerMeterX(), 5669);
        EXPECT_EQ(decoded.text(QStringLiteral("Software")), reference.text(QStringLiteral("Software")));

        // A byte of the pixel data changed: the stream's checksum refuses it.
        QByteArray damaged = png;
        const qsizetype middle = damaged.indexOf("IDAT") + 500;
        damaged[middle] = char(damaged[middle] ^ 0x55);
        EXPECT_NE(PngDecoder::decode(damaged, kPlenty), reference);
        // Cut short: no picture, and nothing waits for the rest.
        EXPECT_NE(PngDecoder::decode(png.left(png.size() * 2 / 3), kPlenty), reference);
        EXPECT_TRUE(PngDecoder::decode(png, 301 * 97 - 1).isNull()) << "one pixel over the limit";
    }
}

// Files whose strips differ from what this machine's encoder would make:
// one-row strips beside long ones, more strips than there are cores, rows
// longer than the pieces the reader inflates into. Each is the picture,
// pixel for pixel, on one core as on all of them: a file is read in several
// parts on any machine, each part checked to hold whole rows, so strips that
// end inside rows are not read this way on any machine either.
TEST(PngDecoder, FilesOfAnyStripLayoutAreThePicture)
{
    struct Case {
        const char* name;
        QSize size;
        QImage::Format format;
        std::vector<int> stripEnds;
    };
    const Case cases[] = {
        {"uneven strips", {1000, 1201}, QImage::Format_RGB32, {1, 2, 600, 1190}},
        {"many short strips, alpha", {777, 501}, QImage::Format_ARGB32, every(12, 501)},
        {"rows longer than a piece", {30000, 40}, QImage::Format_RGB32, every(3, 40)},
        {"one strip", {640, 7}, QImage::Format_ARGB32, {}},
    };
    const QByteArray insideRows = stripsEndingInsideRows();
    const auto readAll = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QImage image = sampleImage(c.size, c.format);
            const QByteArray png = stripedPng(image, c.stripEnds);
            const QImage decoded = PngDecoder::decodeStrips(png, kPlenty);
            ASSERT_FALSE(decoded.isNull());
            EXPECT_EQ(decoded.format(), c.format);
            EXPECT_EQ(decoded, image);
            EXPECT_EQ(PngDecoder::decode(png, kPlenty), image);
        }
        EXPECT_TRUE(PngDecoder::decodeStrips(insideRows, kPlenty).isNull()) << "strips that end inside rows";
        EXPECT_EQ(PngDecoder::decode(insideRows, kPlenty), sampleImage({1000, 1201})) << "read as other writers' files";
        // Other writers' files are not ours to read this way.
        EXPECT_TRUE(PngDecoder::decodeStrips(handWrittenPng(sampleImage({64, 48})), kPlenty).isNull());
    };
    {
        SCOPED_TRACE("on every core there is");
        readAll();
    }
    onOneCore(readAll);
}

// A file whose strips hold its rows seven times over, as a hostile file
// may: the strips are inflated side by side, yet together they take no more
// than the picture's raw rows before the file is refused, on any machine,
// one of one core too. Strips that each took a picture's worth would hold
// no more than that when the file is read in one part: it must be read in
// several there as well, or the bound is not what is measured.
TEST(PngDecoder, StripsHoldingMoreThanThePictureTakeNoMoreMemoryThanIt)
{
    constexpr int side = 4096;
    const QByteArray png = test::overfullSegmentedPng(side, side, 7);
    const double rawMB = double(side) * (1 + 4 * side) / (1 << 20);
    const QByteArray insideRows = stripsEndingInsideRows();

    onOneCore([&] {
        ASSERT_TRUE(PngDecoder::decodeStrips(insideRows, kPlenty).isNull()) << "the file is read in one part";
        const test::ResidentMemory memory;
        EXPECT_TRUE(PngDecoder::decodeStrips(png, kPlenty).isNull());
        // The raw rows (64 MB) and a few pieces to spare; strips that each
        // took a picture's worth would hold seven times that.
        EXPECT_LT(memory.peakGrowthMB(), 2 * rawMB);
    });
}
