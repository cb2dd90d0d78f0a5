// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AppProcess.h"

#include "support/BuildPaths.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"
#include "text/TextRecognizer.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace stillwick::test {

namespace {

// Runs the application as a child process and operates it from outside, as a user at an X11
// desktop would. Window queries start from the windows of the app's class and narrow them by
// visibility, by ancestry in the tray host and by the override-redirect flag. Each query asks the
// server afresh, so a returned window id may be gone by the time it is used. Choosing from the
// tray menu chains the rest: wait for the icon, click it, find the row by recognising text in a
// screen grab, and click there. The screen grabs need a running QGuiApplication in the test.
const QString kApp = binaryPath("stillwick-app");

// xcb hands out replies allocated with malloc that the caller must free, hence std::free as the
// deleter.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 0 for only-if-exists makes the server create an unknown atom, so XCB_ATOM_NONE comes back
// only when there is no reply. Each call waits for a round trip to the server.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

AppProcess::AppProcess()
{
    // The app's output goes to the test's own output, so its messages appear beside the test
    // results.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_connection = xcb_connect(nullptr, nullptr);
}

AppProcess::~AppProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        terminate();
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool AppProcess::start(const QStringList& arguments)
{
    m_process.start(kApp, arguments);
    // True means only that the process runs. Its windows and tray icon come later and have to be
    // waited for.
    return m_process.waitForStarted(5000);
}

// Asks the process to end and gives it ten seconds before killing it. The exit code is returned
// only for a normal exit; a kill or a crash gives nullopt. Call it while the process runs, since
// waitForFinished also returns false for one that has already ended.
std::optional<int> AppProcess::terminate()
{
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return std::nullopt;
    }
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

// An icon is a viewable window of the app's class with a window of the tray host among its
// ancestors. Without a running host the list is empty.
std::vector<std::uint32_t> AppProcess::trayIcons() const
{
    const std::vector<std::uint32_t> hosts = m_x11.withClass("trayer");
    std::vector<std::uint32_t> icons;
    for (const std::uint32_t window : m_x11.withClass("stillwick-app")) {
        const std::vector<std::uint32_t> chain = m_x11.ancestors(window);
        const bool inHost = std::any_of(chain.begin(), chain.end(), [&](std::uint32_t ancestor) {
            return std::find(hosts.begin(), hosts.end(), ancestor) != hosts.end();
        });
        if (inHost && m_x11.isViewable(window))
            icons.push_back(window);
    }
    return icons;
}

std::vector<std::uint32_t> AppProcess::shownWindows() const
{
    const std::vector<std::uint32_t> icons = trayIcons();
    std::vector<std::uint32_t> windows;
    for (const std::uint32_t window : m_x11.withClass("stillwick-app")) {
        if (m_x11.isViewable(window) && std::find(icons.begin(), icons.end(), window) == icons.end())
            windows.push_back(window);
    }
    // A tray icon's window may carry the class too, inside the host.
    const std::vector<std::uint32_t> hosts = m_x11.withClass("trayer");
    std::erase_if(windows, [&](std::uint32_t window) {
        const std::vector<std::uint32_t> chain = m_x11.ancestors(window);
        return std::any_of(chain.begin(), chain.end(), [&](std::uint32_t ancestor) {
            return std::find(hosts.begin(), hosts.end(), ancestor) != hosts.end();
        });
    });
    return windows;
}

// Windows without override-redirect, which are the ones a window manager places and decorates.
std::vector<std::uint32_t> AppProcess::managedWindows() const
{
    std::vector<std::uint32_t> windows = shownWindows();
    std::erase_if(windows, [this](std::uint32_t window) { return isOverrideRedirect(window); });
    return windows;
}

// The rest of the shown windows: menus and other popups set override-redirect to bypass the window
// manager.
std::vector<std::uint32_t> AppProcess::popupWindows() const
{
    std::vector<std::uint32_t> windows = shownWindows();
    std::erase_if(windows, [this](std::uint32_t window) { return !isOverrideRedirect(window); });
    return windows;
}

// A window that has vanished gives no reply and so counts as false, which puts it with the managed
// windows rather than the popups.
bool AppProcess::isOverrideRedirect(std::uint32_t window) const
{
    if (!m_connection)
        return false;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
        &std::free);
    return attributes && attributes->override_redirect;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME, whose STRING type is
// Latin-1. The length of 1024 counts 32-bit units, so at most 4096 bytes of a title are read.
QString AppProcess::name(std::uint32_t window) const
{
    if (!m_connection)
        return {};
    const xcb_atom_t netName = atom(m_connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(m_connection, "UTF8_STRING");
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, netName, utf8, 0, 1024),
                               nullptr),
        &std::free);
    if (reply && xcb_get_property_value_length(reply.get()) > 0)
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
    Reply<xcb_get_property_reply_t> plain(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024),
                               nullptr),
        &std::free);
    if (plain && xcb_get_property_value_length(plain.get()) > 0)
        return QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(plain.get())),
                                   xcb_get_property_value_length(plain.get()));
    return {};
}

std::optional<std::uint32_t> AppProcess::waitForTrayIcon(std::chrono::milliseconds timeout)
{
    std::vector<std::uint32_t> icons;
    // The condition fills icons as it polls, so front() below comes from the very look that
    // succeeded.
    if (!waitUntil([&] { return !(icons = trayIcons()).empty(); }, timeout))
        return std::nullopt;
    return icons.front();
}

std::optional<QPoint> AppProcess::menuRow(const QString& text) const
{
    for (const std::uint32_t window : popupWindows()) {
        const std::optional<QRect> frame = geometry(window);
        if (!frame || frame->width() < 40 || frame->height() < 40)
            continue;
        // Enlarged and in black on white for the recogniser; a highlighted
        // row (light text on a dark band) reads as well.
        constexpr int kEnlarge = 3;
        QImage rows = grabScreen(*frame).convertToFormat(QImage::Format_Grayscale8);
        rows = rows.scaled(rows.size() * kEnlarge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const TextRecognizer::Result read = TextRecognizer::recognizeNow(rows, false);
        for (const TextRecognizer::TextLine& piece : read.pieces) {
            // Matches the start of a recognised line, ignoring case, and the first match wins. The
            // text passed in must therefore tell its row apart from others that begin alike.
            if (!piece.text.trimmed().startsWith(text, Qt::CaseInsensitive))
                continue;
            // The recogniser's boxes are normalised with y growing upwards.
            const QPointF middle(piece.box.center().x() * frame->width(),
                                 (1.0 - piece.box.center().y()) * frame->height());
            // The boxes run from 0 to 1, so the enlargement drops out. In a 200 by 100 popup at
            // (50, 20), a box centred at (0.5, 0.9) gives (100, 10) inside it and (150, 30) on the
            // screen.
            return frame->topLeft() + middle.toPoint();
        }
    }
    return std::nullopt;
}

// True means that the row was found and the click was sent, not that the app has acted on it.
// Callers wait for the effect themselves.
bool AppProcess::chooseFromTrayMenu(const QString& text)
{
    const std::optional<std::uint32_t> icon = waitForTrayIcon();
    const std::optional<QRect> where = icon ? geometry(*icon) : std::nullopt;
    if (!where)
        return false;
    const QPoint middle = where->center();
    if (xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                 QStringLiteral("click"), QStringLiteral("1")})
        != 0)
        return false;
    std::optional<QPoint> row;
    // The menu opens, and its rows are drawn, a moment after the click.
    const bool found = waitUntil([&] { return (row = menuRow(text)).has_value(); }, std::chrono::seconds(10));
    if (!found) {
        // Keeps a picture of each open popup for the failed run, named after the first word of the
        // text: "Open Settings" gives "tray-menu-without-Open".
        for (const std::uint32_t window : popupWindows()) {
            if (const std::optional<QRect> frame = geometry(window))
                saveArtifact(grabScreen(*frame),
                             QStringLiteral("tray-menu-without-") + text.section(QLatin1Char(' '), 0, 0));
        }
        return false;
    }
    // Onto the row first, as a hand moves, so that the menu highlights it.
    xdotool({QStringLiteral("mousemove"), QString::number(row->x()), QString::number(row->y())});
    processEventsFor(std::chrono::milliseconds(150));
    // Carries no position, so it lands where the pointer was moved above. The pause before it
    // gives the menu time to highlight the row.
    return xdotool({QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

// Window 0 stands for the whole screen, so the grab shows whatever is on top at that place,
// including other windows that cover the wanted one.
QImage grabScreen(const QRect& rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

} // namespace stillwick::test
