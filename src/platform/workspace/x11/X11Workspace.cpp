// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/x11/X11Workspace.h"

#include "platform/screen/x11/X11WindowList.h"
#include "platform/workspace/x11/XcbCalls.h"

#include <QCoreApplication>
#include <QFile>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace stillwick::workspace::x11 {

namespace {

// Finds the active window and asks for its activation through properties and messages on the X
// server. frontmostApplication goes from the root window's _NET_ACTIVE_WINDOW to that window's own
// properties for process, id and name; activate sends the same atom back as a request. The public
// functions fetch Qt's connection on each call and give up when it is null. An xcb reply is a
// malloc'ed block that the caller must free, so Reply hands it to std::free on every way out.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_window_t rootWindow(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    return screens.rem ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Reads at most 4096 four-byte units, 16 KiB, of the raw value. A property of another type than
// the one asked for arrives without value bytes, so callers see an empty array, as for a missing
// one.
QByteArray property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return {};
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr), &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    const int length = xcb_get_property_value_length(reply.get());
    // The array copies the bytes, which live inside the reply and go away with it on return.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

// Reads the first four bytes in native byte order, as xcb delivers 32-bit items. An empty value
// gives nullopt, which keeps a missing property apart from a stored 0.
std::optional<std::uint32_t> cardinal(const QByteArray& value)
{
    if (value.size() < int(sizeof(std::uint32_t)))
        return std::nullopt;
    std::uint32_t number = 0;
    std::memcpy(&number, value.constData(), sizeof number);
    return number;
}

// Looks through /proc/<pid>/root, the file system as that process sees it, so a sandboxed
// application shows its own .flatpak-info. A process that is gone or not readable gives an empty
// string, as does one without the file.
QString sandboxIDOfProcess(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/root/.flatpak-info").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return screen::x11::X11WindowList::sandboxApplicationID(file.read(64 * 1024));
}

} // namespace

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    xcb_connection_t* c = toolkitConnection();
    if (!c)
        return std::nullopt;
    const xcb_window_t root = rootWindow(c);
    const std::optional<std::uint32_t> active =
        cardinal(property(c, root, internAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW));
    // Two ways to have no active window: the property is missing, or it is there and holds
    // XCB_WINDOW_NONE.
    if (!active || *active == XCB_WINDOW_NONE)
        return std::nullopt;

    RunningApplication application;
    application.windowID = *active;
    const std::optional<std::uint32_t> pid =
        cardinal(property(c, *active, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL));
    // Process ids are positive signed 32-bit numbers; 0 or anything above 0x7fffffff leaves
    // processID unset, and the sandbox lookup below is then skipped.
    if (pid && *pid > 0 && *pid <= 0x7fffffff)
        application.processID = qint64(*pid);

    const QByteArray wmClass = property(c, *active, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    QString id;
    if (application.processID == QCoreApplication::applicationPid()) {
        // Our own windows carry only Qt's class; the app knows its id.
        id = QStringLiteral(STILLWICK_APP_ID);
    } else {
        const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");
        id = screen::x11::X11WindowList::applicationID(
            property(c, *active, internAtom(c, "_GTK_APPLICATION_ID"), utf8),
            property(c, *active, internAtom(c, "_KDE_NET_WM_DESKTOP_FILE"), utf8),
            application.processID ? sandboxIDOfProcess(*application.processID) : QString(), wmClass);
    }
    if (!id.isEmpty())
        application.bundleIdentifier = id;

    // WM_CLASS holds an instance and a class name, each ended by a zero byte: "editor\0Editor\0"
    // splits into "editor", "Editor" and an empty part. The class name is preferred, then the
    // instance name, then the id.
    const QList<QByteArray> classParts = wmClass.split('\0');
    if (classParts.size() >= 2 && !classParts[1].isEmpty())
        application.localizedName = QString::fromLatin1(classParts[1]);
    else if (!classParts.isEmpty() && !classParts[0].isEmpty())
        application.localizedName = QString::fromLatin1(classParts[0]);
    else if (!id.isEmpty())
        application.localizedName = id;
    return application;
}

bool X11Workspace::activate(const RunningApplication& application)
{
    xcb_connection_t* c = toolkitConnection();
    if (!c || application.windowID == XCB_WINDOW_NONE)
        return false;
    // Waiting for this reply tests that the window still exists: for a destroyed one the server
    // answers with an error and the reply is null.
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, application.windowID), nullptr), &std::free);
    if (!attributes)
        return false;

    xcb_client_message_event_t message;
    // The event goes out as raw bytes, so the fields not set below must be zero rather than stack
    // leftovers.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = application.windowID;
    message.type = internAtom(c, "_NET_ACTIVE_WINDOW");
    // Source 2, a pager: the user asked for it, so window managers skip
    // their focus-stealing prevention.
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    // The request goes to the root window, with the two substructure masks a window manager
    // listens on; the window to activate is named only inside the message.
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests, and nothing here waits for a reply that would push this one out. True
    // therefore means sent, not that the window manager complied.
    xcb_flush(c);
    return true;
}

bool isCompositing()
{
    xcb_connection_t* c = toolkitConnection();
    if (!c)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const xcb_atom_t selection = internAtom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace stillwick::workspace::x11
