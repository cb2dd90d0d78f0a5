// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/Workspace.h"

#include "platform/workspace/x11/X11Workspace.h"

#include <QGuiApplication>

namespace stillwick::workspace {

// Compares Qt's platform name with "xcb", so a Qt running on Wayland gets the null backend even
// where an X server is reachable too.
std::unique_ptr<Workspace> loadWorkspace()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<x11::X11Workspace>();
    return std::make_unique<NullWorkspace>();
}

} // namespace stillwick::workspace
