// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HistoryServices.h"

#include "app/QuickAccessServices.h"
#include "platform/workspace/ShowInFolder.h"
#include "quickaccess/PinCapture.h"
#include "quickaccess/PinnedImageController.h"
#include "ui/FloatingPanel.h"
#include "video/Sharing.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>

namespace stillwick {

// Fills in the functions behind the history window's actions, each holding its own copy of what it
// needs. Copying, sharing, saving to the cloud folder and pinning are coroutines: the action
// starts one and returns at once, and the empty continuation drops the result.
HistoryView::Actions historyActions(PinnedImageController& pins, const EditorOpener& open, const UserDefaults& defaults)
{
    HistoryView::Actions actions;
    // With an empty opener the action stays unset. The false opens the capture without the
    // sensitive-info review.
    if (open)
        actions.open = [open](const Capture& capture) { open(capture, false); };
    const Sharing::Services sharing = sharingServices(defaults, open);
    actions.copy = [sharing](const Capture& capture) {
        QCoro::connect(Sharing::copy(capture, {}, sharing), qApp, [] {});
    };
    actions.share = [sharing](const Capture& capture, QWidget* view, const QRect& rect) {
        QCoro::connect(Sharing::share(capture, view, rect, sharing), qApp, [] {});
    };
    actions.cloudFolder = [] { return Sharing::iCloudDriveFolder(); };
    actions.saveToCloud = [sharing](const Capture& capture) {
        QCoro::connect(Sharing::saveToICloudDrive(capture, sharing), qApp, [] {});
    };
    // Once the controller is deleted this turns null, so pinCapture gets null instead of a
    // dangling pointer.
    QPointer<PinnedImageController> controller(&pins);
    actions.pin = [controller](const Capture& capture) {
        QCoro::connect(pinCapture(controller, capture), qApp, [](bool) {});
    };
    actions.showInFolder = workspace::showInFolder;
    actions.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return actions;
}

} // namespace stillwick
