// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/PinCapture.h"

#include "foundation/Async.h"
#include "platform/imageio/ImageDecoder.h"
#include "quickaccess/PinnedImageController.h"

#include <QApplication>
#include <QScreen>

namespace stillwick {

// Runs as a coroutine that holds its arguments by value, since they must outlive the wait for the
// background decode.
QCoro::Task<bool> pinCapture(QPointer<PinnedImageController> controller, Capture capture, QPointer<QScreen> screen)
{
    if (capture.kind != Capture::Kind::screenshot) {
        QApplication::beep();
        co_return false;
    }
    auto decode = [path = capture.fileURL.toLocalFile()] { return ImageDecoder::read(path); };
    const QImage image = co_await runInBackground(std::move(decode));
    // The controller may have been destroyed during the wait, so it is tested only now; a screen
    // removed meanwhile reads as null.
    if (image.isNull() || !controller) {
        QApplication::beep();
        co_return false;
    }
    controller->pin(image, screen, capture.context.scaleFactor);
    co_return true;
}

} // namespace stillwick
