// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordination/CaptureSession.h"

#include "foundation/Error.h"
#include "platform/imageio/ImageMimeData.h"

#include <QClipboard>
#include <QGuiApplication>

namespace stillwick {

QString CaptureSession::failureText(std::exception_ptr error)
{
    // A UserFacingError's description is its message.
    return errorText(error);
}

void CaptureSession::copyImageToPasteboard(const QImage& image, double scale)
{
    copyEncodedImageToPasteboard(image, scale, QByteArray());
}

void CaptureSession::copyEncodedImageToPasteboard(const QImage& image, double scale, const QByteArray& png)
{
    // The pixels stay as they are; the scale tells receivers their size in
    // points. The PNG that pasting asks for is encoded in the background
    // unless it is given.
    QImage copy = image;
    copy.setDevicePixelRatio(scale > 0 ? scale : 1.0);
    auto* data = png.isEmpty() ? new ImageMimeData(copy) : new ImageMimeData(copy, png);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void CaptureSession::copyTextToPasteboard(const QString& text)
{
    // Cleared first so that nothing of an earlier copy (an image, other
    // types) stays beside the text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace stillwick
