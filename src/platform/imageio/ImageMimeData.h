// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QMimeData>

namespace stillwick {

// An image for the clipboard whose PNG form is encoded in the background, by
// our own encoder, from the moment it is made. Pasting into another program
// asks for "image/png" on the main thread; Qt would encode it there with its
// slow default writer at every paste. Here the bytes are ready by then (or
// after the rest of a background encoding that has been running since the
// copy). Once they are, the pixels are let go: the clipboard may hold a
// screenshot for hours, and its PNG is a small part of its pixels (a 4K
// screen's are 33 MB). Readers in this process, and other image types, still
// get the image, decoded from those bytes when asked for.
class ImageMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit ImageMimeData(const QImage& image);
    // An image whose PNG is already at hand (the file it was saved as):
    // nothing is encoded, and only the bytes are kept.
    ImageMimeData(const QImage& image, const QByteArray& png);
    ~ImageMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // Whether the pixels are still held beside the PNG bytes.
    bool holdsPixels() const { return !m_image.isNull(); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QImage image() const;

    QImage m_image;
    QImage::Format m_format;
    qreal m_devicePixelRatio;
    QFuture<QByteArray> m_png;
};

} // namespace stillwick
