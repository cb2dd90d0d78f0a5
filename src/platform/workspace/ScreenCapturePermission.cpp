// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/ScreenCapturePermission.h"

namespace stillwick::workspace {

namespace {

// X11 has no access control between clients of one display: any client may
// read the screen and send input.
class X11PermissionSystem final : public PermissionSystem {
public:
    bool preflightScreenCapture() override { return true; }
    bool requestScreenCapture() override { return true; }
    bool isAccessibilityTrusted() override { return true; }
    bool openScreenCaptureSettings() override { return false; }
};

} // namespace

std::unique_ptr<PermissionSystem> sessionPermissionSystem()
{
    return std::make_unique<X11PermissionSystem>();
}

} // namespace stillwick::workspace
