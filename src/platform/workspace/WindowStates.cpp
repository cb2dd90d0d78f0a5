// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/WindowStates.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace stillwick::workspace {

namespace {

// The input shape's kind in the SHAPE extension (ShapeInput).
constexpr std::uint8_t kInputShape = 2;
// _NET_WM_DESKTOP's value for "every desktop".
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
// _NET_WM_STATE's action "add", and the source "normal application".
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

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
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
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
    xcb_connection_t* c = connection();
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
    xcb_connection_t* c = connection();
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
    AnswerWatch(xcb_connection_t* connection, xcb_window_t window, bool untilSettled, std::function<void()> then)
        : m_connection(connection), m_window(window), m_untilSettled(untilSettled), m_then(std::move(then))
    {
        if (m_untilSettled)
            QCoreApplication::instance()->installNativeEventFilter(this);
        m_waited.start();
        ask();
    }
    ~AnswerWatch() override
    {
        if (m_untilSettled && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        if (m_asking)
            xcb_discard_reply(m_connection, m_sequence);
    }
    // True when done.
    bool poll()
    {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(m_connection, m_sequence, &reply, &error) == 0)
            return m_waited.elapsed() >= kLongestWaitMs;
        m_asking = false;
        std::free(reply);
        std::free(error);
        const bool done = !m_untilSettled || (m_configured && m_asked.elapsed() <= kIdleAnswerMs);
        if (done || m_waited.elapsed() >= kLongestWaitMs)
            return true;
        ask();
        return false;
    }
    void finish() { m_then(); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY
            && reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == m_window)
            m_configured = true;
        return false;
    }

private:
    void ask()
    {
        m_sequence = xcb_get_input_focus(m_connection).sequence;
        m_asking = true;
        m_asked.start();
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    // Whether the window manager must also have placed the window, and the
    // answer come at once, from a server not busy with other clients'
    // requests (the window manager's, say).
    bool m_untilSettled;
    std::function<void()> m_then;
    QElapsedTimer m_waited;
    QElapsedTimer m_asked;
    unsigned int m_sequence = 0;
    bool m_asking = false;
    bool m_configured = false;
};

void watchAnswers(QObject* context, QWindow* window, bool untilSettled, std::function<void()> then)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->handle()) {
        then();
        return;
    }
    auto watch = std::make_shared<AnswerWatch>(c, xcb_window_t(window->winId()), untilSettled, std::move(then));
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
