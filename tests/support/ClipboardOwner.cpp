// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ClipboardOwner.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

namespace stillwick::test {

namespace {

xcb_atom_t clipboardAtom(xcb_connection_t* c, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

} // namespace

ClipboardOwner::ClipboardOwner(const QByteArray& format, const QByteArray& bytes)
    : m_format(format), m_bytes(bytes), m_thread([this] { run(); })
{
}

ClipboardOwner::~ClipboardOwner()
{
    m_running = false;
    m_thread.join();
}

void ClipboardOwner::run()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = clipboardAtom(c, "CLIPBOARD");
    const xcb_atom_t targets = clipboardAtom(c, "TARGETS");
    const xcb_atom_t offered = clipboardAtom(c, m_format);
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    m_owns = owner && owner->owner == window;
    std::free(owner);

    std::deque<xcb_selection_request_event_t> waiting;
    while (m_running) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                waiting.push_back(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                ++m_requests;
            }
            std::free(event);
        }
        while (m_answering && !waiting.empty()) {
            const xcb_selection_request_event_t request = waiting.front();
            waiting.pop_front();
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request.time;
            notify.requestor = request.requestor;
            notify.selection = request.selection;
            notify.target = request.target;
            notify.property = request.property;
            if (request.target == targets) {
                const xcb_atom_t list[] = {targets, offered};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32, 2,
                                    list);
            } else if (request.target == offered) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, offered, 8,
                                    std::uint32_t(m_bytes.size()), m_bytes.constData());
            } else {
                notify.property = XCB_ATOM_NONE;
            }
            xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        }
        xcb_flush(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    xcb_disconnect(c);
}

} // namespace stillwick::test
