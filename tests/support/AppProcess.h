// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/X11Windows.h"

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace stillwick::test {

// The built app (build/stillwick-app) started as a user would start it,
// in the session's desktop, and its windows as another X client sees them.
class AppProcess {
public:
    AppProcess();
    ~AppProcess(); // ends the app with SIGTERM if it still runs

    // Starts the app; false when the program could not be started.
    bool start(const QStringList& arguments = {});
    // SIGTERM, then waits; the exit code, or nothing on a crash or a hang.
    std::optional<int> terminate();
    QProcess& process() { return m_process; }

    // The app's windows embedded in the tray host and shown.
    std::vector<std::uint32_t> trayIcons() const;
    // The app's other windows that are shown (top-level windows and menus).
    std::vector<std::uint32_t> shownWindows() const;
    // Of those, the ones the window manager manages (not menus).
    std::vector<std::uint32_t> managedWindows() const;
    // Of those, the ones the window manager does not manage (menus, popups).
    std::vector<std::uint32_t> popupWindows() const;

    // The window's name (_NET_WM_NAME, else WM_NAME).
    QString name(std::uint32_t window) const;
    std::optional<QRect> geometry(std::uint32_t window) const { return m_x11.rootGeometry(window); }

    // Waits until the tray icon is embedded; its window.
    std::optional<std::uint32_t> waitForTrayIcon(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The middle of the row of the app's open menu whose text begins with
    // `text`, read off the screen as a user reads it; nothing while no menu
    // shows such a row.
    std::optional<QPoint> menuRow(const QString& text) const;
    // Clicks the tray icon, waits for its menu and clicks the row that
    // begins with `text`; false (with the menu saved as an artifact) when a
    // step failed.
    bool chooseFromTrayMenu(const QString& text);

    const X11Windows& x11() const { return m_x11; }

private:
    bool isOverrideRedirect(std::uint32_t window) const;

    QProcess m_process;
    X11Windows m_x11;
    xcb_connection_t* m_connection = nullptr;
};

// The screen's pixels in `rect` now.
QImage grabScreen(const QRect& rect);

} // namespace stillwick::test
