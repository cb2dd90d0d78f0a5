// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EditorServices.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/SidecarProjects.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "platform/workspace/FileApplications.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/ToastController.h"
#include "redaction/RedactionReviewView.h"
#include "redaction/Redactor.h"

#include <QApplication>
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

AnnotationEditorController::Services editorServices()
{
    AnnotationEditorController::Services services;
    services.copyImage = CaptureCoordinator::copyImageToPasteboard;
    services.persist = [](const Capture& capture) { return HistoryStore::shared().persist(capture); };
    services.reindex = [](const QUrl& fileURL) { HistoryStore::shared().reindex(fileURL); };
    services.startReview = [](AnnotationDocument& document) { document.startRedactionReview(reviewScan()); };
    services.reviewPanel = [](AnnotationDocument& document) -> QWidget* { return new RedactionReviewView(&document); };
    services.sharing = Sharing::defaultServices();
    services.sharing.toasts = &ToastController::shared();
    services.beep = [] { QApplication::beep(); };
    services.reveal = workspace::revealFile;
    services.sidecarFolder = SidecarProjects::folder();
    services.defaults = &UserDefaults::standard();
    return services;
}

} // namespace stillwick
