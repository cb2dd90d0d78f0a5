// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuickAccessServices.h"

#include "app/AppServices.h"

#include "annotation/SidecarProjects.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "history/HistoryStore.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/workspace/ShowInFolder.h"
#include "platform/workspace/Trash.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/PinCapture.h"
#include "quickaccess/PinnedImageController.h"
#include "quickaccess/ToastController.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScreen>

namespace stillwick {

namespace {

QCoro::Task<std::optional<QString>> trashFile(QString path)
{
    auto move = [path]() -> std::optional<QString> {
        QString error;
        if (workspace::moveToTrash(path, &error))
            return std::nullopt;
        return error.isEmpty() ? QStringLiteral("The file couldn't be moved.") : error;
    };
    co_return co_await runInBackground(std::move(move));
}

} // namespace

EditorOpener editorOpener()
{
    // The annotation editor and the video window come with their own
    // subsystems; until then nothing opens captures.
    return {};
}

QCoro::Task<bool> copyCapture(Capture capture)
{
    if (capture.kind == Capture::Kind::recording) {
        auto* data = new QMimeData();
        data->setUrls({ capture.fileURL });
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        co_return true;
    }
    auto decode = [path = capture.fileURL.toLocalFile()] { return ImageDecoder::read(path); };
    const QImage image = co_await runInBackground(std::move(decode));
    if (image.isNull()) {
        QApplication::beep();
        co_return false;
    }
    CaptureCoordinator::copyImageToPasteboard(image, capture.context.scaleFactor);
    co_return true;
}

QuickAccessController::Services quickAccessServices(const AppServices& app, PinnedImageController& pins)
{
    QuickAccessController::Services services;
    services.open = editorOpener();
    // The check before sharing arrives with the sensitive-info subsystem and
    // wraps this copy.
    services.copy = copyCapture;
    if (HistoryStore* history = app.history) {
        QPointer<HistoryStore> store(history);
        services.persist = [store](const Capture& capture) -> std::optional<Capture> {
            if (!store)
                return std::nullopt;
            return store->persist(capture);
        };
        services.removeFromHistory = [store](const Capture& capture) {
            if (store)
                store->remove(capture.fileURL);
        };
    }
    services.showInFolder = workspace::showInFolder;
    services.moveToTrash = trashFile;
    // Captures in the unsaved folder have no history entry to take their
    // sidecar with them.
    services.removeSidecar = [](const Capture& capture) { SidecarProjects::remove(capture.fileURL); };
    QPointer<PinnedImageController> controller(&pins);
    services.pin = [controller](const Capture& capture, QScreen* screen) {
        detach(pinCapture(controller, capture, QPointer<QScreen>(screen)), QStringLiteral("Pinning a capture"),
               log::App());
    };
    if (ToastController* toasts = app.toasts) {
        QPointer<ToastController> toast(toasts);
        services.showToast = [toast](const QString& title, const std::optional<QString>& detail,
                                     const QString& systemImage) {
            if (toast)
                toast->show(title, detail, systemImage);
        };
    }
    return services;
}

} // namespace stillwick
