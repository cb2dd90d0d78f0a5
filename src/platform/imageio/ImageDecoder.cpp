// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/ImageDecoder.h"

#include "platform/imageio/HeicCodec.h"
#include "platform/imageio/PngDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace stillwick {

namespace {
// The largest picture read, as many pixels as Qt's readers allocate by
// default (256 MB of 32-bit pixels).
constexpr qint64 kMaxPixels = 256ll * 1024 * 1024 / 4;
} // namespace

QImage ImageDecoder::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(file.readAll());
}

QImage ImageDecoder::decode(const QByteArray& data)
{
    if (HeicCodec::canDecode(data.left(64)))
        return HeicCodec::decode(data);
    if (data.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return PngDecoder::decode(data, kMaxPixels);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace stillwick

namespace stillwick {

bool ImageDecoder::canRead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (HeicCodec::canDecode(file.peek(64)))
        return true;
    QImageReader reader(&file);
    return reader.canRead();
}

} // namespace stillwick
