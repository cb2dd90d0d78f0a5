// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/ImageDecoder.h"

#include "foundation/Log.h"
#include "platform/imageio/HeicCodec.h"
#include "platform/imageio/PngDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <limits>

namespace stillwick {

// Files go through a short-lived ImageSource, which closes the descriptor whether decoding returns
// or throws. load passes its ImageReadError on, while read turns it into a log line and a null
// image. Bytes in memory have no ImageSource, so decode picks the reader by signature and keeps to
// the pixel limit itself.
QImage ImageDecoder::load(const QString& path)
{
    return ImageSource::open(path, ImageLimits::stills())->decode();
}

QImage ImageDecoder::read(const QString& path)
{
    try {
        return load(path);
    } catch (const ImageReadError& error) {
        qCInfo(log::Capture).noquote() << "Couldn't read" << path << "\u2014" << error.reason();
        return {};
    }
}

QImage ImageDecoder::decode(const QByteArray& data)
{
    const qint64 maxPixels = ImageLimits::stills().pixels;
    if (HeicCodec::canDecode(data.left(64)))
        return HeicCodec::decode(data, maxPixels);
    if (data.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return PngDecoder::decode(data, maxPixels);
    applyStillLimitsToQtReaders();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Widened before multiplying: 65536 × 65536 would overflow int, while as qint64 it is
    // 4294967296, over the limit of 67108864.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {};
    QImage image = reader.read();
    // A reader that could not tell the size before decoding keeps to the limit too.
    if (!size.isValid() && qint64(image.width()) * image.height() > maxPixels)
        return {};
    return image;
}

bool ImageDecoder::canRead(const QString& path)
{
    try {
        // Nothing is decoded here, so the limit of bytes is lifted: a file too large for load
        // still counts as a picture.
        return ImageSource::open(path, {ImageLimits::stills().pixels, std::numeric_limits<qint64>::max()})
            ->looksLikePicture();
    } catch (const ImageReadError&) {
        return false;
    }
}

} // namespace stillwick
