// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ScreenSource.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace stillwick::screen {

// What the choice of a screen backend rests on.
struct ScreenSession {
    // Qt's platform plug-in ("xcb", "wayland", "offscreen"…).
    QString platformName;
    // $DISPLAY: the X server a backend would talk to.
    QByteArray display;

    // This process's session.
    static ScreenSession current();
};

// Picks the screen backend for a session: X11 where there is an X display
// to talk to, else a null backend whose every grab says why nothing can be
// captured. A Wayland session gets the null backend until a portal backend
// exists. The X11 backend connects on first use, so a display that cannot
// be opened is reported by the first grab.
std::unique_ptr<ScreenSource> loadScreenSource(const ScreenSession& session = ScreenSession::current());

} // namespace stillwick::screen
