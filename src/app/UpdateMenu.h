// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace stillwick {

class ToastController;
class UpdateController;

// The tray menu's "Check for Updates…": runs a check the user asked for and
// says what it found in a toast, with the installation of a release found as
// its button. A copy that something else installed only says so.
QCoro::Task<void> checkForUpdatesFromMenu(QPointer<UpdateController> updates, QPointer<ToastController> toasts);

// What the app says of updates in a copy that something else installed:
// the tray's toast (the title over the detail) and the About tab.
QString updatesElsewhereTitle();
QString updatesElsewhereDetail();

// Follows the installations of `updates` in the working panel and tells a
// failed one in a toast.
void showInstallProgress(UpdateController& updates, ToastController& toasts);

} // namespace stillwick
