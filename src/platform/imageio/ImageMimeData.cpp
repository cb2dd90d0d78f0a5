// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/ImageMimeData.h"

#include "platform/imageio/PngEncoder.h"

#include <QtConcurrent/QtConcurrentRun>

namespace stillwick {
namespace {

const QString& pngType()
{
    static const QString type = QStringLiteral("image/png");
    return type;
}

} // namespace

ImageMimeData::ImageMimeData(const QImage& image)
{
    setImageData(image);
    // The copy shares the pixels; the image is never changed afterwards.
    m_png = QtConcurrent::run([image] { return PngEncoder::encode(image); });
}

ImageMimeData::~ImageMimeData()
{
    // The encoding holds its own copy of the image: nothing to wait for.
}

QStringList ImageMimeData::formats() const
{
    QStringList types = QMimeData::formats();
    if (!types.contains(pngType()))
        types.prepend(pngType());
    return types;
}

bool ImageMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == pngType() || QMimeData::hasFormat(mimeType);
}

QVariant ImageMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == pngType()) {
        const QByteArray bytes = m_png.result();
        if (!bytes.isEmpty())
            return bytes;
    }
    return QMimeData::retrieveData(mimeType, type);
}

} // namespace stillwick
