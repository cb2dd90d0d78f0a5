// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EditorServices.h"

#include "app/AppServices.h"

#include "annotation/SidecarProjects.h"
#include "coordination/CaptureCoordinator.h"
#include "editor/EditorModel.h"
#include "editor/review/RedactionReviewView.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "platform/workspace/FileApplications.h"
#include "redaction/Redactor.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"

#include <QApplication>
#include <QPointer>

namespace stillwick {

// Connects the annotation editor with the rest of the app in both directions: editorOpener wraps
// the controller in a function others can call, and editorServices fills in the functions the
// editor itself calls. The functions can be copied and kept for long, so they hold the controller
// and the history through QPointer and do nothing once the object is deleted.
EditorOpener editorOpener(AnnotationEditorController& editor)
{
    QPointer<AnnotationEditorController> controller(&editor);
    return [controller](const Capture& capture, bool findSensitiveInfo) {
        if (controller)
            controller->open(capture, findSensitiveInfo);
    };
}

AnnotationEditorController::Services editorServices(const AppServices& app)
{
    const UserDefaults& defaults = app.settings();
    AnnotationEditorController::Services services;
    services.copyImage = CaptureCoordinator::copyImageToPasteboard;
    // Without a history, persist and reindex are left as Services makes them.
    if (HistoryStore* history = app.history) {
        QPointer<HistoryStore> store(history);
        services.persist = [store](const Capture& capture) -> std::optional<Capture> {
            if (!store)
                return std::nullopt;
            return store->persist(capture);
        };
        services.reindex = [store](const QUrl& fileURL) {
            if (store)
                store->reindex(fileURL);
        };
    }
    // The scan is made once here and shared by every review this function starts.
    services.startReview = [scan = RedactionDetector::scanWith(defaults)](EditorModel& editor) {
        editor.startRedactionReview(reviewScan(scan));
    };
    // Nothing here keeps the view, so the receiver has to take ownership of it.
    services.reviewPanel = [](EditorModel& editor) -> QWidget* { return new RedactionReviewView(&editor); };
    services.sharing = Sharing::defaultServices(defaults);
    // Must follow the line above, which replaces the whole sharing struct.
    services.sharing.toasts = &ToastController::shared();
    services.beep = [] { QApplication::beep(); };
    services.reveal = workspace::revealFile;
    services.sidecarFolder = SidecarProjects::folder();
    return services;
}

} // namespace stillwick
