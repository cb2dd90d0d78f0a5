// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/session/x11/X11Display.h"

#include <xcb/xcb.h>

namespace stillwick::GraphicalSession::x11 {

bool canOpenDisplay(const QByteArray& display)
{
    // xcb_connect() never returns null: a failed connection is an object in an error state, which
    // must still be disconnected.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return error == 0;
}

} // namespace stillwick::GraphicalSession::x11
