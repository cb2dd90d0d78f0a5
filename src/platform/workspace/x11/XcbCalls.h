// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

#include <xcb/xcb.h>

namespace stillwick::workspace::x11 {

// The toolkit's own connection to the X server; null when the app does not
// run on X11.
xcb_connection_t* toolkitConnection();

// The atom of `name`, asked of the server; XCB_ATOM_NONE when it does not
// answer.
xcb_atom_t internAtom(xcb_connection_t* c, QByteArrayView name);

} // namespace stillwick::workspace::x11
