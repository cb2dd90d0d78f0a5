// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/x11/X11WindowList.h"

#include "platform/screen/ShareableContent.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <xcb/randr.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace stillwick::screen::x11 {

namespace {

// Property values longer than this are cut (names, class, lists).
constexpr std::uint32_t propertyLongs = 2048;

// Indexes `propertyAtoms` in snapshot() and the `properties` arrays of `Asked` and `Known`. The
// order here must match the order of `propertyAtoms`, or replies are read as the wrong property.
// `propertyCount` stays last because it sizes those arrays.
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

// Fewer than four values, as from an absent property, give zero margins. The hint's order differs
// from QMargins' left, top, right, bottom, so the middle two swap: {1, 2, 30, 4} becomes left 1,
// top 30, right 2, bottom 4.
QMargins margins(const std::vector<std::uint32_t>& values)
{
    // left, right, top, bottom
    if (values.size() < 4)
        return {};
    // The limit is applied before the cast, so 0xFFFFFFFF becomes 4096 instead of a negative int,
    // and later sums of margins stay small.
    auto clamp = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, 4096)); };
    return QMargins(clamp(values[0]), clamp(values[2]), clamp(values[1]), clamp(values[3]));
}

// Goes through the window's types in the order given and skips those it doesn't know.
// `overrideRedirect` counts only when no type is recognised, `keptBelow` only when the outcome is
// the normal layer.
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
    // An override-redirect window is not placed by the window manager, so without a known type it
    // is taken for a menu-like pop-up.
    if (!layer)
        layer = overrideRedirect ? WindowLayer::popUpMenu : WindowLayer::normal;
    // A dock or a notification that is also kept below keeps its own layer.
    if (keptBelow && *layer == WindowLayer::normal)
        layer = WindowLayer::desktop;
    return *layer;
}

// The decoding depends on the type the server reports, so the property must be requested with any
// type, as snapshot() does.
QString text(const xcb_get_property_reply_t* reply)
{
    const QByteArray value = X11Connection::bytes(reply);
    // STRING is Latin-1; UTF8_STRING and anything else is read as UTF-8.
    if (reply && reply->type == XCB_ATOM_STRING)
        return QString::fromLatin1(value);
    return QString::fromUtf8(value);
}

// WM_CLASS is "instance\0class\0": the class names the program, the
// instance stands in when the class is missing.
QString programClass(const QByteArray& wmClass)
{
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty last part, so the class is at
    // index 1. A value without the final zero byte works too.
    const QList<QByteArray> parts = wmClass.split('\0');
    if (parts.size() >= 2 && !parts[1].isEmpty())
        return QString::fromLatin1(parts[1]);
    if (!parts.isEmpty() && !parts[0].isEmpty())
        return QString::fromLatin1(parts[0]);
    return {};
}

// The path goes through the process's own root directory, so the file is the one that process
// sees, not the one in this process's file system. When it can't be opened the result is empty,
// and applicationID() moves on to the window class.
QString sandboxIDOfProcess(std::int32_t pid)
{
    QFile file(QStringLiteral("/proc/%1/root/.flatpak-info").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return X11WindowList::sandboxApplicationID(file.read(64 * 1024));
}

} // namespace

// Looks up by client, not by top-level. The pointer leads into `windows` and is valid only as long
// as that vector is left unchanged.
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
        // The suffix is eight characters long: "org.kde.kate.desktop" becomes "org.kde.kate". A
        // value without it is used as it is.
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        return id;
    }
    if (!sandboxID.isEmpty())
        return sandboxID;
    return programClass(wmClass).toLower();
}

// Keeps track of the section while going through the lines, so a "name" key in another section is
// not taken. The first match ends the search.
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
        // `equals > 0` passes over lines with no "=" or nothing before it. Only the first "="
        // divides key from value, so a value may itself contain one.
        if (inApplication && equals > 0 && line.left(equals).trimmed() == "name")
            return QString::fromUtf8(line.mid(equals + 1).trimmed());
    }
    return {};
}

// The last argument, 1, limits the answer to active monitors. A failed request gives an empty
// list.
std::vector<X11Monitor> X11WindowList::monitors()
{
    xcb_connection_t* c = m_connection.get();
    return monitorsFrom(Reply<xcb_randr_get_monitors_reply_t>(
                            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, m_connection.root(), 1), nullptr))
                            .get());
}

// The caller keeps ownership of `reply`. Monitors with cached names are complete after the first
// loop; for the others the name requests go out there and are collected in the second, so all of
// them cost about one round trip.
std::vector<X11Monitor> X11WindowList::monitorsFrom(const xcb_randr_get_monitors_reply_t* reply)
{
    std::vector<X11Monitor> result;
    if (!reply)
        return result;
    xcb_connection_t* c = m_connection.get();
    // Holds indexes instead of pointers, because `result` may move its elements while it grows.
    std::vector<std::pair<size_t, xcb_get_atom_name_cookie_t>> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
        X11Monitor monitor;
        monitor.name = it.data->name;
        monitor.rect = QRect(it.data->x, it.data->y, it.data->width, it.data->height);
        monitor.primary = it.data->primary;
        // Atoms never change their name: each is asked for once.
        if (const auto known = m_atomNames.constFind(monitor.name); known != m_atomNames.constEnd())
            monitor.nameText = *known;
        else
            names.emplace_back(result.size(), xcb_get_atom_name(c, monitor.name));
        result.push_back(monitor);
    }
    // A name that can't be read leaves `nameText` empty and is not cached, so the next call asks
    // for it again.
    for (const auto& [index, cookie] : names) {
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, cookie, nullptr));
        if (!name)
            continue;
        result[index].nameText =
            QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        m_atomNames.insert(result[index].name, result[index].nameText);
    }
    return result;
}

// Works in rounds, each needing the answers of the one before. Windows can vanish between rounds,
// so any reply may be null, and a window whose place or attributes are missing is left out instead
// of failing the whole snapshot.
X11Snapshot X11WindowList::snapshot()
{
    xcb_connection_t* c = m_connection.get();
    const xcb_window_t root = m_connection.root();
    const Atoms& atoms = m_connection.atoms();
    X11Snapshot snapshot;

    // Round one: the root's children in stacking order, the managed clients,
    // the wallpaper and the monitors.
    auto treeCookie = xcb_query_tree(c, root);
    auto stackingCookie = xcb_get_property(c, 0, root, atoms.netClientListStacking, XCB_ATOM_WINDOW, 0, 65536);
    auto listCookie = xcb_get_property(c, 0, root, atoms.netClientList, XCB_ATOM_WINDOW, 0, 65536);
    auto pixmapCookie = xcb_get_property(c, 0, root, atoms.rootPixmap, XCB_ATOM_PIXMAP, 0, 1);
    auto monitorsCookie = xcb_randr_get_monitors(c, root, 1);

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(c, stackingCookie, nullptr));
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(c, listCookie, nullptr));
    Reply<xcb_get_property_reply_t> pixmap(xcb_get_property_reply(c, pixmapCookie, nullptr));
    Reply<xcb_randr_get_monitors_reply_t> monitorReply(xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
    if (const auto values = X11Connection::cardinals(pixmap.get()); !values.empty())
        snapshot.rootPixmap = values.front();
    // Without the tree there is no stacking order to build on, so the snapshot carries the
    // monitors and wallpaper but no windows.
    if (!tree) {
        snapshot.monitors = monitorsFrom(monitorReply.get());
        return snapshot;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Copied in the server's order, bottom to top; the last loop follows this vector, which gives
    // `snapshot.windows` its order. The set beside it only answers membership.
    const std::vector<xcb_window_t> topLevels(children, children + xcb_query_tree_children_length(tree.get()));
    const std::unordered_set<xcb_window_t> topLevelSet(topLevels.begin(), topLevels.end());
    // The plain client list stands in when the stacking one is absent or empty. The order of
    // clients matters little here, since stacking comes from `topLevels`.
    std::vector<std::uint32_t> clients = X11Connection::cardinals(stacking.get());
    if (clients.empty())
        clients = X11Connection::cardinals(list.get());

    // Round two: every top-level's place and every client's place and
    // properties.
    const xcb_atom_t propertyAtoms[propertyCount] = {
        atoms.netWmName,      XCB_ATOM_WM_NAME,      XCB_ATOM_WM_CLASS, atoms.netWmPid,        atoms.gtkApplicationId,
        atoms.kdeDesktopFile, atoms.netWmWindowType, atoms.netWmState,  atoms.netFrameExtents, atoms.gtkFrameExtents,
    };
    // Cookies of requests already sent. An empty optional means that nothing was asked, and
    // `properties` counts only when `hasProperties` is set, so that no reply is awaited for a
    // request never made.
    struct Asked {
        std::optional<xcb_get_window_attributes_cookie_t> attributes;
        std::optional<xcb_get_geometry_cookie_t> geometry;
        std::optional<xcb_translate_coordinates_cookie_t> position;
        std::optional<xcb_query_tree_cookie_t> tree;
        bool hasProperties = false;
        xcb_get_property_cookie_t properties[propertyCount];
    };
    // The replies to `Asked`, owned here until the snapshot is built. A null entry means either
    // not asked or failed.
    struct Known {
        Reply<xcb_get_window_attributes_reply_t> attributes;
        Reply<xcb_get_geometry_reply_t> geometry;
        Reply<xcb_translate_coordinates_reply_t> position;
        Reply<xcb_query_tree_reply_t> tree;
        Reply<xcb_get_property_reply_t> properties[propertyCount];
    };
    std::unordered_map<xcb_window_t, Asked> asked;
    auto askProperties = [&](xcb_window_t window, Asked& entry) {
        entry.hasProperties = true;
        for (int p = 0; p < propertyCount; ++p)
            entry.properties[p] =
                xcb_get_property(c, 0, window, propertyAtoms[p], XCB_GET_PROPERTY_TYPE_ANY, 0, propertyLongs);
    };
    for (xcb_window_t window : topLevels) {
        Asked& entry = asked[window];
        entry.attributes = xcb_get_window_attributes(c, window);
        entry.geometry = xcb_get_geometry(c, window);
    }
    for (xcb_window_t window : clients) {
        // A client that is its own top-level has its attributes and geometry on the way already
        // and lacks only the properties. The flag keeps a client listed twice from being asked
        // twice.
        if (topLevelSet.contains(window)) {
            if (!asked[window].hasProperties)
                askProperties(window, asked[window]);
            continue;
        }
        if (asked.contains(window))
            continue;
        Asked& entry = asked[window];
        entry.attributes = xcb_get_window_attributes(c, window);
        entry.geometry = xcb_get_geometry(c, window);
        // A client's geometry is relative to its parent, so its place on the root has to be asked
        // for separately, by translating its own corner.
        entry.position = xcb_translate_coordinates(c, window, root, 0, 0);
        entry.tree = xcb_query_tree(c, window);
        askProperties(window, entry);
    }
    std::unordered_map<xcb_window_t, Known> known;
    for (auto& [window, entry] : asked) {
        Known& answer = known[window];
        if (entry.attributes)
            answer.attributes.reset(xcb_get_window_attributes_reply(c, *entry.attributes, nullptr));
        if (entry.geometry)
            answer.geometry.reset(xcb_get_geometry_reply(c, *entry.geometry, nullptr));
        if (entry.position)
            answer.position.reset(xcb_translate_coordinates_reply(c, *entry.position, nullptr));
        if (entry.tree)
            answer.tree.reset(xcb_query_tree_reply(c, *entry.tree, nullptr));
        if (entry.hasProperties) {
            for (int p = 0; p < propertyCount; ++p)
                answer.properties[p].reset(xcb_get_property_reply(c, entry.properties[p], nullptr));
        }
    }
    snapshot.monitors = monitorsFrom(monitorReply.get());

    // Each client's top-level: itself, its parent (a reparenting window
    // manager's frame), or, rarely, further up.
    std::unordered_map<xcb_window_t, xcb_window_t> clientOfTopLevel;
    std::vector<std::pair<xcb_window_t, xcb_window_t>> deeper; // client, ancestor to ask about
    // `emplace` keeps the first entry, so when two clients share a top-level, the one listed first
    // represents it.
    for (xcb_window_t client : clients) {
        if (topLevelSet.contains(client)) {
            clientOfTopLevel.emplace(client, client);
            continue;
        }
        const Known& answer = known[client];
        if (!answer.tree)
            continue; // destroyed meanwhile
        if (topLevelSet.contains(answer.tree->parent))
            clientOfTopLevel.emplace(answer.tree->parent, client);
        else if (answer.tree->parent != XCB_NONE && answer.tree->parent != root)
            deeper.emplace_back(client, answer.tree->parent);
    }
    // Each pass climbs one level for all remaining clients together, in one round trip. The direct
    // parent was checked above as level one, so six passes reach a top-level at most seven levels
    // up; clients nested deeper are dropped.
    for (int depth = 0; depth < 6 && !deeper.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (const auto& [client, ancestor] : deeper)
            cookies.push_back(xcb_query_tree(c, ancestor));
        std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
        for (size_t i = 0; i < deeper.size(); ++i) {
            Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, cookies[i], nullptr));
            if (!reply)
                continue;
            if (topLevelSet.contains(reply->parent))
                clientOfTopLevel.emplace(reply->parent, deeper[i].first);
            else if (reply->parent != XCB_NONE && reply->parent != root)
                next.emplace_back(deeper[i].first, reply->parent);
        }
        deeper = std::move(next);
    }

    // Round three: the properties of the shown top-levels that hold no
    // client, which are clients themselves (menus, tooltips, banners, or
    // windows shown without a window manager).
    std::vector<std::pair<xcb_window_t, Asked>> unmanaged;
    for (xcb_window_t topLevel : topLevels) {
        const Known& top = known[topLevel];
        // Top-levels in `clientOfTopLevel` are skipped because their client's properties were read
        // in round two.
        if (clientOfTopLevel.contains(topLevel) || !top.attributes
            || top.attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || top.attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        unmanaged.emplace_back(topLevel, Asked{});
        askProperties(topLevel, unmanaged.back().second);
    }
    for (auto& [topLevel, entry] : unmanaged) {
        Known& answer = known[topLevel];
        for (int p = 0; p < propertyCount; ++p)
            answer.properties[p].reset(xcb_get_property_reply(c, entry.properties[p], nullptr));
    }

    // The windows, bottom to top.
    QHash<std::int32_t, QString> sandboxIDs;
    for (xcb_window_t topLevel : topLevels) {
        const Known& top = known[topLevel];
        // Input-only windows have no pixels to show, and a missing reply means the window is gone.
        if (!top.attributes || !top.geometry || top.attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const bool topViewable = top.attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        X11Window window;
        window.topLevel = topLevel;
        window.overrideRedirect = top.attributes->override_redirect;
        // A top-level that holds a managed client is kept even while unmapped; one without a
        // client is kept only when it shows.
        if (const auto found = clientOfTopLevel.find(topLevel); found != clientOfTopLevel.end())
            window.client = found->second;
        else if (topViewable)
            window.client = topLevel; // override-redirect, or shown without a window manager's care
        else
            continue;
        // X gives the outer corner of the border but a size without it. At x 10, width 100 and
        // border 2, the outer rectangle starts at 10 and is 104 wide, while the inside starts at
        // 12 and is 100 wide.
        const int border = top.geometry->border_width;
        window.topLevelRect = QRect(top.geometry->x, top.geometry->y, top.geometry->width + 2 * border,
                                    top.geometry->height + 2 * border);
        window.depth = top.geometry->depth;
        window.visual = top.attributes->visual;
        window.viewable = topViewable;
        window.clientRect =
            QRect(top.geometry->x + border, top.geometry->y + border, top.geometry->width, top.geometry->height);

        const Known& client = window.client == topLevel ? top : known[window.client];
        if (window.client != topLevel) {
            if (!client.attributes || !client.geometry || !client.position)
                continue; // destroyed while being read
            // The client shows only if both it and its top-level are mapped.
            window.viewable = window.viewable && client.attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            window.clientRect =
                QRect(client.position->dst_x, client.position->dst_y, client.geometry->width, client.geometry->height);
        }
        const auto& values = client.properties;

        // A type of XCB_NONE means that the property doesn't exist. A _NET_WM_NAME that is present
        // but empty still wins over WM_NAME, and with neither the title stays unset.
        if (values[netWmName] && values[netWmName]->type != XCB_NONE)
            window.title = QString::fromUtf8(X11Connection::bytes(values[netWmName].get()));
        else if (values[wmName] && values[wmName]->type != XCB_NONE)
            window.title = text(values[wmName].get());

        const std::vector<std::uint32_t> pid = X11Connection::cardinals(values[netWmPid].get());
        // Zero and values beyond a signed 32-bit integer are no process ids; `processID` then
        // stays unset and no sandbox is looked up.
        if (!pid.empty() && pid.front() > 0 && pid.front() <= 0x7fffffff)
            window.processID = static_cast<std::int32_t>(pid.front());

        QString sandboxID;
        if (window.processID) {
            // Windows of one process share a single read of the file, and an empty result is
            // remembered as well. The cache lasts for one snapshot only, so a reused process id
            // can't bring back an old answer later.
            auto cached = sandboxIDs.constFind(*window.processID);
            if (cached == sandboxIDs.constEnd())
                cached = sandboxIDs.insert(*window.processID, sandboxIDOfProcess(*window.processID));
            sandboxID = *cached;
        }
        const QByteArray wmClassValue = X11Connection::bytes(values[wmClass].get());
        window.applicationID =
            applicationID(X11Connection::bytes(values[gtkApplicationId].get()),
                          X11Connection::bytes(values[kdeDesktopFile].get()), sandboxID, wmClassValue);
        window.applicationName = programClass(wmClassValue);
        if (window.applicationName.isEmpty())
            window.applicationName = window.applicationID;

        const std::vector<std::uint32_t> states = X11Connection::cardinals(values[windowState].get());
        const bool hidden = std::find(states.begin(), states.end(), atoms.netWmStateHidden) != states.end();
        const bool below = std::find(states.begin(), states.end(), atoms.netWmStateBelow) != states.end();
        // A window manager may leave a minimised window mapped, so the hidden state counts in
        // addition to the map state.
        window.viewable = window.viewable && !hidden;
        window.layer =
            layerFor(atoms, X11Connection::cardinals(values[windowType].get()), below, window.overrideRedirect);
        window.frameExtents = margins(X11Connection::cardinals(values[frameExtents].get()));
        window.shadowExtents = margins(X11Connection::cardinals(values[shadowExtents].get()));
        // A shadow that leaves nothing of the client is dropped on all four sides: with a width of
        // 100, left 60 and right 40 add up to 100, so the margins become zero. Otherwise
        // frameRect() could come out empty.
        if (window.shadowExtents.left() + window.shadowExtents.right() >= window.clientRect.width()
            || window.shadowExtents.top() + window.shadowExtents.bottom() >= window.clientRect.height())
            window.shadowExtents = {};
        snapshot.windows.push_back(std::move(window));
    }
    m_connection.discardEvents();
    return snapshot;
}

} // namespace stillwick::screen::x11
