// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/WindowStates.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace stillwick::workspace {

namespace {

// The input shape's kind in the SHAPE extension (ShapeInput).
constexpr std::uint8_t kInputShape = 2;
// _NET_WM_DESKTOP's value for "every desktop".
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
// _NET_WM_STATE's action "add", and the source "normal application".
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screens.rem ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// A request to the window manager about one of our windows (EWMH).
void sendToWindowManager(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                         std::uint32_t d1 = 0, std::uint32_t d2 = 0, std::uint32_t d3 = 0)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

bool showOnAllDesktops(QWindow* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    // The property is read when the window manager takes the window on; the
    // messages act on a window it already manages.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    sendToWindowManager(c, id, desktop, kAllDesktops, kSourceApplication);
    sendToWindowManager(c, id, state, kStateAdd, sticky, 0, kSourceApplication);
    xcb_flush(c);
    return true;
}

bool setClickThrough(QWindow* window, bool clickThrough)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr), &std::free);
    // Shapes set through XFixes need version 2.
    if (!version || version->major_version < 2)
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_xfixes_region_t region = XCB_NONE;
    if (clickThrough) {
        // An empty region: no point of the window takes the pointer.
        region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
    }
    // No region at all puts back the window's own shape.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_xfixes_set_window_shape_region_checked(c, id, kInputShape, 0, 0, region));
    if (region != XCB_NONE)
        xcb_xfixes_destroy_region(c, region);
    xcb_flush(c);
    const bool done = error == nullptr;
    std::free(error);
    return done;
}

bool giveUpKeyboard(QWindow* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->handle())
        return false;
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    if (!focus || focus->focus != xcb_window_t(window->winId()))
        return false;
    // The keyboard to the pointer's window: window managers take that as the
    // focus let go and focus the window before, as when a window closes.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

} // namespace stillwick::workspace
