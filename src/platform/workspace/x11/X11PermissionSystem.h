// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/workspace/ScreenCapturePermission.h"

namespace stillwick::workspace::x11 {

// X11 has no access control between clients of one display: any client may
// read the screen and send input.
class X11PermissionSystem final : public PermissionSystem {
public:
    bool preflightScreenCapture() override { return true; }
    bool requestScreenCapture() override { return true; }
    bool isAccessibilityTrusted() override { return true; }
    bool openScreenCaptureSettings() override { return false; }
};

} // namespace stillwick::workspace::x11
