// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/session/GraphicalSession.h"

#include "platform/session/x11/X11Display.h"

namespace stillwick::GraphicalSession {

std::optional<QString> problem()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Offscreen and other plug-ins need no display server.
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return std::nullopt;
    const QByteArray display = qgetenv("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (display.isEmpty() && !wayland)
        return QStringLiteral("no graphical session found (DISPLAY is not set).");
    // Under Wayland the X display, if any, is the compositor's business.
    if (display.isEmpty() || (wayland && !platform.startsWith("xcb")))
        return std::nullopt;
    if (x11::canOpenDisplay(display))
        return std::nullopt;
    return QStringLiteral("can't open the display \"%1\" named by DISPLAY.").arg(QString::fromLocal8Bit(display));
}

} // namespace stillwick::GraphicalSession
