// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/ImageMimeData.h"

#include "foundation/Async.h"
#include "platform/imageio/PngDecoder.h"
#include "platform/imageio/PngEncoder.h"

namespace stillwick {
namespace {

const QString& pngType()
{
    static const QString type = QStringLiteral("image/png");
    return type;
}

// Where QMimeData keeps an image, and where the clipboard looks for one.
const QString& imageType()
{
    static const QString type = QStringLiteral("application/x-qt-image");
    return type;
}

} // namespace

ImageMimeData::ImageMimeData(const QImage& image)
    : m_image(image), m_format(image.format()), m_devicePixelRatio(image.devicePixelRatio())
{
    // The copy shares the pixels; the image is never changed afterwards.
    m_png = runInBackground([image] { return PngEncoder::encode(image); });
    whenReady(m_png, this, [this](const QByteArray& bytes) {
        if (!bytes.isEmpty())
            m_image = QImage();
    });
}

ImageMimeData::ImageMimeData(const QImage& image, const QByteArray& png)
    : m_format(image.format()), m_devicePixelRatio(image.devicePixelRatio()), m_png(QtFuture::makeReadyFuture(png))
{
}

ImageMimeData::~ImageMimeData()
{
    // The encoding holds its own copy of the image: nothing to wait for.
}

QStringList ImageMimeData::formats() const
{
    QStringList types = QMimeData::formats();
    for (const QString& type : {imageType(), pngType()}) {
        if (!types.contains(type))
            types.prepend(type);
    }
    return types;
}

bool ImageMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == pngType() || mimeType == imageType() || QMimeData::hasFormat(mimeType);
}

QImage ImageMimeData::image() const
{
    if (!m_image.isNull())
        return m_image;
    // Our own encoding, read back on all cores.
    QImage decoded = PngDecoder::decode(m_png.result(), qint64(1) << 31);
    if (decoded.isNull())
        return decoded;
    if (decoded.format() != m_format)
        decoded.convertTo(m_format);
    decoded.setDevicePixelRatio(m_devicePixelRatio);
    return decoded;
}

QVariant ImageMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == pngType()) {
        const QByteArray bytes = m_png.result();
        if (!bytes.isEmpty())
            return bytes;
        return QMimeData::retrieveData(mimeType, type);
    }
    if (mimeType == imageType())
        return image();
    return QMimeData::retrieveData(mimeType, type);
}

} // namespace stillwick
