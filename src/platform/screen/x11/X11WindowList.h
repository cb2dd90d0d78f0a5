// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/x11/X11Connection.h"

#include <xcb/randr.h>

#include <QHash>
#include <QMargins>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace stillwick::screen::x11 {

// One RandR 1.5 monitor.
struct X11Monitor {
    xcb_atom_t name = XCB_NONE;
    QString nameText;
    QRect rect;
    bool primary = false;
};

// One window as the screen shows it: the client a person sees, inside the
// top-level window (the window manager's frame, or the client itself) that
// Composite keeps a pixmap of.
struct X11Window {
    xcb_window_t client = XCB_NONE;
    xcb_window_t topLevel = XCB_NONE;
    // The top-level's outer rectangle (border included) on the root.
    QRect topLevelRect;
    std::uint8_t depth = 24;
    xcb_visualid_t visual = 0;
    bool overrideRedirect = false;
    // Mapped, shown and not minimised.
    bool viewable = false;

    QRect clientRect;
    // The window manager's decorations around the client.
    QMargins frameExtents;
    // The shadow a client draws inside its own rectangle.
    QMargins shadowExtents;
    // Decorations included, drawn shadow left out.
    QRect frameRect() const { return clientRect.marginsAdded(frameExtents).marginsRemoved(shadowExtents); }
    // Decorations and drawn shadow included.
    QRect outerRect() const { return clientRect.marginsAdded(frameExtents); }

    int layer = 0;
    std::optional<QString> title;
    std::optional<std::int32_t> processID;
    QString applicationID;
    QString applicationName;
    bool hasApplication() const { return processID.has_value() || !applicationID.isEmpty(); }
};

struct X11Snapshot {
    std::vector<X11Monitor> monitors;
    // Bottom to top: every top-level window that shows, and the managed
    // clients that are hidden or minimised.
    std::vector<X11Window> windows;
    // The wallpaper, when a program left one on the root.
    xcb_pixmap_t rootPixmap = XCB_NONE;

    const X11Window* find(xcb_window_t client) const;
};

// Reads the monitors and windows in a handful of round trips: every request
// of a step is sent before the first reply is read.
class X11WindowList {
public:
    explicit X11WindowList(X11Connection& connection) : m_connection(connection) {}

    std::vector<X11Monitor> monitors();
    X11Snapshot snapshot();

    // The freedesktop application id a window's properties give, in the
    // order of preference: the GTK application id, the KDE desktop file, the
    // sandbox's application id, else the window class lower-cased.
    static QString applicationID(const QByteArray& gtkApplicationID, const QByteArray& kdeDesktopFile,
                                 const QString& sandboxID, const QByteArray& wmClass);
    // The application id from a sandbox's description ("[Application]"
    // section, "name" key), or empty.
    static QString sandboxApplicationID(const QByteArray& flatpakInfo);

private:
    std::vector<X11Monitor> monitorsFrom(const xcb_randr_get_monitors_reply_t* reply);

    X11Connection& m_connection;
    QHash<xcb_atom_t, QString> m_atomNames;
};

} // namespace stillwick::screen::x11
