// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input/x11/X11HotKeyBackend.h"

#include "foundation/Log.h"
#include "platform/input/KeyMapping.h"
#include "platform/input/x11/X11KeyMapping.h"
#include "platform/input/x11/XcbReply.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace stillwick::input {

namespace {

constexpr std::uint16_t lockMask = XCB_MOD_MASK_LOCK;

} // namespace

X11HotKeyBackend::X11HotKeyBackend() = default;

X11HotKeyBackend::~X11HotKeyBackend()
{
    disconnect();
}

bool X11HotKeyBackend::isInstalled() const
{
    return m_connection != nullptr;
}

bool X11HotKeyBackend::install(PressedHandler pressed)
{
    m_pressed = std::move(pressed);
    if (m_connection)
        return true;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        qCInfo(log::HotKeys) << "No X display to take hot keys from";
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return false;
    }
    m_connection = connection;
    m_root = screens.data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    m_masks = readModifierMasks();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11HotKeyBackend::readEvents);
    scheduleRead();
    return true;
}

void X11HotKeyBackend::disconnect()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    m_symbols = nullptr;
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_root = XCB_WINDOW_NONE;
    // The server drops a client's grabs with its connection.
    m_registrations.clear();
    m_lastRelease.clear();
}

bool X11HotKeyBackend::grab(std::uint32_t id, std::uint32_t keyCode, std::uint64_t modifierFlags)
{
    if (!m_connection || m_registrations.contains(id))
        return false;
    Registration registration;
    registration.keyCode = keyCode;
    registration.modifierFlags = modifierFlags & ModifierFlag::all;
    if (!resolve(registration))
        return false;
    // One process, one owner per combination: a second grab by the same
    // client would silently replace the first instead of failing.
    for (const auto& [otherId, other] : m_registrations) {
        if (other.modifiers != registration.modifiers)
            continue;
        for (std::uint8_t keycode : registration.keycodes) {
            if (std::find(other.keycodes.begin(), other.keycodes.end(), keycode) != other.keycodes.end())
                return false;
        }
    }
    const bool taken = grabKeys(registration.keycodes, registration.modifiers);
    scheduleRead();
    if (!taken)
        return false;
    m_registrations.emplace(id, std::move(registration));
    return true;
}

void X11HotKeyBackend::ungrab(std::uint32_t id)
{
    const auto found = m_registrations.find(id);
    if (found == m_registrations.end())
        return;
    if (m_connection) {
        ungrabKeys(found->second.keycodes, found->second.modifiers, m_masks.numLock);
        xcb_flush(m_connection);
    }
    m_registrations.erase(found);
}

bool X11HotKeyBackend::resolve(Registration& registration) const
{
    const auto keysym = keysymForKeyCode(registration.keyCode);
    registration.keycodes = keysym ? keycodesFor(*keysym) : std::vector<std::uint8_t>();
    registration.modifiers = xModifiers(registration.modifierFlags);
    return !registration.keycodes.empty();
}

std::vector<std::uint8_t> X11HotKeyBackend::keycodesFor(std::uint32_t keysym) const
{
    std::vector<std::uint8_t> result;
    if (!m_symbols)
        return result;
    XcbReply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(m_symbols, keysym));
    for (const xcb_keycode_t* code = keycodes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (std::find(result.begin(), result.end(), *code) == result.end())
            result.push_back(*code);
    }
    return result;
}

X11HotKeyBackend::ModifierMasks X11HotKeyBackend::readModifierMasks() const
{
    ModifierMasks masks{XCB_MOD_MASK_1, XCB_MOD_MASK_4, 0};
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!reply)
        return masks;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // The modifier that holds one of these keys, or 0.
    auto maskOf = [&](std::initializer_list<std::uint32_t> keysyms) -> std::uint16_t {
        for (std::uint32_t keysym : keysyms) {
            for (std::uint8_t keycode : keycodesFor(keysym)) {
                for (int modifier = 0; modifier < 8; ++modifier) {
                    for (int i = 0; i < perModifier; ++i) {
                        if (map[modifier * perModifier + i] == keycode)
                            return std::uint16_t(1u << modifier);
                    }
                }
            }
        }
        return 0;
    };
    if (const auto alt = maskOf({XK_Alt_L, XK_Alt_R, XK_Meta_L}))
        masks.alt = alt;
    if (const auto super = maskOf({XK_Super_L, XK_Super_R}))
        masks.super = super;
    masks.numLock = maskOf({XK_Num_Lock});
    return masks;
}

std::uint16_t X11HotKeyBackend::xModifiers(std::uint64_t modifierFlags) const
{
    std::uint16_t modifiers = 0;
    if (modifierFlags & ModifierFlag::command)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (modifierFlags & ModifierFlag::option)
        modifiers |= m_masks.alt;
    if (modifierFlags & ModifierFlag::shift)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (modifierFlags & ModifierFlag::control)
        modifiers |= m_masks.super;
    return modifiers;
}

std::vector<std::uint16_t> X11HotKeyBackend::lockVariants(std::uint16_t numLock)
{
    if (!numLock)
        return {0, lockMask};
    return {0, lockMask, numLock, std::uint16_t(lockMask | numLock)};
}

bool X11HotKeyBackend::grabKeys(const std::vector<std::uint8_t>& keycodes, std::uint16_t modifiers)
{
    // Send every grab first and collect the answers after: one round trip.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t keycode : keycodes) {
        for (std::uint16_t variant : lockVariants(m_masks.numLock)) {
            cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, modifiers | variant, keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Another client holds at least one variant. Release the ones we got:
        // a key that works only with Caps Lock off is worse than none.
        ungrabKeys(keycodes, modifiers, m_masks.numLock);
        xcb_flush(m_connection);
    }
    return !refused;
}

void X11HotKeyBackend::ungrabKeys(const std::vector<std::uint8_t>& keycodes, std::uint16_t modifiers,
                                  std::uint16_t numLock)
{
    for (std::uint8_t keycode : keycodes) {
        for (std::uint16_t variant : lockVariants(numLock))
            xcb_ungrab_key(m_connection, keycode, m_root, modifiers | variant);
    }
}

void X11HotKeyBackend::scheduleRead()
{
    // Replies read by a round trip may have queued events behind them that
    // the socket notifier will not announce again.
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_readScheduled = false;
            readEvents();
        },
        Qt::QueuedConnection);
}

void X11HotKeyBackend::readEvents()
{
    while (m_connection) {
        XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(m_connection));
        if (!event)
            break;
        handleEvent(event.get());
    }
    if (m_connection && xcb_connection_has_error(m_connection)) {
        qCWarning(log::HotKeys) << "Lost the X connection; hot keys are off until they are registered again";
        disconnect();
    }
}

void X11HotKeyBackend::handleEvent(xcb_generic_event_t* event)
{
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS: {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const auto released = m_lastRelease.find(press->detail);
        if (released != m_lastRelease.end() && released->second == press->time)
            return; // auto-repeat of a key still held
        const std::uint16_t modifiers = press->state & 0xff & ~(lockMask | m_masks.numLock);
        for (const auto& [id, registration] : m_registrations) {
            if (registration.modifiers != modifiers)
                continue;
            const auto& codes = registration.keycodes;
            if (std::find(codes.begin(), codes.end(), press->detail) == codes.end())
                continue;
            if (m_pressed) {
                const std::uint32_t pressedId = id;
                m_pressed(pressedId);
            }
            return;
        }
        return;
    }
    case XCB_KEY_RELEASE: {
        const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
        m_lastRelease[release->detail] = release->time;
        return;
    }
    case XCB_MAPPING_NOTIFY: {
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        if (mapping->request == XCB_MAPPING_POINTER)
            return;
        if (mapping->request == XCB_MAPPING_KEYBOARD)
            xcb_refresh_keyboard_mapping(m_symbols, mapping);
        keyboardChanged();
        return;
    }
    default:
        return;
    }
}

void X11HotKeyBackend::keyboardChanged()
{
    // A new layout or modifier map moves keysyms to other keys: take the
    // hot keys where they are now.
    const ModifierMasks oldMasks = m_masks;
    m_masks = readModifierMasks();
    for (auto& [id, registration] : m_registrations) {
        Registration updated = registration;
        resolve(updated);
        if (updated.keycodes == registration.keycodes && updated.modifiers == registration.modifiers
            && m_masks == oldMasks)
            continue;
        ungrabKeys(registration.keycodes, registration.modifiers, oldMasks.numLock);
        registration.keycodes.clear();
        if (!updated.keycodes.empty() && grabKeys(updated.keycodes, updated.modifiers)) {
            registration = updated;
        } else {
            qCInfo(log::HotKeys) << "Hot key" << id << "is not available with the new keyboard map";
            registration.modifiers = updated.modifiers;
        }
    }
    xcb_flush(m_connection);
    scheduleRead();
}

} // namespace stillwick::input
