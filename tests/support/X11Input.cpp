// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/X11Input.h"

#include <QProcess>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

namespace stillwick::test {

namespace {
// Acts as another program on the X display. ForeignX11Client has a connection of its own, on which
// it grabs keys or the whole keyboard and reads modifier state, while the free functions run
// xdotool and other tools as processes. Nothing here releases a grab explicitly: the server drops
// it when the connection closes, so a grab lasts as long as its object. After a failed connect the
// connection is null, and the grabbing and reading methods then return false or 0.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
} // namespace

ForeignX11Client::ForeignX11Client()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that object still has to be released with
    // xcb_disconnect.
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The iterator starts at screen 0. A display of ":0.1" gives screenNumber 1, so one step
    // reaches its root window.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
}

ForeignX11Client::~ForeignX11Client()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool ForeignX11Client::isConnected() const
{
    return m_connection != nullptr;
}

bool ForeignX11Client::grabKey(std::uint32_t keysym, std::uint16_t modifiers)
{
    if (!m_connection)
        return false;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    // The list is a separate allocation that ends in XCB_NO_SYMBOL, so it outlives the symbol
    // table. Only its first keycode is used.
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> keycodes(xcb_key_symbols_get_keycode(symbols, keysym),
                                                                  &std::free);
    xcb_key_symbols_free(symbols);
    if (!keycodes || *keycodes == XCB_NO_SYMBOL)
        return false;
    // The checked request waits for the server's verdict; a combination another client has grabbed
    // comes back as an error. The modifiers must match exactly, so a grab without the Num Lock bit
    // does not fire while Num Lock is on.
    xcb_generic_error_t* error = xcb_request_check(
        m_connection,
        xcb_grab_key_checked(m_connection, 1, m_root, modifiers, *keycodes, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool granted = error == nullptr;
    std::free(error);
    return granted;
}

bool ForeignX11Client::grabKeyboard()
{
    if (!m_connection)
        return false;
    Reply<xcb_grab_keyboard_reply_t> reply(
        xcb_grab_keyboard_reply(
            m_connection,
            xcb_grab_keyboard(m_connection, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr),
        &std::free);
    // A keyboard someone else holds is reported in the status of a normal reply, so having a reply
    // is not enough.
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

bool keyboardIsHeld()
{
    // If the probe does get the keyboard, its destructor gives it back on return.
    ForeignX11Client probe;
    return probe.isConnected() && !probe.grabKeyboard();
}

std::uint16_t ForeignX11Client::numLockMask()
{
    if (!m_connection)
        return 0;
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr), &std::free);
    if (!map)
        return 0;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> numLock(xcb_key_symbols_get_keycode(symbols, XK_Num_Lock),
                                                                 &std::free);
    xcb_key_symbols_free(symbols);
    if (!numLock)
        return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The codes form eight rows, one for each modifier. With four codes in a row, a match
            // at index 18 is row 4, place 2, and gives 1 << 4 = 16, the mask of Mod2.
            if (codes[modifier * perModifier + i] == *numLock)
                return std::uint16_t(1u << modifier);
        }
    }
    return 0;
}

std::uint16_t ForeignX11Client::keyboardState()
{
    if (!m_connection)
        return 0;
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr), &std::free);
    // The low eight bits are the modifiers, and mouse buttons start above them: 0x110, button 1
    // with Mod2, becomes 0x10.
    return pointer ? std::uint16_t(pointer->mask & 0xff) : 0;
}

int xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // waitForFinished also fails when the program never started. -1 cannot be mistaken for an exit
    // code, which lies between 0 and 255.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

std::optional<QString> toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A tool that succeeds but prints nothing gives an empty string, distinct from nullopt.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool dragWithPointer(QPoint from, QPoint to)
{
    // The stop halfway gives the window under the pointer motion with the button held: a drag from
    // (0, 0) to (100, 40) passes (50, 20).
    const QPoint middle = (from + to) / 2;
    const auto moveTo = [](QPoint at) {
        return QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
    };
    for (const QStringList& step :
         {moveTo(from), QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}, moveTo(middle), moveTo(to),
          QStringList{QStringLiteral("mouseup"), QStringLiteral("1")}}) {
        if (xdotool(step) != 0)
            return false;
    }
    return true;
}

bool clickWithPointer(QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}) == 0
        && xdotool({QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

} // namespace stillwick::test
