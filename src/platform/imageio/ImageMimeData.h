// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QImage>
#include <QMimeData>

namespace stillwick {

// An image for the clipboard whose PNG form is encoded in the background, by
// our own encoder, from the moment it is made. Pasting into another program
// asks for "image/png" on the main thread; Qt would encode it there with its
// slow default writer at every paste. Here the bytes are ready by then (or
// after the rest of a background encoding that has been running since the
// copy). The image itself stays available to readers in this process, and
// other image types are still converted on demand.
class ImageMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit ImageMimeData(const QImage& image);
    ~ImageMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QFuture<QByteArray> m_png;
};

} // namespace stillwick
