// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/workspace/ScreenCapturePermission.h"

namespace stillwick::test {

// The desktop's answers about permissions, as a test sets them, with a
// count of what was asked for.
class ScriptedPermissionSystem : public workspace::PermissionSystem {
public:
    bool screen = true;
    bool accessibility = true;
    int screenRequests = 0;
    int settingsOpened = 0;

    bool preflightScreenCapture() override { return screen; }
    bool requestScreenCapture() override
    {
        ++screenRequests;
        return screen;
    }
    bool isAccessibilityTrusted() override { return accessibility; }
    bool openScreenCaptureSettings() override
    {
        ++settingsOpened;
        return true;
    }
};

} // namespace stillwick::test
