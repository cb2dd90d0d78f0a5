// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace stillwick::screen::x11 {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
// An xcb reply, freed with free().
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The atoms the screen code reads.
struct Atoms {
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t netClientList = XCB_NONE;
    xcb_atom_t netClientListStacking = XCB_NONE;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t netWmPid = XCB_NONE;
    xcb_atom_t netWmState = XCB_NONE;
    xcb_atom_t netWmStateHidden = XCB_NONE;
    xcb_atom_t netWmStateBelow = XCB_NONE;
    xcb_atom_t netFrameExtents = XCB_NONE;
    xcb_atom_t gtkFrameExtents = XCB_NONE;
    xcb_atom_t gtkApplicationId = XCB_NONE;
    xcb_atom_t kdeDesktopFile = XCB_NONE;
    xcb_atom_t rootPixmap = XCB_NONE;
    xcb_atom_t netWmWindowType = XCB_NONE;
    xcb_atom_t typeDesktop = XCB_NONE;
    xcb_atom_t typeDock = XCB_NONE;
    xcb_atom_t typeToolbar = XCB_NONE;
    xcb_atom_t typeMenu = XCB_NONE;
    xcb_atom_t typeUtility = XCB_NONE;
    xcb_atom_t typeSplash = XCB_NONE;
    xcb_atom_t typeDialog = XCB_NONE;
    xcb_atom_t typeDropdownMenu = XCB_NONE;
    xcb_atom_t typePopupMenu = XCB_NONE;
    xcb_atom_t typeTooltip = XCB_NONE;
    xcb_atom_t typeNotification = XCB_NONE;
    xcb_atom_t typeCombo = XCB_NONE;
    xcb_atom_t typeDnd = XCB_NONE;
    xcb_atom_t typeNormal = XCB_NONE;
};

// Our own connection to the X server, with the extensions the grabs need
// checked once. Composite redirection of the root's children is switched on
// once the app is up, or by the first grab that needs it if that comes
// sooner, for the rest of the connection's life:
// from then on every top-level window keeps its whole content in a pixmap,
// covered parts included.
class X11Connection {
public:
    // Throws ScreenSourceError(unavailable) when there is no X display or it
    // lacks RandR 1.5, Composite 0.2 or RENDER.
    static std::unique_ptr<X11Connection> open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    const Atoms& atoms() const { return m_atoms; }
    bool hasShm() const { return m_hasShm; }

    // Switches on the Composite redirection of the root's children, once;
    // a grab reading a window's own pixmap asks for it first. Throws
    // ScreenSourceError(unavailable) when the server refuses.
    void keepWindowContents();

    // Errors of requests sent without a check arrive as events; dropped
    // after each operation. A connection that selected window events (a
    // stream watching the windows come and go) learns through
    // takeWindowChanges whether any came in meanwhile.
    void discardEvents();
    bool takeWindowChanges();

    // Property helpers (the reply of a get_property request).
    static std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* reply);
    static QByteArray bytes(const xcb_get_property_reply_t* reply);

private:
    X11Connection() = default;

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    Atoms m_atoms;
    bool m_hasShm = false;
    bool m_windowsChanged = false;
    bool m_keepsWindowContents = false;
};

} // namespace stillwick::screen::x11
