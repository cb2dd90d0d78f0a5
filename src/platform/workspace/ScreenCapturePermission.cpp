// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/ScreenCapturePermission.h"

#include "platform/workspace/x11/X11PermissionSystem.h"

namespace stillwick::workspace {

// Builds a fresh X11 permission system on each call and hands its ownership to the caller.
std::unique_ptr<PermissionSystem> sessionPermissionSystem()
{
    return std::make_unique<x11::X11PermissionSystem>();
}

} // namespace stillwick::workspace
