// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace stillwick::workspace {

// What the desktop answers about the two permissions the app needs: showing
// the screen's contents to us, and letting us read and drive other
// applications' windows. An X11 session grants both to every client; a
// compositor that guards them (Wayland) answers for itself.
class PermissionSystem {
public:
    virtual ~PermissionSystem() = default;

    // Whether screen contents may be captured now, without asking anyone.
    virtual bool preflightScreenCapture() = 0;
    // Asks for screen capture; the desktop may show its own prompt the first
    // time. The answer it gives right away.
    virtual bool requestScreenCapture() = 0;
    // Whether other applications' windows may be read and driven.
    virtual bool isAccessibilityTrusted() = 0;
    // Opens the desktop's settings page for screen capture; false when the
    // desktop has none.
    virtual bool openScreenCaptureSettings() = 0;
};

// The session's own answer: on X11 everything is granted and there is no
// settings page to open.
std::unique_ptr<PermissionSystem> sessionPermissionSystem();

} // namespace stillwick::workspace
