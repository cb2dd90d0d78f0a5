// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace stillwick::input {

// System-wide keys: a key combination taken for the whole session, whichever
// window has the keyboard, and its presses reported by id.
class HotKeyBackend {
public:
    using PressedHandler = std::function<void(std::uint32_t id)>;

    virtual ~HotKeyBackend() = default;

    // Connects to the keyboard source; presses of taken keys are reported
    // through `pressed` on the main thread. False when the source cannot be
    // reached (a later call may try again).
    virtual bool install(PressedHandler pressed) = 0;
    virtual bool isInstalled() const = 0;

    // Takes `keyCode` (ANSI virtual key code) with exactly the modifiers in
    // `modifierFlags` (ModifierFlag bits; others are ignored), whatever the
    // lock keys are. False when the key cannot be taken: no such key on this
    // keyboard, this process has it under another id, or another program
    // holds it.
    virtual bool grab(std::uint32_t id, std::uint32_t keyCode, std::uint64_t modifierFlags) = 0;
    // Releases what `grab` took for `id`; an unknown id is ignored.
    virtual void ungrab(std::uint32_t id) = 0;
};

// The backend of the running session.
std::unique_ptr<HotKeyBackend> makeHotKeyBackend();

} // namespace stillwick::input
