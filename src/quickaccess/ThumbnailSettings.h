// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

class QScreen;

namespace stillwick {
class UserDefaults;
}

// The two settings that decide where a new thumbnail card goes and how long
// it stays.
namespace stillwick::ThumbnailSettings {

// The stored "thumbnailDisplay"; `captured` when absent or unknown.
ThumbnailDisplay current(const UserDefaults& defaults);

// The screen for a new card by the setting: the captured screen, the one
// under the pointer, or the first screen; each falls back to the primary
// screen. Null only without any screen.
QScreen* screen(QScreen* captured, const UserDefaults& defaults);
QScreen* screen(ThumbnailDisplay display, QScreen* captured);

// Seconds from "thumbnailCloseAfterSeconds": 10 when absent or not a whole
// number; otherwise held within 0 to 30, where 0 means the card stays until
// it is closed.
int closeDelay(const UserDefaults& defaults);

} // namespace stillwick::ThumbnailSettings
