// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/WindowStates.h"

#include "platform/workspace/x11/XcbCalls.h"
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace stillwick::workspace {

namespace {

// The input shape's kind in the SHAPE extension (ShapeInput).
constexpr std::uint8_t kInputShape = 2;
// _NET_WM_DESKTOP's value for "every desktop".
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
// _NET_WM_STATE's action "add", and the source "normal application".
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

xcb_window_t rootOf(xcb_connection_t* c)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screens.rem ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// A request to the window manager about one of our windows (EWMH).
void sendToWindowManager(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                         std::uint32_t d1 = 0, std::uint32_t d2 = 0, std::uint32_t d3 = 0)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

bool showOnAllDesktops(QWindow* window)
{
    xcb_connection_t* c = x11::toolkitConnection();
    if (!c || !window)
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t desktop = x11::internAtom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t state = x11::internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = x11::internAtom(c, "_NET_WM_STATE_STICKY");
    // The property is read when the window manager takes the window on; the
    // messages act on a window it already manages.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    sendToWindowManager(c, id, desktop, kAllDesktops, kSourceApplication);
    sendToWindowManager(c, id, state, kStateAdd, sticky, 0, kSourceApplication);
    xcb_flush(c);
    return true;
}

bool setClickThrough(QWindow* window, bool clickThrough)
{
    xcb_connection_t* c = x11::toolkitConnection();
    if (!c || !window)
        return false;
    std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr), &std::free);
    // Shapes set through XFixes need version 2.
    if (!version || version->major_version < 2)
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_xfixes_region_t region = XCB_NONE;
    if (clickThrough) {
        // An empty region: no point of the window takes the pointer.
        region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
    }
    // No region at all puts back the window's own shape.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_xfixes_set_window_shape_region_checked(c, id, kInputShape, 0, 0, region));
    if (region != XCB_NONE)
        xcb_xfixes_destroy_region(c, region);
    xcb_flush(c);
    const bool done = error == nullptr;
    std::free(error);
    return done;
}

bool giveUpKeyboard(QWindow* window)
{
    xcb_connection_t* c = x11::toolkitConnection();
    if (!c || !window || !window->handle())
        return false;
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    if (!focus || focus->focus != xcb_window_t(window->winId()))
        return false;
    // The keyboard to the pointer's window: window managers take that as the
    // focus let go and focus the window before, as when a window closes.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

namespace {

// How often the window system's answers are looked for, how long at most,
// and how soon an answer comes from a window system with nothing else to do.
constexpr int kAnswerPollMs = 4;
constexpr qint64 kLongestWaitMs = 3000;
constexpr qint64 kIdleAnswerMs = 12;

// Asks the window system something until an answer is what is waited for.
// The server answers in order, so an answer comes only after everything
// asked before it has been done.
class AnswerWatch : public QAbstractNativeEventFilter {
public:
    AnswerWatch(xcb_connection_t* connection, QWindow* window, bool untilSettled, std::function<void()> then)
        : m_connection(connection),
          m_qwindow(window),
          m_window(xcb_window_t(window->winId())),
          m_untilSettled(untilSettled),
          m_holding(untilSettled),
          m_then(std::move(then))
    {
        if (m_untilSettled)
            QCoreApplication::instance()->installNativeEventFilter(this);
        m_waited.start();
        ask();
    }
    ~AnswerWatch() override
    {
        // Given up on (its context gone): the window, if it is still there,
        // still hears what happened to it.
        if (m_holding && m_qwindow && m_qwindow->handle())
            handOverHeld();
        if (m_untilSettled && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        if (m_asking)
            xcb_discard_reply(m_connection, m_sequence);
        if (m_placing)
            xcb_discard_reply(m_connection, m_placeSequence);
    }
    // True when done.
    bool poll()
    {
        if (m_handedOverAt.isValid())
            return m_returning == 0 || m_handedOverAt.elapsed() >= kLongestWaitMs;
        if (m_placing)
            return placed() && handOver();
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(m_connection, m_sequence, &reply, &error) == 0)
            return m_waited.elapsed() >= kLongestWaitMs && askPlace() && handOver();
        m_asking = false;
        std::free(reply);
        std::free(error);
        const bool done = !m_untilSettled || (m_configured && m_asked.elapsed() <= kIdleAnswerMs);
        if (done || m_waited.elapsed() >= kLongestWaitMs)
            return askPlace() && handOver();
        ask();
        return false;
    }
    void finish() { m_then(); }

    // Until the window has settled, Qt is not told of its new place or
    // state: it would ask the server about them (where the window is, its
    // frame, its state) and wait in line behind the work of growing it. It
    // hears of them once the server answers at once again.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (!isHeldKind(event))
            return false;
        if (!m_holding) {
            if (m_returning > 0 && (event->response_type & 0x80))
                --m_returning;
            return false;
        }
        if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
            m_configured = true;
            m_heldConfigure = *reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            return true;
        }
        // Only the last change of each property counts: Qt reads the
        // property itself when told of one.
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        std::erase_if(m_heldProperties,
                      [&](const xcb_property_notify_event_t& held) { return held.atom == property->atom; });
        m_heldProperties.push_back(*property);
        return true;
    }

private:
    // Whether the event is one of the window's own that are held: its
    // configure events (not those of its children) and its property changes.
    bool isHeldKind(const xcb_generic_event_t* event) const
    {
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            return configure->window == m_window && configure->event == m_window;
        }
        case XCB_PROPERTY_NOTIFY:
            return reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == m_window;
        default:
            return false;
        }
    }

    // Hands over what was held; done (true) once Qt has been given it back.
    // What the caller does next, such as painting the grown window, keeps
    // the server busy a while: Qt's questions about the window's new place
    // go first.
    bool handOver()
    {
        m_returning = handOverHeld();
        if (m_returning == 0)
            return true;
        m_handedOverAt.start();
        return false;
    }

    // Tells Qt what was held, as events sent to the window with no event
    // mask, which go to this program (the window's maker) alone. A sent
    // configure event gives the window's place on the screen, not in its
    // parent: Qt takes that as it is instead of asking. Returns the number
    // of events sent.
    int handOverHeld()
    {
        m_holding = false;
        int sent = 0;
        if (m_heldConfigure) {
            xcb_configure_notify_event_t configure = *m_heldConfigure;
            if (!(configure.response_type & 0x80)) {
                const QPoint place = m_place ? *m_place : m_qwindow ? m_qwindow->position() : QPoint();
                configure.x = std::int16_t(place.x());
                configure.y = std::int16_t(place.y());
            }
            configure.response_type = XCB_CONFIGURE_NOTIFY;
            configure.above_sibling = XCB_WINDOW_NONE;
            sendToSelf(&configure, sizeof configure);
            ++sent;
        }
        for (xcb_property_notify_event_t property : m_heldProperties) {
            property.response_type = XCB_PROPERTY_NOTIFY;
            sendToSelf(&property, sizeof property);
            ++sent;
        }
        m_heldConfigure.reset();
        m_heldProperties.clear();
        xcb_flush(m_connection);
        return sent;
    }

    // A configure event from the server gives the window's place in its
    // parent (the window manager's frame): its place on the screen is asked
    // for, without waiting. True when there is nothing to ask.
    bool askPlace()
    {
        if (!m_heldConfigure || (m_heldConfigure->response_type & 0x80))
            return true;
        m_placeSequence = xcb_translate_coordinates(m_connection, m_window, rootOf(m_connection), 0, 0).sequence;
        m_placing = true;
        m_placeAsked.start();
        xcb_flush(m_connection);
        return false;
    }

    // True once the place is known, or has not come in time: the place Qt
    // knows is then kept.
    bool placed()
    {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(m_connection, m_placeSequence, &reply, &error) == 0)
            return m_placeAsked.elapsed() >= kLongestWaitMs;
        m_placing = false;
        if (const auto* onScreen = static_cast<const xcb_translate_coordinates_reply_t*>(reply))
            m_place = QPoint(onScreen->dst_x, onScreen->dst_y);
        std::free(reply);
        std::free(error);
        return true;
    }

    void sendToSelf(const void* event, std::size_t size)
    {
        // Every event goes over the wire as 32 bytes.
        char wire[32] = {};
        std::memcpy(wire, event, std::min(size, sizeof wire));
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, wire);
    }

    void ask()
    {
        m_sequence = xcb_get_input_focus(m_connection).sequence;
        m_asking = true;
        m_asked.start();
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection;
    QPointer<QWindow> m_qwindow;
    xcb_window_t m_window;
    // Whether the window manager must also have placed the window, and the
    // answer come at once, from a server not busy with other clients'
    // requests (the window manager's, say).
    bool m_untilSettled;
    // Whether the window's events are still kept from Qt.
    bool m_holding;
    std::function<void()> m_then;
    QElapsedTimer m_waited;
    QElapsedTimer m_asked;
    unsigned int m_sequence = 0;
    bool m_asking = false;
    bool m_configured = false;
    std::optional<xcb_configure_notify_event_t> m_heldConfigure;
    std::vector<xcb_property_notify_event_t> m_heldProperties;
    bool m_placing = false;
    unsigned int m_placeSequence = 0;
    QElapsedTimer m_placeAsked;
    std::optional<QPoint> m_place;
    // Started once what was held is handed back.
    QElapsedTimer m_handedOverAt;
    int m_returning = 0;
};

void watchAnswers(QObject* context, QWindow* window, bool untilSettled, std::function<void()> then)
{
    xcb_connection_t* c = x11::toolkitConnection();
    if (!c || !window || !window->handle()) {
        then();
        return;
    }
    auto watch = std::make_shared<AnswerWatch>(c, window, untilSettled, std::move(then));
    auto* timer = new QTimer(context);
    timer->setInterval(kAnswerPollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, watch] {
        if (!watch->poll())
            return;
        timer->stop();
        timer->deleteLater();
        watch->finish();
    });
    timer->start();
}

} // namespace

void whenWindowSettled(QObject* context, QWindow* window, std::function<void()> then)
{
    watchAnswers(context, window, true, std::move(then));
}

void whenWindowSystemCaughtUp(QObject* context, QWindow* window, std::function<void()> then)
{
    watchAnswers(context, window, false, std::move(then));
}

} // namespace stillwick::workspace
