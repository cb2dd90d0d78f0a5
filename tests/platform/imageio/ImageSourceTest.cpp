// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures handed to the app from outside: small files whose headers
// declare enormous pictures, a sparse file of 12 GB, a named pipe. Each is
// refused from its header or its file's size, in words an alert can show,
// without the file being read whole or anything large being allocated.
#include "platform/imageio/HeicCodec.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/imageio/ImageThumbnail.h"

#include "support/HostileFiles.h"
#include "support/ResidentMemory.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stillwick;
using stillwick::test::pngDeclaring;

namespace {

void appendBigEndian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A small JPEG whose frame header is rewritten to 65000 × 65000.
QByteArray jpegDeclaringHuge()
{
    QByteArray jpeg = encoded(test::sampleImage(QSize(32, 32)), "JPEG");
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    if (frame < 0)
        return {};
    jpeg.replace(frame + 5, 4, QByteArray("\xfd\xe8\xfd\xe8", 4));
    return jpeg;
}

// A HEIC of 64 × 64 whose size box is rewritten to 16384 × 16384: the
// header libheif reads declares the large picture.
QByteArray heicDeclaringHuge()
{
    QByteArray heic = HeicCodec::encode(test::sampleImage(QSize(64, 64)), 60).value_or(QByteArray());
    const qsizetype box = heic.indexOf("ispe");
    if (box < 0)
        return {};
    QByteArray size;
    appendBigEndian(size, 16384);
    appendBigEndian(size, 16384);
    heic.replace(box + 8, 8, size);
    return heic;
}

// A PNG of one grey or colour all over, written row by row as other programs
// write it: a large picture in a small file, made without holding the
// picture. A colour one carries an sRGB chunk, as most writers' do: our
// reader leaves such files to Qt's.
QByteArray flatPng(int width, int height, bool colour)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append(char(8)).append(char(colour ? 2 : 0)).append(3, '\0');
    test::appendPngChunk(png, "IHDR", header);
    if (colour)
        test::appendPngChunk(png, "sRGB", QByteArray(1, '\0'));
    QByteArray row(1 + qsizetype(width) * (colour ? 3 : 1), char(0x60));
    row[0] = 0; // no filter
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    QByteArray data;
    for (int y = 0; y < height; ++y)
        test::deflateAppending(stream, row, y + 1 == height ? Z_FINISH : Z_NO_FLUSH, data);
    deflateEnd(&stream);
    test::appendPngChunk(png, "IDAT", data);
    test::appendPngChunk(png, "IEND", {});
    return png;
}

// A colour JPEG of one colour all over, written from a picture of one byte
// a pixel.
QByteArray flatJpeg(int width, int height)
{
    QImage picture(width, height, QImage::Format_Indexed8);
    picture.setColorTable({qRgb(0x60, 0x60, 0xa0)});
    picture.fill(0);
    return encoded(picture, "JPEG");
}

class ImageSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // What loading the file threw; empty when it loaded.
    static std::optional<ImageReadError> refusal(const QString& path)
    {
        try {
            ImageDecoder::load(path);
        } catch (const ImageReadError& error) {
            return error;
        }
        return std::nullopt;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ImageSourceTest, HeadersDeclaringHugePicturesAreRefusedBeforeDecoding)
{
    const QByteArray heic = heicDeclaringHuge();
    ASSERT_FALSE(heic.isEmpty()) << "no HEVC encoder";
    const QByteArray jpeg = jpegDeclaringHuge();
    ASSERT_FALSE(jpeg.isEmpty());
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* size;
    };
    const Case cases[] = {
        {"huge.png", pngDeclaring(100000, 100000), "100000 \u00d7 100000"},
        {"wide.png", pngDeclaring(8193, 8192), "8193 \u00d7 8192"},
        {"huge.heic", heic, "16384 \u00d7 16384"},
        {"huge.jpg", jpeg, "65000 \u00d7 65000"},
    };
    const test::ResidentMemory memory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        const std::optional<ImageReadError> error = refusal(path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ImageReadError::Kind::tooManyPixels);
        EXPECT_EQ(error->description(),
                  QStringLiteral("The picture \u201c%1\u201d couldn't be opened because it is too large: %2 pixels, "
                                 "where a picture may have 67.1 million at most.")
                      .arg(QString::fromLatin1(c.name), QString::fromUtf8(c.size)));
        // Thumbnails keep to the same limits.
        EXPECT_TRUE(ImageThumbnail::read(path, QSize(560, 320)).isNull());
        EXPECT_TRUE(ImageDecoder::read(path).isNull());
    }
    EXPECT_LT(memory.peakGrowthMB(), 200);

    // At the limit the header passes: this one then fails as the damaged
    // picture it is.
    const std::optional<ImageReadError> atLimit = refusal(write(QStringLiteral("edge.png"), pngDeclaring(8192, 8192)));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->kind(), ImageReadError::Kind::unreadable);
}

TEST_F(ImageSourceTest, AHugeFileIsRefusedByItsSizeWithoutBeingRead)
{
    // 12 GB of holes behind a header of 100 × 100 pixels.
    const QString path = write(QStringLiteral("sparse.png"), pngDeclaring(100, 100));
    ASSERT_TRUE(QFile::resize(path, 12ll << 30));
    const test::ResidentMemory memory;
    const std::optional<ImageReadError> error = refusal(path);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ImageReadError::Kind::tooManyBytes);
    EXPECT_EQ(error->description(),
              QStringLiteral("The picture \u201csparse.png\u201d couldn't be opened because it is too large: a file of "
                             "12.0 GB, where a picture's file may have 272 MB at most."));
    EXPECT_TRUE(ImageThumbnail::read(path, QSize(560, 320)).isNull());
    EXPECT_LT(memory.peakGrowthMB(), 200);
    // Still a picture by its first bytes: the editor is asked to open it,
    // and says why it cannot.
    EXPECT_TRUE(ImageDecoder::canRead(path));
}

TEST_F(ImageSourceTest, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    const QString path = m_dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QFuture<bool> refused = QtConcurrent::run([path] {
        const std::optional<ImageReadError> error = refusal(path);
        return error && error->kind() == ImageReadError::Kind::unreadable && !ImageDecoder::canRead(path)
            && ImageThumbnail::read(path, QSize(100, 100)).isNull();
    });
    for (int i = 0; i < 500 && !refused.isFinished(); ++i)
        QThread::msleep(10);
    if (!refused.isFinished()) {
        // Lets a reader that did wait go, so that the test can end.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        refused.waitForFinished();
        if (writer >= 0)
            ::close(writer);
        FAIL() << "reading the pipe waited for a writer";
    }
    EXPECT_TRUE(refused.result());
}

TEST_F(ImageSourceTest, PicturesWithinTheLimitsOpenInEveryFormat)
{
    const QImage picture = test::sampleImage(QSize(240, 160));
    const QByteArray heic = HeicCodec::encode(picture, 80).value_or(QByteArray());
    ASSERT_FALSE(heic.isEmpty()) << "no HEVC encoder";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"shot.png", encoded(picture, "PNG")},
        {"shot.jpg", encoded(picture, "JPEG")},
        {"shot.heic", heic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_TRUE(ImageDecoder::canRead(path));
        EXPECT_EQ(ImageDecoder::load(path).size(), picture.size());
        EXPECT_EQ(ImageThumbnail::read(path, QSize(60, 60)).size(), QSize(60, 40));
    }
}

// Pictures within the app's limit of pixels open whatever reader decodes
// them, through every way the app reads a file: opening it, the search
// index and thumbnails, and the bytes handed to the redaction. Qt's readers
// keep a limit of their own in bytes, counted at 32 bits a pixel at least;
// at its default these fail there. Over the app's limit the app still says
// so itself, before decoding.
TEST_F(ImageSourceTest, LargePicturesWithinTheLimitOpenThroughEveryReader)
{
    struct Case {
        const char* name;
        QSize size;
        std::function<QByteArray()> bytes;
    };
    const Case cases[] = {
        {"colour.jpg", {8000, 8000}, [] { return flatJpeg(8000, 8000); }},
        {"grey.png", {8000, 7000}, [] { return flatPng(8000, 7000, false); }},
        {"colour.png", {8000, 7000}, [] { return flatPng(8000, 7000, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes());
        try {
            EXPECT_EQ(ImageDecoder::load(path).size(), c.size);
        } catch (const ImageReadError& error) {
            ADD_FAILURE() << error.reason().toStdString();
        }
        EXPECT_EQ(ImageDecoder::read(path).size(), c.size);
        EXPECT_EQ(ImageThumbnail::read(path, QSize(400, 400)).size(), c.size.scaled(400, 400, Qt::KeepAspectRatio));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(ImageDecoder::decode(file.readAll()).size(), c.size);
    }

    const QString over = write(QStringLiteral("over.jpg"), flatJpeg(8193, 8192));
    const std::optional<ImageReadError> error = refusal(over);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              QStringLiteral("The picture \u201cover.jpg\u201d couldn't be opened because it is too large: 8193 \u00d7 "
                             "8192 pixels, where a picture may have 67.1 million at most."));
    QFile file(over);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ImageDecoder::decode(file.readAll()).isNull());
}
