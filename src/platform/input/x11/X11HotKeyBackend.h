// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/input/HotKeyBackend.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

class QSocketNotifier;

namespace stillwick::input {

// Hot keys as passive key grabs on the root window, on a connection of our
// own so that they work whatever toolkit backend the app runs on. Every
// combination is grabbed once per lock state (none, Caps Lock, Num Lock,
// both), since the server matches modifiers exactly.
class X11HotKeyBackend final : public QObject, public HotKeyBackend {
    Q_OBJECT
public:
    X11HotKeyBackend();
    ~X11HotKeyBackend() override;

    bool install(PressedHandler pressed) override;
    bool isInstalled() const override;
    bool grab(std::uint32_t id, std::uint32_t keyCode, std::uint64_t modifierFlags) override;
    void ungrab(std::uint32_t id) override;

private:
    struct Registration {
        std::uint32_t keyCode = 0;
        std::uint64_t modifierFlags = 0;
        // What is grabbed right now: the keysym's keys and the X modifiers
        // for the current modifier map. Empty while the keyboard has no key
        // for it.
        std::vector<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
    };
    struct ModifierMasks {
        std::uint16_t alt = 0;
        std::uint16_t super = 0;
        std::uint16_t numLock = 0;
        bool operator==(const ModifierMasks&) const = default;
    };

    void disconnect();
    void readEvents();
    void scheduleRead();
    void handleEvent(xcb_generic_event_t* event);
    void keyboardChanged();
    ModifierMasks readModifierMasks() const;
    std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym) const;
    std::uint16_t xModifiers(std::uint64_t modifierFlags) const;
    static std::vector<std::uint16_t> lockVariants(std::uint16_t numLock);
    bool grabKeys(const std::vector<std::uint8_t>& keycodes, std::uint16_t modifiers);
    void ungrabKeys(const std::vector<std::uint8_t>& keycodes, std::uint16_t modifiers, std::uint16_t numLock);
    bool resolve(Registration& registration) const;

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_key_symbols_t* m_symbols = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    bool m_readScheduled = false;
    ModifierMasks m_masks;
    PressedHandler m_pressed;
    std::map<std::uint32_t, Registration> m_registrations;
    // Auto-repeat arrives as a release and a press with the same time; such
    // a press is not a new one.
    std::map<std::uint8_t, std::uint32_t> m_lastRelease;
};

} // namespace stillwick::input
