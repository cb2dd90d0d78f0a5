// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace stillwick::GraphicalSession::x11 {

// Whether an X client can connect to `display` (a $DISPLAY value).
bool canOpenDisplay(const QByteArray& display);

} // namespace stillwick::GraphicalSession::x11
