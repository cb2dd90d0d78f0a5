// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input/KeyTranslation.h"

#include "platform/input/x11/X11KeyMapping.h"

#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <memory>
#include <utility>

namespace stillwick::input {

namespace {

// The keysym on the first level of an X keycode, read through the toolkit's
// own connection, so that it is the keyboard the key press came from.
std::optional<std::uint32_t> firstLevelKeysym(std::uint32_t keycode)
{
    if (keycode < 8 || keycode > 255)
        return std::nullopt;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    // The mapping changes only with the layout; reading it per key press is
    // cheap enough for a recorder that takes one key.
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(connection),
                                                                                &xcb_key_symbols_free);
    if (!symbols)
        return std::nullopt;
    const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols.get(), xcb_keycode_t(keycode), 0);
    if (keysym == XCB_NO_SYMBOL)
        return std::nullopt;
    return keysym;
}

// The character a keysym types, for the keys a binding shows by their
// character.
QString characterOf(std::uint32_t keysym)
{
    char32_t code = 0;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        code = keysym;
    else if ((keysym & 0xFF000000) == 0x01000000)
        code = keysym & 0x00FFFFFF;
    else if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        code = U'0' + (keysym - XK_KP_0);
    if (code == 0)
        return {};
    return QString::fromUcs4(&code, 1);
}

} // namespace

std::optional<std::uint32_t> keysymForQtKey(int qtKey)
{
    // Printable keys share their code with Latin-1 keysyms; letters are
    // named by their lower-case keysym, which the key types alone.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return std::uint32_t(qtKey - Qt::Key_A + XK_a);
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_ydiaeresis)
        return std::uint32_t(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return std::uint32_t(XK_F1 + (qtKey - Qt::Key_F1));
    static constexpr std::pair<int, std::uint32_t> named[] = {
        {Qt::Key_Return, XK_Return}, {Qt::Key_Enter, XK_KP_Enter},      {Qt::Key_Tab, XK_Tab},
        {Qt::Key_Backtab, XK_Tab},   {Qt::Key_Backspace, XK_BackSpace}, {Qt::Key_Delete, XK_Delete},
        {Qt::Key_Escape, XK_Escape}, {Qt::Key_Left, XK_Left},           {Qt::Key_Right, XK_Right},
        {Qt::Key_Up, XK_Up},         {Qt::Key_Down, XK_Down},           {Qt::Key_Home, XK_Home},
        {Qt::Key_End, XK_End},       {Qt::Key_PageUp, XK_Prior},        {Qt::Key_PageDown, XK_Next},
        {Qt::Key_Insert, XK_Insert},
    };
    for (const auto& [key, keysym] : named) {
        if (key == qtKey)
            return keysym;
    }
    return std::nullopt;
}

std::optional<PressedKey> pressedKeyForKeysym(std::uint32_t keysym)
{
    // A letter keysym in upper case (from a layout that reports it so) names
    // the same key.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    const std::optional<std::uint32_t> keyCode = keyCodeForKeysym(keysym);
    if (!keyCode)
        return std::nullopt;
    return PressedKey{*keyCode, characterOf(keysym)};
}

std::optional<PressedKey> pressedKey(int qtKey, std::uint32_t nativeScanCode)
{
    if (nativeScanCode != 0) {
        if (const std::optional<std::uint32_t> keysym = firstLevelKeysym(nativeScanCode))
            return pressedKeyForKeysym(*keysym);
    }
    if (const std::optional<std::uint32_t> keysym = keysymForQtKey(qtKey))
        return pressedKeyForKeysym(*keysym);
    return std::nullopt;
}

} // namespace stillwick::input
