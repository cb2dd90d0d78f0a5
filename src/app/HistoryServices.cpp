// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HistoryServices.h"

#include "coordination/CaptureCoordinator.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/workspace/FileManager.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/ToastController.h"
#include "video/Sharing.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMimeData>

namespace stillwick {
namespace {

Sharing::Services sharingServices()
{
    Sharing::Services services = Sharing::defaultServices();
    services.copyCapture = copyCapture;
    // openForReview: the editor arrives with its own subsystem; until then
    // "Review and Redact" does nothing.
    services.toasts = &ToastController::shared();
    return services;
}

} // namespace

void copyCapture(const Capture& capture)
{
    if (capture.kind == Capture::Kind::recording) {
        auto* data = new QMimeData;
        data->setUrls({capture.fileURL});
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        return;
    }
    const QImage image = ImageDecoder::read(capture.fileURL.toLocalFile());
    if (image.isNull()) {
        QApplication::beep();
        return;
    }
    CaptureCoordinator::copyImageToPasteboard(image, capture.context.scaleFactor);
}

HistoryView::Actions historyActions()
{
    HistoryView::Actions actions;
    // open and pin: the editor, the video window and pinned images come
    // with their subsystems.
    actions.copy = [](const Capture& capture) { QCoro::connect(Sharing::copy(capture, {}, sharingServices()), qApp, [] {}); };
    actions.share = [](const Capture& capture, QWidget* view, const QRect& rect) {
        QCoro::connect(Sharing::share(capture, view, rect, sharingServices()), qApp, [] {});
    };
    actions.cloudFolder = [] { return Sharing::iCloudDriveFolder(); };
    actions.saveToCloud = [](const Capture& capture) {
        QCoro::connect(Sharing::saveToICloudDrive(capture, sharingServices()), qApp, [] {});
    };
    actions.showInFolder = workspace::showInFolder;
    actions.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return actions;
}

} // namespace stillwick
