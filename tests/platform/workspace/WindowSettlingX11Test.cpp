// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting, without blocking, for the window system: until openbox has placed
// a window asked to grow and the server has nothing left to do, and until
// the server has carried out what this program asked of it.
#include "platform/workspace/WindowStates.h"

#include "support/TestSupport.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

xcb_connection_t* appConnection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window's size as the server holds it, asked on a connection of the
// test's own, which nothing of the app's waits in line with.
QSize serverSize(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const QSize size = reply ? QSize(reply->width, reply->height) : QSize();
    std::free(reply);
    return size;
}

struct OwnConnection {
    OwnConnection() : c(xcb_connect(nullptr, nullptr)) {}
    ~OwnConnection() { xcb_disconnect(c); }
    xcb_connection_t* c;
};

// Stops a process for as long as it lives.
class HeldUp {
public:
    explicit HeldUp(int pid) : m_pid(pid) { ::kill(m_pid, SIGSTOP); }
    ~HeldUp() { ::kill(m_pid, SIGCONT); }
    HeldUp(const HeldUp&) = delete;
    HeldUp& operator=(const HeldUp&) = delete;

private:
    int m_pid;
};

// The window's place on the screen and size, as the server holds them.
QRect serverGeometry(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* place =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    const QRect geometry = place ? QRect(QPoint(place->dst_x, place->dst_y), serverSize(c, window)) : QRect();
    std::free(place);
    return geometry;
}

// The configure events of one window that reach Qt, with the place on the
// screen each gives (Qt takes a sent event's place as it is).
class ConfiguresReachingQt : public QAbstractNativeEventFilter {
public:
    explicit ConfiguresReachingQt(xcb_window_t window) : m_window(window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ConfiguresReachingQt() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_configure_notify_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY
            && event->window == m_window)
            seen.push_back({(event->response_type & 0x80) != 0, QRect(event->x, event->y, event->width, event->height),
                            std::chrono::steady_clock::now()});
        return false;
    }
    struct Seen {
        bool sent;
        QRect geometry;
        std::chrono::steady_clock::time_point when;
    };
    std::vector<Seen> seen;

private:
    xcb_window_t m_window;
};

void showAndWait(QWidget& window)
{
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    test::processEventsFor(200ms);
}

// A window of the app's, and a connection of the test's own.
class WindowSettling : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_EQ(xcb_connection_has_error(own.c), 0);
    }
    xcb_window_t show(QSize size)
    {
        window.resize(size);
        showAndWait(window);
        return xcb_window_t(window.winId());
    }

    OwnConnection own;
    QWidget window;
};

} // namespace

TEST_F(WindowSettling, AGrownWindowSettlesOnlyOnceTheWindowManagerHasPlacedIt)
{
    const int windowManager = qEnvironmentVariableIntValue("STILLWICK_TEST_WM_PID");
    ASSERT_GT(windowManager, 0);
    const xcb_window_t id = show(QSize(400, 300));

    // Grown well past its size and then past the screen: the window
    // manager may grant the size or keep the window on the screen, and the
    // window settles either way. While the window manager is held up the
    // server has nothing to do, yet the window has not been placed.
    const QSize wanted[] = {QSize(900, 700), QSize(4000, 3000)};
    for (const QSize size : wanted) {
        SCOPED_TRACE(size.width());
        const QSize before = serverSize(own.c, id);
        bool settled = false;
        QSize atSettling;
        {
            HeldUp held(windowManager);
            window.resize(size);
            workspace::whenWindowSettled(&window, window.windowHandle(), [&] {
                settled = true;
                atSettling = serverSize(own.c, id);
            });
            test::processEventsFor(400ms);
            EXPECT_FALSE(settled) << "settled before the window manager placed the window";
        }
        ASSERT_TRUE(test::waitUntil([&] { return settled; }, 10s));
        EXPECT_NE(atSettling, before);
        test::processEventsFor(300ms);
        EXPECT_EQ(atSettling, serverSize(own.c, id)) << "settled before the window manager was done";
    }
}

TEST_F(WindowSettling, CaughtUpOnceTheServerHasDoneWhatWasAskedAndNeverForAGoneContext)
{
    xcb_connection_t* app = appConnection();
    ASSERT_TRUE(app);
    const xcb_window_t id = show(QSize(300, 200));

    // Asked of the server on the app's connection without waiting; seen
    // from the test's own connection once the app hears it is done.
    xcb_intern_atom_reply_t* interned =
        xcb_intern_atom_reply(app, xcb_intern_atom(app, 0, 19, "STILLWICK_TEST_MARK"), nullptr);
    ASSERT_TRUE(interned);
    const xcb_atom_t mark = interned->atom;
    std::free(interned);
    const uint32_t value = 4711;
    xcb_change_property(app, XCB_PROP_MODE_REPLACE, id, mark, XCB_ATOM_CARDINAL, 32, 1, &value);
    std::optional<uint32_t> seen;
    workspace::whenWindowSystemCaughtUp(&window, window.windowHandle(), [&] {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(own.c, xcb_get_property(own.c, 0, id, mark, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        seen = reply && xcb_get_property_value_length(reply) == 4
            ? *static_cast<const uint32_t*>(xcb_get_property_value(reply))
            : 0;
        std::free(reply);
    });
    ASSERT_TRUE(test::waitUntil([&] { return seen.has_value(); }, 10s));
    EXPECT_EQ(*seen, value);

    // A context gone before the answer: nothing is called.
    bool called = false;
    {
        QObject context;
        workspace::whenWindowSystemCaughtUp(&context, window.windowHandle(), [&] { called = true; });
        workspace::whenWindowSettled(&context, window.windowHandle(), [&] { called = true; });
    }
    test::processEventsFor(300ms);
    EXPECT_FALSE(called);
}

TEST_F(WindowSettling, NothingWaitsOnABusyServerWhileAWindowSettlesAndQtHearsWhereItIsAfterwards)
{
    const xcb_window_t id = show(QSize(400, 300));
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(own.c, id, XCB_CW_EVENT_MASK, &structure);
    xcb_flush(own.c);

    // Installed before the wait's own filter, so it sees what gets past it.
    ConfiguresReachingQt reaching(id);
    // Nothing is painted meanwhile, as in a growing editor: a new drawing
    // surface is itself asked of the server.
    bool settled = false;
    QRect qtAtSettling;
    std::vector<ConfiguresReachingQt::Seen> reachedAtSettling;
    window.setUpdatesEnabled(false);
    window.resize(900, 700);
    workspace::whenWindowSettled(&window, window.windowHandle(), [&] {
        settled = true;
        qtAtSettling = window.windowHandle()->geometry();
        reachedAtSettling = reaching.seen;
        window.setUpdatesEnabled(true);
    });

    // Once the window manager has placed the window, and before the app
    // hears of it, another program holds the server for a while, as the
    // server's own work of growing a large window's copy does.
    bool placed = false;
    QElapsedTimer waited;
    waited.start();
    while (!placed && waited.elapsed() < 5000) {
        xcb_generic_event_t* event = xcb_poll_for_event(own.c);
        if (!event) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        placed =
            (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY && configure->window == id && configure->width == 900;
        std::free(event);
    }
    ASSERT_TRUE(placed);
    xcb_grab_server(own.c);
    std::free(xcb_get_input_focus_reply(own.c, xcb_get_input_focus(own.c), nullptr));
    std::atomic<std::chrono::steady_clock::time_point> released{std::chrono::steady_clock::time_point::max()};
    std::thread release([&] {
        std::this_thread::sleep_for(1500ms);
        released = std::chrono::steady_clock::now();
        xcb_ungrab_server(own.c);
        xcb_flush(own.c);
    });

    // The app's event loop keeps turning while the server is held.
    QElapsedTimer turn;
    turn.start();
    qint64 longestTurn = 0;
    waited.restart();
    while (!settled && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurn = std::max(longestTurn, turn.restart());
        std::this_thread::sleep_for(1ms);
    }
    release.join();
    ASSERT_TRUE(settled);
    EXPECT_LT(longestTurn, 750) << "the app waited for the server held by another program";

    // Qt heard of the new place only once the server was free, and before
    // the wait was over: its idea of the window is then the server's.
    const QRect truth = serverGeometry(own.c, id);
    ASSERT_FALSE(reachedAtSettling.empty()) << "Qt never heard of the new place";
    EXPECT_GT(reachedAtSettling.front().when, released.load()) << "Qt heard of the new place while the server was held";
    EXPECT_TRUE(reachedAtSettling.back().sent);
    EXPECT_EQ(reachedAtSettling.back().geometry, truth);
    EXPECT_EQ(qtAtSettling, truth);
}
