// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/x11/X11WindowList.h"

#include "platform/screen/ShareableContent.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <xcb/randr.h>

#include <algorithm>
#include <unordered_map>

namespace stillwick::screen::x11 {

namespace {

// Property values longer than this are cut (names, class, lists).
constexpr std::uint32_t propertyLongs = 2048;

enum Property {
    netWmName,
    wmName,
    wmClass,
    netWmPid,
    gtkApplicationId,
    kdeDesktopFile,
    windowType,
    windowState,
    frameExtents,
    shadowExtents,
    propertyCount,
};

QMargins margins(const std::vector<std::uint32_t>& values)
{
    // left, right, top, bottom
    if (values.size() < 4)
        return {};
    auto clamp = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, 4096)); };
    return QMargins(clamp(values[0]), clamp(values[2]), clamp(values[1]), clamp(values[3]));
}

int layerFor(const Atoms& atoms, const std::vector<std::uint32_t>& types, bool keptBelow, bool overrideRedirect)
{
    std::optional<int> layer;
    for (std::uint32_t type : types) {
        if (type == atoms.typeDesktop)
            layer = WindowLayer::desktopIcons;
        else if (type == atoms.typeDock)
            layer = WindowLayer::dock;
        else if (type == atoms.typeToolbar || type == atoms.typeMenu || type == atoms.typeSplash)
            layer = WindowLayer::floating;
        else if (type == atoms.typeDropdownMenu || type == atoms.typePopupMenu || type == atoms.typeTooltip
                 || type == atoms.typeCombo || type == atoms.typeDnd)
            layer = WindowLayer::popUpMenu;
        else if (type == atoms.typeNotification)
            layer = WindowLayer::notification;
        else if (type == atoms.typeNormal || type == atoms.typeDialog || type == atoms.typeUtility)
            layer = WindowLayer::normal;
        if (layer) // the first type this code knows wins, as the hint's order asks
            break;
    }
    if (!layer)
        layer = overrideRedirect ? WindowLayer::popUpMenu : WindowLayer::normal;
    if (keptBelow && *layer == WindowLayer::normal)
        layer = WindowLayer::desktop;
    return *layer;
}

QString text(const xcb_get_property_reply_t* reply)
{
    const QByteArray value = X11Connection::bytes(reply);
    // STRING is Latin-1; UTF8_STRING and anything else is read as UTF-8.
    if (reply && reply->type == XCB_ATOM_STRING)
        return QString::fromLatin1(value);
    return QString::fromUtf8(value);
}

QString sandboxIDOfProcess(std::int32_t pid)
{
    QFile file(QStringLiteral("/proc/%1/root/.flatpak-info").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return X11WindowList::sandboxApplicationID(file.read(64 * 1024));
}

} // namespace

const X11Window* X11Snapshot::find(xcb_window_t client) const
{
    for (const X11Window& window : windows) {
        if (window.client == client)
            return &window;
    }
    return nullptr;
}

QString X11WindowList::applicationID(const QByteArray& gtkApplicationID, const QByteArray& kdeDesktopFile,
                                     const QString& sandboxID, const QByteArray& wmClass)
{
    if (!gtkApplicationID.isEmpty())
        return QString::fromUtf8(gtkApplicationID);
    if (!kdeDesktopFile.isEmpty()) {
        QString id = QString::fromUtf8(kdeDesktopFile);
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        return id;
    }
    if (!sandboxID.isEmpty())
        return sandboxID;
    // WM_CLASS is "instance\0class\0".
    const QList<QByteArray> parts = wmClass.split('\0');
    if (parts.size() >= 2 && !parts[1].isEmpty())
        return QString::fromLatin1(parts[1]).toLower();
    if (!parts.isEmpty() && !parts[0].isEmpty())
        return QString::fromLatin1(parts[0]).toLower();
    return {};
}

QString X11WindowList::sandboxApplicationID(const QByteArray& flatpakInfo)
{
    bool inApplication = false;
    for (QByteArray line : flatpakInfo.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inApplication = line == "[Application]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inApplication && equals > 0 && line.left(equals).trimmed() == "name")
            return QString::fromUtf8(line.mid(equals + 1).trimmed());
    }
    return {};
}

std::vector<X11Monitor> X11WindowList::monitors()
{
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, m_connection.root(), 1), nullptr));
    std::vector<X11Monitor> result;
    if (!reply)
        return result;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        X11Monitor monitor;
        monitor.name = it.data->name;
        monitor.rect = QRect(it.data->x, it.data->y, it.data->width, it.data->height);
        monitor.primary = it.data->primary;
        result.push_back(monitor);
        names.push_back(xcb_get_atom_name(c, it.data->name));
    }
    for (size_t i = 0; i < result.size(); ++i) {
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, names[i], nullptr));
        if (name)
            result[i].nameText = QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                   xcb_get_atom_name_name_length(name.get()));
    }
    return result;
}

X11Snapshot X11WindowList::snapshot()
{
    xcb_connection_t* c = m_connection.get();
    const xcb_window_t root = m_connection.root();
    const Atoms& atoms = m_connection.atoms();
    X11Snapshot snapshot;

    // Step 1: the root's children in stacking order and the managed clients.
    auto treeCookie = xcb_query_tree(c, root);
    auto stackingCookie = xcb_get_property(c, 0, root, atoms.netClientListStacking, XCB_ATOM_WINDOW, 0, 65536);
    auto listCookie = xcb_get_property(c, 0, root, atoms.netClientList, XCB_ATOM_WINDOW, 0, 65536);
    auto pixmapCookie = xcb_get_property(c, 0, root, atoms.rootPixmap, XCB_ATOM_PIXMAP, 0, 1);
    snapshot.monitors = monitors();

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(c, stackingCookie, nullptr));
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(c, listCookie, nullptr));
    Reply<xcb_get_property_reply_t> pixmap(xcb_get_property_reply(c, pixmapCookie, nullptr));
    if (const auto values = X11Connection::cardinals(pixmap.get()); !values.empty())
        snapshot.rootPixmap = values.front();
    if (!tree)
        return snapshot;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> topLevels(children, children + xcb_query_tree_children_length(tree.get()));
    std::vector<std::uint32_t> clients = X11Connection::cardinals(stacking.get());
    if (clients.empty())
        clients = X11Connection::cardinals(list.get());

    // Step 2: every top-level's attributes and geometry, and each client's
    // parent.
    struct TopLevel {
        Reply<xcb_get_window_attributes_reply_t> attributes;
        Reply<xcb_get_geometry_reply_t> geometry;
    };
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (xcb_window_t window : topLevels) {
        attributeCookies.push_back(xcb_get_window_attributes(c, window));
        geometryCookies.push_back(xcb_get_geometry(c, window));
    }
    // Walk up from each client until the root's child: reparenting window
    // managers put clients one or two levels deep.
    std::unordered_map<xcb_window_t, xcb_window_t> topLevelOfClient;
    {
        std::vector<std::pair<xcb_window_t, xcb_window_t>> pending; // client, current
        for (std::uint32_t client : clients)
            pending.emplace_back(client, client);
        for (int depth = 0; depth < 8 && !pending.empty(); ++depth) {
            std::vector<xcb_query_tree_cookie_t> cookies;
            for (const auto& [client, current] : pending)
                cookies.push_back(xcb_query_tree(c, current));
            std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
            for (size_t i = 0; i < pending.size(); ++i) {
                Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, cookies[i], nullptr));
                if (!reply)
                    continue; // destroyed meanwhile
                if (reply->parent == root)
                    topLevelOfClient[pending[i].first] = pending[i].second;
                else
                    next.emplace_back(pending[i].first, reply->parent);
            }
            pending = std::move(next);
        }
    }
    std::unordered_map<xcb_window_t, xcb_window_t> clientOfTopLevel;
    for (const auto& [client, topLevel] : topLevelOfClient)
        clientOfTopLevel.emplace(topLevel, client);

    std::vector<TopLevel> tops(topLevels.size());
    for (size_t i = 0; i < topLevels.size(); ++i) {
        tops[i].attributes.reset(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        tops[i].geometry.reset(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
    }

    // The windows, bottom to top.
    for (size_t i = 0; i < topLevels.size(); ++i) {
        const TopLevel& top = tops[i];
        if (!top.attributes || !top.geometry || top.attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const bool topViewable = top.attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        X11Window window;
        window.topLevel = topLevels[i];
        window.overrideRedirect = top.attributes->override_redirect;
        if (auto found = clientOfTopLevel.find(topLevels[i]); found != clientOfTopLevel.end())
            window.client = found->second;
        else if (topViewable)
            window.client = topLevels[i]; // override-redirect, or shown without a window manager's care
        else
            continue;
        const int border = top.geometry->border_width;
        window.topLevelRect = QRect(top.geometry->x, top.geometry->y, top.geometry->width + 2 * border,
                                    top.geometry->height + 2 * border);
        window.depth = top.geometry->depth;
        window.visual = top.attributes->visual;
        window.viewable = topViewable;
        window.clientRect = QRect(top.geometry->x + border, top.geometry->y + border, top.geometry->width,
                                  top.geometry->height);
        snapshot.windows.push_back(window);
    }

    // Step 3: each client's place, visibility and properties.
    struct ClientCookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
        xcb_get_property_cookie_t properties[propertyCount];
    };
    const xcb_atom_t propertyAtoms[propertyCount] = {
        atoms.netWmName,       XCB_ATOM_WM_NAME,      XCB_ATOM_WM_CLASS, atoms.netWmPid,
        atoms.gtkApplicationId, atoms.kdeDesktopFile,  atoms.netWmWindowType, atoms.netWmState,
        atoms.netFrameExtents, atoms.gtkFrameExtents,
    };
    std::vector<ClientCookies> cookies(snapshot.windows.size());
    for (size_t i = 0; i < snapshot.windows.size(); ++i) {
        const X11Window& window = snapshot.windows[i];
        if (window.client != window.topLevel) {
            cookies[i].attributes = xcb_get_window_attributes(c, window.client);
            cookies[i].geometry = xcb_get_geometry(c, window.client);
            cookies[i].position = xcb_translate_coordinates(c, window.client, root, 0, 0);
        }
        for (int p = 0; p < propertyCount; ++p)
            cookies[i].properties[p] = xcb_get_property(c, 0, window.client, propertyAtoms[p],
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, propertyLongs);
    }
    QHash<std::int32_t, QString> sandboxIDs;
    std::vector<bool> gone(snapshot.windows.size(), false);
    for (size_t i = 0; i < snapshot.windows.size(); ++i) {
        X11Window& window = snapshot.windows[i];
        if (window.client != window.topLevel) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, cookies[i].attributes, nullptr));
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookies[i].geometry, nullptr));
            Reply<xcb_translate_coordinates_reply_t> position(
                xcb_translate_coordinates_reply(c, cookies[i].position, nullptr));
            if (!attributes || !geometry || !position) {
                gone[i] = true;
            } else {
                window.viewable = window.viewable && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                window.clientRect = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
            }
        }
        Reply<xcb_get_property_reply_t> values[propertyCount];
        for (int p = 0; p < propertyCount; ++p)
            values[p].reset(xcb_get_property_reply(c, cookies[i].properties[p], nullptr));
        if (gone[i])
            continue;

        if (values[netWmName] && values[netWmName]->type != XCB_NONE)
            window.title = QString::fromUtf8(X11Connection::bytes(values[netWmName].get()));
        else if (values[wmName] && values[wmName]->type != XCB_NONE)
            window.title = text(values[wmName].get());

        const std::vector<std::uint32_t> pid = X11Connection::cardinals(values[netWmPid].get());
        if (!pid.empty() && pid.front() > 0 && pid.front() <= 0x7fffffff)
            window.processID = static_cast<std::int32_t>(pid.front());

        QString sandboxID;
        if (window.processID) {
            auto cached = sandboxIDs.constFind(*window.processID);
            if (cached == sandboxIDs.constEnd())
                cached = sandboxIDs.insert(*window.processID, sandboxIDOfProcess(*window.processID));
            sandboxID = *cached;
        }
        const QByteArray wmClassValue = X11Connection::bytes(values[wmClass].get());
        window.applicationID = applicationID(X11Connection::bytes(values[gtkApplicationId].get()),
                                             X11Connection::bytes(values[kdeDesktopFile].get()), sandboxID,
                                             wmClassValue);
        const QList<QByteArray> classParts = wmClassValue.split('\0');
        if (classParts.size() >= 2 && !classParts[1].isEmpty())
            window.applicationName = QString::fromLatin1(classParts[1]);
        else if (!classParts.isEmpty() && !classParts[0].isEmpty())
            window.applicationName = QString::fromLatin1(classParts[0]);
        else
            window.applicationName = window.applicationID;

        const std::vector<std::uint32_t> states = X11Connection::cardinals(values[windowState].get());
        const bool hidden = std::find(states.begin(), states.end(), atoms.netWmStateHidden) != states.end();
        const bool below = std::find(states.begin(), states.end(), atoms.netWmStateBelow) != states.end();
        window.viewable = window.viewable && !hidden;
        window.layer = layerFor(atoms, X11Connection::cardinals(values[windowType].get()), below,
                                window.overrideRedirect);
        window.frameExtents = margins(X11Connection::cardinals(values[frameExtents].get()));
        window.shadowExtents = margins(X11Connection::cardinals(values[shadowExtents].get()));
        if (window.shadowExtents.left() + window.shadowExtents.right() >= window.clientRect.width()
            || window.shadowExtents.top() + window.shadowExtents.bottom() >= window.clientRect.height())
            window.shadowExtents = {};
    }
    // Drop windows destroyed while being read.
    std::vector<X11Window> kept;
    kept.reserve(snapshot.windows.size());
    for (size_t i = 0; i < snapshot.windows.size(); ++i) {
        if (!gone[i])
            kept.push_back(std::move(snapshot.windows[i]));
    }
    snapshot.windows = std::move(kept);
    m_connection.discardEvents();
    return snapshot;
}

} // namespace stillwick::screen::x11
