// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace stillwick::test {

// Looks at the window tree of the session's X server from outside, the way
// another client sees it: for checking what a separate process put on the
// screen (its windows, where they were reparented, where they are).
class X11Windows {
public:
    X11Windows(); // connects to $DISPLAY; isConnected() tells whether that worked
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool isConnected() const;

    // Every window below the root whose WM_CLASS instance or class name is
    // exactly `name`, in tree order.
    std::vector<std::uint32_t> withClass(const QByteArray& name) const;
    // Parent, grandparent, ... up to but not including the root.
    std::vector<std::uint32_t> ancestors(std::uint32_t window) const;
    // The window's rectangle in root coordinates; nothing once it is gone.
    std::optional<QRect> rootGeometry(std::uint32_t window) const;
    bool isViewable(std::uint32_t window) const;
    // How many windows of class `name` are on screen covering exactly
    // `rect`: the app's frozen-screen panels when `rect` is a screen.
    int viewableCovering(const QByteArray& name, const QRect& rect) const;

private:
    void collect(std::uint32_t window, const QByteArray& name, std::vector<std::uint32_t>& found) const;

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace stillwick::test
