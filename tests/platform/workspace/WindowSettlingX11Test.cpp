// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting, without blocking, for the window system: until openbox has placed
// a window asked to grow and the server has nothing left to do, and until
// the server has carried out what this program asked of it.
#include "platform/workspace/WindowStates.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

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

void showAndWait(QWidget& window)
{
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    test::processEventsFor(200ms);
}

} // namespace

TEST(WindowSettling, AGrownWindowSettlesOnlyOnceTheWindowManagerHasPlacedIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const int windowManager = qEnvironmentVariableIntValue("STILLWICK_TEST_WM_PID");
    ASSERT_GT(windowManager, 0);
    OwnConnection own;
    ASSERT_EQ(xcb_connection_has_error(own.c), 0);
    QWidget window;
    window.resize(400, 300);
    showAndWait(window);
    const auto id = xcb_window_t(window.winId());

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

TEST(WindowSettling, CaughtUpOnceTheServerHasDoneWhatWasAskedAndNeverForAGoneContext)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OwnConnection own;
    xcb_connection_t* app = appConnection();
    ASSERT_TRUE(app);
    QWidget window;
    window.resize(300, 200);
    showAndWait(window);
    const auto id = xcb_window_t(window.winId());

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
