// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the screen offers for capture at one moment: its displays, its windows
// and the applications that own them. Geometry is in Qt's global coordinates
// (points, origin at the top left, y downwards) unless a name says "native",
// which means pixels of the window system's root.
namespace stillwick::screen {

// Stacking layers, numbered the way the capture code compares them: 0 holds
// the windows a person works with; the desktop sits far below, panels and
// menus above.
namespace WindowLayer {
inline constexpr int desktop = -2147483623; // kept-below windows: desktop widgets
inline constexpr int desktopIcons = -2147483603; // windows of type DESKTOP: the desktop's icons
inline constexpr int normal = 0; // normal, dialog and utility windows
inline constexpr int floating = 3; // toolbars, torn-off menus, splash screens
inline constexpr int dock = 20; // docks and panels
inline constexpr int notification = 25; // notification banners
inline constexpr int popUpMenu = 101; // menus, tooltips, other override-redirect windows
} // namespace WindowLayer

// A running application as the window system shows it.
struct RunningApplication {
    std::optional<std::int32_t> processID;
    // The freedesktop application id; empty when none is known.
    QString bundleIdentifier;
    QString applicationName;

    // Same process, or (for windows that carry no process id) same id.
    friend bool operator==(const RunningApplication& a, const RunningApplication& b)
    {
        return a.processID == b.processID && a.bundleIdentifier == b.bundleIdentifier;
    }
};

struct ShareableWindow {
    std::uint32_t windowID = 0;
    // The window with its decorations, without a drawn shadow.
    QRectF frame;
    std::optional<QString> title;
    bool isOnScreen = false;
    int windowLayer = WindowLayer::normal;
    std::optional<RunningApplication> owningApplication;
    // Pixels per point of the display that holds most of the window.
    double pointPixelScale = 1.0;
};

struct ShareableDisplay {
    // The RandR monitor's name atom.
    std::uint32_t displayID = 0;
    QString name;
    QRectF frame;
    // The display's pixels on the root window.
    QRect nativeFrame;
    // Pixels per point, as Qt maps this display.
    double pointPixelScale = 1.0;
};

struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    // Front to back.
    std::vector<ShareableWindow> windows;
    // In the order their first window appears.
    std::vector<RunningApplication> applications;
};

} // namespace stillwick::screen
