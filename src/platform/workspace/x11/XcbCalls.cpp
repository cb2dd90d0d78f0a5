// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/x11/XcbCalls.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <memory>

namespace stillwick::workspace::x11 {

// Wraps the X server access the X11 code shares, reporting failure as a null connection or
// XCB_ATOM_NONE.
xcb_connection_t* toolkitConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, QByteArrayView name)
{
    // The 0 lets the server create a missing atom, so an unknown name still yields a valid one.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace stillwick::workspace::x11
