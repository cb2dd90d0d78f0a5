// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/x11/X11Connection.h"

#include "platform/screen/ScreenSource.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb_renderutil.h>

#include <cstring>
#include <utility>

namespace stillwick::screen::x11 {

namespace {

// Opens an xcb connection, checks that the server offers what the grabs need, and holds the state
// they share. Setup either yields a fully filled object or throws ScreenSourceError of kind
// unavailable. Afterwards two flags carry state between calls: one records that redirection is on,
// the other that events arrived which nobody has asked about yet. Neither flag is locked, so calls
// that touch them must not overlap. The property helpers stand apart and copy values out of a
// reply.
ScreenSourceError unavailable(const QString& detail)
{
    return ScreenSourceError(ScreenSourceError::Kind::unavailable, detail);
}

} // namespace

std::unique_ptr<X11Connection> X11Connection::open()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through an error state on the object it returns, and that object
    // still has to be released.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        throw unavailable(QStringLiteral("Screen capture needs an X11 display."));
    }
    // From here on a throw closes the connection through the destructor. The private constructor
    // rules out make_unique.
    std::unique_ptr<X11Connection> self(new X11Connection);
    self->m_connection = connection;

    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Display ":0.1" gives screenNumber 1, so one step is taken. Running out of screens leaves rem
    // at 0, which is caught below.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        throw unavailable(QStringLiteral("The X display has no screen."));
    // Points into the setup data that the connection owns, so it is valid until the disconnect and
    // must not be freed.
    self->m_screen = screens.data;

    // Grabs are read as 32-bit pixels in the machine's byte order.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || self->m_screen->root_depth != 24)
        throw unavailable(QStringLiteral("The X display's pixel layout is not supported."));

    // Cookies are matched to these entries by index, so the table must not be reordered or
    // filtered between sending and reading.
    const struct {
        xcb_atom_t* target;
        const char* name;
    } names[] = {
        {&self->m_atoms.utf8String, "UTF8_STRING"},
        {&self->m_atoms.netClientList, "_NET_CLIENT_LIST"},
        {&self->m_atoms.netClientListStacking, "_NET_CLIENT_LIST_STACKING"},
        {&self->m_atoms.netWmName, "_NET_WM_NAME"},
        {&self->m_atoms.netWmPid, "_NET_WM_PID"},
        {&self->m_atoms.netWmState, "_NET_WM_STATE"},
        {&self->m_atoms.netWmStateHidden, "_NET_WM_STATE_HIDDEN"},
        {&self->m_atoms.netWmStateBelow, "_NET_WM_STATE_BELOW"},
        {&self->m_atoms.netFrameExtents, "_NET_FRAME_EXTENTS"},
        {&self->m_atoms.gtkFrameExtents, "_GTK_FRAME_EXTENTS"},
        {&self->m_atoms.gtkApplicationId, "_GTK_APPLICATION_ID"},
        {&self->m_atoms.kdeDesktopFile, "_KDE_NET_WM_DESKTOP_FILE"},
        {&self->m_atoms.rootPixmap, "_XROOTPMAP_ID"},
        {&self->m_atoms.netWmWindowType, "_NET_WM_WINDOW_TYPE"},
        {&self->m_atoms.typeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
        {&self->m_atoms.typeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
        {&self->m_atoms.typeToolbar, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
        {&self->m_atoms.typeMenu, "_NET_WM_WINDOW_TYPE_MENU"},
        {&self->m_atoms.typeUtility, "_NET_WM_WINDOW_TYPE_UTILITY"},
        {&self->m_atoms.typeSplash, "_NET_WM_WINDOW_TYPE_SPLASH"},
        {&self->m_atoms.typeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {&self->m_atoms.typeDropdownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"},
        {&self->m_atoms.typePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
        {&self->m_atoms.typeTooltip, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
        {&self->m_atoms.typeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
        {&self->m_atoms.typeCombo, "_NET_WM_WINDOW_TYPE_COMBO"},
        {&self->m_atoms.typeDnd, "_NET_WM_WINDOW_TYPE_DND"},
        {&self->m_atoms.typeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
    };
    // All atom and version requests go out before the first reply is read, so 28 atoms cost about
    // one round trip instead of 28.
    std::vector<xcb_intern_atom_cookie_t> atomCookies;
    // The 0 (only_if_exists) makes the server create a missing atom, so names no program has used
    // yet still get a valid id.
    for (const auto& entry : names)
        atomCookies.push_back(xcb_intern_atom(connection, 0, std::strlen(entry.name), entry.name));

    xcb_randr_query_version_cookie_t randrCookie = xcb_randr_query_version(connection, 1, 5);
    xcb_composite_query_version_cookie_t compositeCookie = xcb_composite_query_version(connection, 0, 4);
    xcb_render_query_version_cookie_t renderCookie = xcb_render_query_version(connection, 0, 11);
    // The returned data belongs to xcb's cache and is not freed. xcb shuts a connection down when
    // it is asked to send a request of an absent extension, so optional SHM is queried only when
    // present.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    std::optional<xcb_shm_query_version_cookie_t> shmCookie;
    if (shm && shm->present)
        shmCookie = xcb_shm_query_version(connection);

    for (size_t i = 0; i < atomCookies.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, atomCookies[i], nullptr));
        if (!reply)
            throw unavailable(QStringLiteral("The X display did not answer."));
        *names[i].target = reply->atom;
    }

    Reply<xcb_randr_query_version_reply_t> randr(xcb_randr_query_version_reply(connection, randrCookie, nullptr));
    // 1.4 is turned down; 1.5 and any 2.x pass.
    if (!randr || randr->major_version < 1 || (randr->major_version == 1 && randr->minor_version < 5))
        throw unavailable(QStringLiteral("The X display lacks RandR 1.5 monitors."));
    Reply<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(connection, compositeCookie, nullptr));
    // 0.4 is asked for but 0.2 is enough, as that version brought the naming of window pixmaps
    // that the grabs rely on.
    if (!composite || (composite->major_version == 0 && composite->minor_version < 2))
        throw unavailable(QStringLiteral("The X display lacks the Composite extension."));
    Reply<xcb_render_query_version_reply_t> render(xcb_render_query_version_reply(connection, renderCookie, nullptr));
    // Any version will do; only a missing reply counts as a lack.
    if (!render)
        throw unavailable(QStringLiteral("The X display lacks the RENDER extension."));
    // Missing SHM is no failure: m_hasShm stays false and the grabber falls back to plain image
    // reads.
    if (shmCookie) {
        Reply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(connection, *shmCookie, nullptr));
        self->m_hasShm = version != nullptr;
    }

    return self;
}

void X11Connection::keepWindowContents()
{
    if (m_keepsWindowContents)
        return;
    // Automatic redirection: the server still paints the screen itself, but
    // keeps each top-level window's content whole in a pixmap of its own.
    // Turning it on makes the server copy every window, the largest ones
    // whole (hundreds of milliseconds at 8K), and from then on draws each
    // window twice: so it is not done when the connection opens, but on the
    // grabs' thread once the app is up (X11ScreenSource::prepare), or by the
    // first grab that composes windows if that comes sooner. It stays on: a
    // window's covered parts only reach its pixmap once its program has
    // drawn them again, so pixmaps made for one grab and dropped after it
    // would hold holes in the next.
    xcb_generic_error_t* error = xcb_request_check(
        m_connection,
        xcb_composite_redirect_subwindows_checked(m_connection, root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    // The checked request waits for the server's verdict, so a refusal surfaces here and not later
    // as a stray event.
    if (error) {
        std::free(error);
        throw unavailable(QStringLiteral("The X display refused to keep window contents."));
    }
    // Set only after success, so a refused call is tried again the next time.
    m_keepsWindowContents = true;
}

X11Connection::~X11Connection()
{
    if (m_connection) {
        // Must precede xcb_disconnect, because the cached formats are looked up by the connection
        // pointer.
        xcb_render_util_disconnect(m_connection); // the picture formats it kept for us
        xcb_disconnect(m_connection);
    }
}

// Polling never waits: the loop ends once no event is at hand.
void X11Connection::discardEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // Type 0 marks an error. Anything else counts as a window change whatever its type, so
        // selecting further events on this connection would raise the flag too.
        if (event->response_type != 0)
            m_windowsChanged = true;
        std::free(event);
    }
}

// Drains the queue first so that waiting events count, then reads and clears the flag. Changes
// seen by an earlier discardEvents are still reported, once.
bool X11Connection::takeWindowChanges()
{
    discardEvents();
    return std::exchange(m_windowsChanged, false);
}

std::vector<std::uint32_t> X11Connection::cardinals(const xcb_get_property_reply_t* reply)
{
    // A property that is not set comes back with format 0, so it gives an empty list, as a wrong
    // type does.
    if (!reply || reply->format != 32)
        return {};
    // The length is in bytes: 12 bytes make 3 values. Items of format 32 are four bytes wide in
    // xcb, also on 64-bit machines.
    const int count = xcb_get_property_value_length(reply) / 4;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return std::vector<std::uint32_t>(values, values + count);
}

QByteArray X11Connection::bytes(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return {};
    // The value has no terminating zero, so its length is passed along. The bytes are copied and
    // outlive the reply.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

} // namespace stillwick::screen::x11
