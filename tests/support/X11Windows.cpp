// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/X11Windows.h"

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>

namespace stillwick::test {

// Answers questions about other programs' windows over an XCB connection of its own, asking the
// server afresh on each call and keeping nothing but the connection and the root window found
// here. The root stays 0 when connecting fails or the wanted screen does not exist, and
// isConnected() then turns the queries into empty or false answers. withClass() walks the tree for
// window ids, and viewableCovering() passes those to isViewable() and rootGeometry(). A window may
// vanish between two requests, so a missing reply is an ordinary outcome, not an error.
X11Windows::X11Windows()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem)
        m_root = screens.data->root;
}

X11Windows::~X11Windows()
{
    // xcb_connect() returns an object even when connecting failed, and that one has to be released
    // too.
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Windows::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection) && m_root;
}

std::vector<std::uint32_t> X11Windows::withClass(const QByteArray& name) const
{
    std::vector<std::uint32_t> found;
    if (isConnected())
        collect(m_root, name, found);
    return found;
}

void X11Windows::collect(std::uint32_t window, const QByteArray& name, std::vector<std::uint32_t>& found) const
{
    xcb_icccm_get_wm_class_reply_t wmClass;
    if (xcb_icccm_get_wm_class_reply(m_connection, xcb_icccm_get_wm_class(m_connection, window), &wmClass, nullptr)) {
        if (name == wmClass.instance_name || name == wmClass.class_name)
            found.push_back(window);
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
    if (!tree)
        return;
    // The child ids lie inside the reply's own memory, so it is freed only after the recursion has
    // gone through them.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i)
        collect(children[i], name, found);
    std::free(tree);
}

// A window that disappears midway ends the walk, and the parents gathered so far are returned. A
// direct child of the root gives an empty chain.
std::vector<std::uint32_t> X11Windows::ancestors(std::uint32_t window) const
{
    std::vector<std::uint32_t> chain;
    while (isConnected()) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!tree)
            break;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == XCB_WINDOW_NONE || parent == m_root)
            break;
        chain.push_back(parent);
        window = parent;
    }
    return chain;
}

std::optional<QRect> X11Windows::rootGeometry(std::uint32_t window) const
{
    if (!isConnected())
        return std::nullopt;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    if (!geometry)
        return std::nullopt;
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    // The x and y of the geometry are relative to the parent, which may be a window manager's
    // frame, so the position comes from translating the window's own 0,0 to the root.
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
    if (!origin)
        return std::nullopt;
    const QRect rect(QPoint(origin->dst_x, origin->dst_y), size);
    std::free(origin);
    return rect;
}

bool X11Windows::isViewable(std::uint32_t window) const
{
    if (!isConnected())
        return false;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    if (!attributes)
        return false;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

int X11Windows::viewableCovering(const QByteArray& name, const QRect& rect) const
{
    int count = 0;
    for (std::uint32_t window : withClass(name)) {
        // An empty geometry never equals rect, so a window that closes after the first check is
        // not counted.
        if (isViewable(window) && rootGeometry(window) == rect)
            ++count;
    }
    return count;
}

} // namespace stillwick::test
