// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordination/CaptureSession.h"

#include "foundation/Error.h"

#include <QClipboard>
#include <QGuiApplication>

namespace stillwick {

QString CaptureSession::failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& failure) {
        return failure.message();
    } catch (const Error& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return QString::fromLocal8Bit(failure.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

void CaptureSession::copyImageToPasteboard(const QImage& image, double scale)
{
    // The pixels stay as they are; the scale tells receivers their size in
    // points.
    QImage copy = image;
    copy.setDevicePixelRatio(scale > 0 ? scale : 1.0);
    QGuiApplication::clipboard()->setImage(copy, QClipboard::Clipboard);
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
