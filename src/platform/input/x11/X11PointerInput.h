// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/input/PointerInput.h"

#include <xcb/xcb.h>

#include <mutex>

namespace stillwick::input {

// The pointer of an X11 session on a connection of our own, with wheel
// clicks made through the XTEST extension: the click and the warp before it
// travel on the same connection, so the server sees them in that order.
class X11PointerInput final : public PointerInput {
public:
    X11PointerInput();
    ~X11PointerInput() override;
    X11PointerInput(const X11PointerInput&) = delete;
    X11PointerInput& operator=(const X11PointerInput&) = delete;

    bool canSynthesize() override;
    QPointF location() override;
    void warp(QPointF location) override;
    void wheelClick(WheelDirection direction) override;

    // X11's wheel buttons: 4 up, 5 down, 6 left, 7 right.
    static std::uint8_t button(WheelDirection direction);

private:
    bool open();

    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    bool m_opened = false;
    bool m_hasTest = false;
};

} // namespace stillwick::input
