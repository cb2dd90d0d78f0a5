// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input/x11/X11PointerInput.h"

#include "platform/input/x11/XcbReply.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace stillwick::input {

namespace {

// Qt keeps each screen's top-left corner where the window system has it and
// divides the rest by the screen's scale.
struct ScreenMapping {
    // The corner is the same in Qt's points and in native pixels, so it is the fixed point of the
    // scaling. The defaults, origin (0, 0) and scale 1, leave a position unchanged.
    QPointF origin;
    double scale = 1.0;
};

// Finds the screen by its geometry in points, for warp. With a screen at (1920, 0) and scale 2,
// the point (2020, 50) becomes 1920 + 100 * 2 = 2120 and 50 * 2 = 100.
ScreenMapping mappingForPoints(QPointF point)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            // Tested as a QRectF so that a fractional position such as x = 1919.5 still counts as
            // inside a screen 1920 wide.
            if (QRectF(screen->geometry()).contains(point))
                return {screen->geometry().topLeft(), screen->devicePixelRatio()};
        }
    }
    return {};
}

// The counterpart for location, which starts from pixels and so needs each screen's extent in
// pixels.
ScreenMapping mappingForNative(QPoint native)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect geometry = screen->geometry();
            const double scale = screen->devicePixelRatio();
            // Only the size is scaled, never the corner: 1280x720 points at scale 1.5 cover
            // 1920x1080 pixels.
            const QRect nativeRect(geometry.topLeft(),
                                   QSize(qRound(geometry.width() * scale), qRound(geometry.height() * scale)));
            if (nativeRect.contains(native))
                return {geometry.topLeft(), scale};
        }
    }
    return {};
}

} // namespace

// Built on the first call and destroyed at program exit. Building it does not connect; the first
// operation does that through open.
PointerInput& PointerInput::shared()
{
    static X11PointerInput pointer;
    return pointer;
}

X11PointerInput::X11PointerInput() = default;

X11PointerInput::~X11PointerInput()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint8_t X11PointerInput::button(WheelDirection direction)
{
    switch (direction) {
    case WheelDirection::up:
        return 4;
    case WheelDirection::down:
        return 5;
    case WheelDirection::left:
        return 6;
    case WheelDirection::right:
        return 7;
    }
    return 5;
}

// Connects on first use. The caller must already hold m_mutex, which is not recursive, so locking
// it again here would deadlock.
bool X11PointerInput::open()
{
    if (m_opened)
        return m_connection != nullptr;
    // Set before the attempt, so a failure is remembered too: later calls return false at once
    // instead of connecting again.
    m_opened = true;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that object still has to be released with
    // xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // Steps to the screen the display name selected; rem reaches 0 if the server has fewer screens
    // than that.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return false;
    }
    // Stored only once a root window is found, so after any earlier return m_connection stays null
    // and the destructor has nothing to close.
    m_connection = connection;
    m_root = screens.data->root;
    // This reply belongs to xcb's cache and must not be freed, unlike the version reply below.
    // Without XTEST the open still succeeds, since location and warp do not need it.
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(connection, &xcb_test_id);
    if (test && test->present) {
        std::unique_ptr<xcb_test_get_version_reply_t, FreeDeleter> version(
            xcb_test_get_version_reply(connection, xcb_test_get_version(connection, 2, 2), nullptr));
        m_hasTest = version != nullptr;
    }
    return true;
}

bool X11PointerInput::canSynthesize()
{
    std::lock_guard lock(m_mutex);
    return open() && m_hasTest;
}

// Asks the server and waits for its answer. A failed connection or query gives (0, 0), the same
// value as a pointer in the top-left corner.
QPointF X11PointerInput::location()
{
    std::lock_guard lock(m_mutex);
    if (!open())
        return {};
    std::unique_ptr<xcb_query_pointer_reply_t, FreeDeleter> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    if (!reply)
        return {};
    const QPoint native(reply->root_x, reply->root_y);
    const ScreenMapping mapping = mappingForNative(native);
    return mapping.origin + (QPointF(native) - mapping.origin) / mapping.scale;
}

void X11PointerInput::warp(QPointF location)
{
    std::lock_guard lock(m_mutex);
    if (!open())
        return;
    const ScreenMapping mapping = mappingForPoints(location);
    const QPointF native = mapping.origin + (location - mapping.origin) * mapping.scale;
    // With no source window the move is unconditional, and with the root as destination the
    // coordinates are absolute.
    xcb_warp_pointer(m_connection, XCB_WINDOW_NONE, m_root, 0, 0, 0, 0, std::int16_t(std::lround(native.x())),
                     std::int16_t(std::lround(native.y())));
    // No reply is awaited here, so without the flush the request could stay in xcb's buffer.
    xcb_flush(m_connection);
}

void X11PointerInput::wheelClick(WheelDirection direction)
{
    std::lock_guard lock(m_mutex);
    if (!open() || !m_hasTest)
        return;
    const std::uint8_t wheel = button(direction);
    // The click lands wherever the pointer is. Press and release go out as a pair, as a press
    // alone would leave the button held down.
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, wheel, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, wheel, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // A round trip: the click has reached the server before the caller
    // starts its wait.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace stillwick::input
