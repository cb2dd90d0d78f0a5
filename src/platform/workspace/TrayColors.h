// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

#include <optional>

namespace stillwick::workspace {

// The colour a system tray asks its icons to be drawn in, so that they stand
// out on its panel (the tray's _NET_SYSTEM_TRAY_COLORS). Nothing when no tray
// runs or it does not say.
std::optional<QColor> trayForegroundColor();

// Sends what the app has asked of the display so far (a tray icon's request
// to dock, say) without waiting for the event loop to.
void flushDisplay();

} // namespace stillwick::workspace
