// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/ImageDecoder.h"

#include "platform/imageio/HeicCodec.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace stillwick {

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
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace stillwick
