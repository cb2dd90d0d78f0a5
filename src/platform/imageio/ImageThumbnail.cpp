// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/ImageThumbnail.h"

#include "platform/imageio/HeicCodec.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace stillwick {

QSize ImageThumbnail::fitting(QSize size, QSize box)
{
    if (size.isEmpty() || box.isEmpty())
        return {};
    const double scale = std::min({1.0, double(box.width()) / size.width(), double(box.height()) / size.height()});
    return {std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale)))};
}

QImage ImageThumbnail::read(const QString& path, QSize box)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (HeicCodec::canDecode(file.peek(64))) {
        QSize primary;
        const QImage image = HeicCodec::decodeThumbnail(file.readAll(), box, &primary);
        if (image.isNull())
            return {};
        // Sized as the whole picture would be: a stored thumbnail's shape
        // may be a pixel off. Its own shape counts where the two disagree
        // on which way the picture lies.
        const bool sameWay =
            !primary.isEmpty() && (primary.width() >= primary.height()) == (image.width() >= image.height());
        const QSize target = fitting(sameWay ? primary : image.size(), box);
        return image.size() == target ? image : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (stored.isValid()) {
        // The scaled size is the stored picture's; turning it upright comes
        // after, so a picture stored on its side fits a box on its side.
        const bool onItsSide = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize target = onItsSide ? fitting(stored, box.transposed()) : fitting(stored, box);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Readers that cannot scale while decoding hand back the whole picture.
    const QSize target = fitting(image.size(), box);
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace stillwick
