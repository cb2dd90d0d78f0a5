// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/input/KeyMapping.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace stillwick {

class UserDefaults;

// The modifier bits of a binding (control, option, shift, command, all)
// come with the key mapping; these two are the shortcuts' own.
namespace ModifierFlag {
// A recorded shortcut needs at least one of these.
inline constexpr std::uint64_t required = control | option | command;
// Every default binding: Ctrl+Alt+Shift.
inline constexpr std::uint64_t defaultFlags = option | shift | command;
} // namespace ModifierFlag

// One stored key binding: the key's virtual key code on the ANSI layout, the
// modifier bits above, and the key's text as shown (already upper case).
struct ShortcutBinding {
    std::uint32_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    QString key;

    bool operator==(const ShortcutBinding&) const = default;

    // "Ctrl+Alt+Shift+4": each set modifier, then the key text.
    QString displayText() const;

    // The stored JSON object {"keyCode", "modifierFlags", "key"}.
    QByteArray toJSON() const;
    // Needs all three members with the right types; other members are
    // ignored. Nothing for anything else.
    static std::optional<ShortcutBinding> fromJSON(const QByteArray& data);
};

// The twelve actions that a global shortcut can start.
enum class GlobalShortcut {
    allInOne,
    captureArea,
    captureWindow,
    captureFullscreen,
    repeatLastArea,
    delayedCapture,
    captureScrolling,
    captureText,
    pickColor,
    measure,
    recordScreen,
    showHistory,
};

template <> struct EnumCases<GlobalShortcut> {
    static constexpr std::array<std::pair<GlobalShortcut, std::string_view>, 12> all{{
        {GlobalShortcut::allInOne, "allInOne"},
        {GlobalShortcut::captureArea, "captureArea"},
        {GlobalShortcut::captureWindow, "captureWindow"},
        {GlobalShortcut::captureFullscreen, "captureFullscreen"},
        {GlobalShortcut::repeatLastArea, "repeatLastArea"},
        {GlobalShortcut::delayedCapture, "delayedCapture"},
        {GlobalShortcut::captureScrolling, "captureScrolling"},
        {GlobalShortcut::captureText, "captureText"},
        {GlobalShortcut::pickColor, "pickColor"},
        {GlobalShortcut::measure, "measure"},
        {GlobalShortcut::recordScreen, "recordScreen"},
        {GlobalShortcut::showHistory, "showHistory"},
    }};
};

// The action's name in menus and settings.
QString title(GlobalShortcut shortcut);

// The binding an action has until the user changes it.
ShortcutBinding defaultBinding(GlobalShortcut shortcut);

// The settings key of a changed binding: "shortcut.<raw value>".
QString bindingKey(GlobalShortcut shortcut);

// The current binding: the stored one when it decodes, else the default.
ShortcutBinding binding(GlobalShortcut shortcut, const UserDefaults& defaults);

// Stores a binding (nothing, or the default, removes the stored one) and
// posts StillwickGlobalShortcutsChanged.
void setBinding(GlobalShortcut shortcut, const std::optional<ShortcutBinding>& newBinding, UserDefaults& defaults);

} // namespace stillwick
