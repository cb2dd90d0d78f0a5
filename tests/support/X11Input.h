// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace stillwick::test {

// Core X modifier masks, for tests that speak to the server directly.
namespace XModifier {
inline constexpr std::uint16_t shift = 1;
inline constexpr std::uint16_t lock = 2;
inline constexpr std::uint16_t control = 4;
inline constexpr std::uint16_t mod1 = 8; // Alt
inline constexpr std::uint16_t mod4 = 64; // Super
} // namespace XModifier

// Another X client on the session's display, as a second program that
// wants the same keys would be. Its grabs end with it.
class ForeignX11Client {
public:
    ForeignX11Client();
    ~ForeignX11Client();
    ForeignX11Client(const ForeignX11Client&) = delete;
    ForeignX11Client& operator=(const ForeignX11Client&) = delete;

    bool isConnected() const;
    // Grabs the key of `keysym` on the root window with exactly `modifiers`;
    // false when the server refused (another client holds it).
    bool grabKey(std::uint32_t keysym, std::uint16_t modifiers);
    // Takes the whole keyboard, as a password prompt or a screen locker
    // does; false when the server refused. Held until this client goes.
    bool grabKeyboard();
    // The Num Lock modifier of the current modifier map (0 when none).
    std::uint16_t numLockMask();
    // The modifier and lock state of the keyboard now.
    std::uint16_t keyboardState();

private:
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

// Whether some client holds the whole keyboard now, as an overlay that
// takes the keys does: a grab of our own is refused (and let go at once when
// granted).
bool keyboardIsHeld();

// Runs xdotool with `arguments` and waits for it; its exit status, or -1
// when it could not run.
int xdotool(const QStringList& arguments);

// Runs a command-line tool of the session (xdotool, xprop) and waits for
// it; what it printed, or nothing when it could not run or failed.
std::optional<QString> toolOutput(const QString& program, const QStringList& arguments);

// Presses the first button at `from`, moves through the middle to `to` and
// lets go there, as a hand drags; false when a step failed.
bool dragWithPointer(QPoint from, QPoint to);

// Moves the pointer to `at` (root coordinates) and clicks the first button
// there; false when a step failed.
bool clickWithPointer(QPoint at);

} // namespace stillwick::test
