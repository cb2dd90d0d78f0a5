// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EditorServices.h"

#include "annotation/SidecarProjects.h"
#include "capture/CaptureStore.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "platform/workspace/FileApplications.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/ToastController.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace stillwick {

EditorOpener editorOpener(AnnotationEditorController& editor)
{
    QPointer<AnnotationEditorController> controller(&editor);
    return [controller](const Capture& capture, bool findSensitiveInfo) {
        if (controller)
            controller->open(capture, findSensitiveInfo);
    };
}

std::optional<Capture> persistCapture(const Capture& capture)
{
    if (!CaptureStore::isUnsaved(capture.fileURL))
        return capture;
    QUrl saved;
    try {
        saved = CaptureStore(CaptureStore::saveDirectory()).move(capture.fileURL);
    } catch (const CaptureStore::FileError& failure) {
        ToastController::shared().show(QStringLiteral("Couldn't save"), failure.description(),
                                       QStringLiteral("exclamationmark.triangle.fill"));
        return std::nullopt;
    }
    Capture kept;
    kept.id = capture.id;
    kept.kind = capture.kind;
    kept.fileURL = saved;
    kept.createdAt = capture.createdAt;
    kept.context = capture.context;
    HistoryStore::shared().add(kept);
    ToastController::shared().show(QStringLiteral("Saved"), QFileInfo(saved.toLocalFile()).fileName(),
                                   QStringLiteral("tray.and.arrow.down.fill"));
    return kept;
}

AnnotationEditorController::Services editorServices()
{
    AnnotationEditorController::Services services;
    services.copyImage = CaptureCoordinator::copyImageToPasteboard;
    services.persist = persistCapture;
    services.reindex = [](const QUrl& fileURL) { HistoryStore::shared().reindex(fileURL); };
    // The video window and the sensitive-info review attach here when their
    // subsystems arrive; until then recordings open in the default app and
    // the review button is off.
    services.sharing = Sharing::defaultServices();
    services.sharing.toasts = &ToastController::shared();
    services.beep = [] { QApplication::beep(); };
    services.reveal = workspace::revealFile;
    services.sidecarFolder = SidecarProjects::folder();
    services.defaults = &UserDefaults::standard();
    return services;
}

} // namespace stillwick
