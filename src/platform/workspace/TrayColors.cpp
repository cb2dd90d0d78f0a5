// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/TrayColors.h"

#include "platform/workspace/x11/XcbCalls.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace stillwick::workspace {

// Finds the window that owns the tray selection and reads the foreground colour from a property on
// it. Each step needs the one before: the atoms name the selection and the property, and the
// selection's owner holds the property. A missing connection, atom, owner or usable property ends
// the search with no colour.
std::optional<QColor> trayForegroundColor()
{
    xcb_connection_t* c = x11::toolkitConnection();
    if (!c)
        return std::nullopt;
    // The tray of the first screen: Qt's tray icon docks there too.
    const std::array<const char*, 2> names = {"_NET_SYSTEM_TRAY_S0", "_NET_SYSTEM_TRAY_COLORS"};
    std::array<xcb_intern_atom_cookie_t, 2> cookies{};
    // Both requests go out before the first reply is awaited, which saves a round trip. The 1 asks
    // for existing atoms only, so an unknown name yields none.
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(c, 1, std::uint16_t(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, 2> atoms{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    if (atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE)
        return std::nullopt;

    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms[0]), nullptr), &std::free);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Four colours of three 16-bit channels each: foreground, error,
    // warning, success. Only the first is wanted.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> colors(
        xcb_get_property_reply(c, xcb_get_property(c, 0, owner->owner, atoms[1], XCB_ATOM_CARDINAL, 0, 12), nullptr),
        &std::free);
    // The length is in bytes: three 32-bit items make 12, enough for the one colour read below.
    if (!colors || colors->format != 32 || xcb_get_property_value_length(colors.get()) < 12)
        return std::nullopt;
    const auto* channels = static_cast<const std::uint32_t*>(xcb_get_property_value(colors.get()));
    return QColor::fromRgba64(quint16(channels[0]), quint16(channels[1]), quint16(channels[2]));
}

void flushDisplay()
{
    // xcb buffers requests, so they may otherwise stay in this process.
    if (xcb_connection_t* c = x11::toolkitConnection())
        xcb_flush(c);
}

} // namespace stillwick::workspace
