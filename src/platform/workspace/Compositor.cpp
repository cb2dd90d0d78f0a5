// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/Compositor.h"

#include "platform/workspace/x11/X11Workspace.h"

#include <QGuiApplication>

namespace stillwick::workspace {

bool isCompositing()
{
    const QString platform = QGuiApplication::platformName();
    // A Wayland compositor composes by definition.
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return x11::isCompositing();
    return false;
}

} // namespace stillwick::workspace
