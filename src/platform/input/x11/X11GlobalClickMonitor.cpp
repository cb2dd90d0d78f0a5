// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks through XInput 2 raw button events on the root window: the server
// sends them for every press, also those another client grabbed, on a
// connection of our own read on the main thread.
#include "platform/input/GlobalClickMonitor.h"

#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace stillwick::input {

namespace {

class X11GlobalClickMonitor final : public GlobalClickMonitor {
public:
    X11GlobalClickMonitor(xcb_connection_t* connection, std::uint8_t opcode, Handler handler)
        : m_connection(connection),
          m_opcode(opcode),
          m_handler(std::move(handler)),
          m_notifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { read(); });
    }

    ~X11GlobalClickMonitor() override { xcb_disconnect(m_connection); }

private:
    void read()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
                const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                if (generic->extension == m_opcode && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                    const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
                    // Buttons 4 to 7 are the wheel's steps.
                    const std::uint32_t button = press->detail;
                    if (m_handler && button == 1)
                        m_handler(Button::left);
                    else if (m_handler && button == 3)
                        m_handler(Button::right);
                    else if (m_handler && (button == 2 || button >= 8))
                        m_handler(Button::other);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection))
            m_notifier.setEnabled(false);
    }

    xcb_connection_t* m_connection;
    std::uint8_t m_opcode;
    Handler m_handler;
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<GlobalClickMonitor> GlobalClickMonitor::make(Handler handler)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    xcb_input_xi_query_version_reply_t* version = extension && extension->present
        ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)
        : nullptr;
    if (!version || version->major_version < 2) {
        std::free(version);
        xcb_disconnect(connection);
        return nullptr;
    }
    std::free(version);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, screens.data->root, 1, &selection.head));
    if (error) {
        std::free(error);
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11GlobalClickMonitor>(connection, extension->major_opcode, std::move(handler));
}

} // namespace stillwick::input
