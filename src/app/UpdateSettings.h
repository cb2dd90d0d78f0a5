// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "updates/UpdateController.h"

#include <QByteArray>
#include <QUrl>

namespace stillwick::UpdateSettings {

// Fixed when the program is built: the update feed, the public key update
// archives are signed for, and this build's number.
QUrl feedURL();
QByteArray publicKey();
qint64 buildNumber();

// The controller's settings for this process: the built-in feed and key,
// the copy of the app this program belongs to, and a relaunch through the
// single-instance hand-off.
UpdateController::Configuration standardConfiguration();

} // namespace stillwick::UpdateSettings
