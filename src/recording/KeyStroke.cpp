// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/KeyStroke.h"

#include "platform/input/GlobalKeyMonitor.h"
#include "shortcuts/GlobalShortcut.h"

#include <algorithm>
#include <array>
#include <utility>

namespace stillwick {

namespace {

// Turns one key press into the text the keystroke display shows for it. A press is copied into a
// KeyStroke, and label() then picks a shortcut with its modifier prefix, a named key or typed
// text, or nothing when the mode leaves the stroke out. The space bar is missing from the name
// table, so label() tests for it by code before it falls back on a name or on characters.
constexpr std::uint16_t kSpaceBar = 49;

// Keys that type nothing worth reading, or type a control character, are
// spelled out with the names the toolkit gives them in shortcuts.
const std::array<std::pair<std::uint16_t, const char*>, 26> kNamedKeys{{
    {36, "Return"}, {76, "Enter"}, {48, "Tab"},  {51, "Backspace"}, {117, "Del"}, {53, "Esc"},   {123, "Left"},
    {124, "Right"}, {125, "Down"}, {126, "Up"},  {115, "Home"},     {119, "End"}, {116, "PgUp"}, {121, "PgDown"},
    {122, "F1"},    {120, "F2"},   {99, "F3"},   {118, "F4"},       {96, "F5"},   {97, "F6"},    {98, "F7"},
    {100, "F8"},    {101, "F9"},   {109, "F10"}, {103, "F11"},      {111, "F12"},
}};

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

KeyStroke KeyStroke::from(const input::KeyPress& press)
{
    KeyStroke stroke;
    stroke.keyCode = press.keyCode;
    stroke.characters = press.characters;
    stroke.charactersIgnoringModifiers = press.charactersIgnoringModifiers;
    stroke.command = press.command;
    stroke.option = press.option;
    stroke.control = press.control;
    stroke.shift = press.shift;
    return stroke;
}

std::optional<QString> KeyStroke::namedKey(std::uint16_t keyCode)
{
    for (const auto& [code, name] : kNamedKeys) {
        if (code == keyCode)
            return QString::fromLatin1(name);
    }
    return std::nullopt;
}

QString KeyStroke::modifierPrefix() const
{
    std::uint64_t flags = 0;
    if (control)
        flags |= ModifierFlag::control;
    if (option)
        flags |= ModifierFlag::option;
    if (shift)
        flags |= ModifierFlag::shift;
    if (command)
        flags |= ModifierFlag::command;
    // Written exactly as shortcut bindings are, with no key after it.
    return ShortcutBinding{0, flags, QString()}.displayText();
}

std::optional<KeyStroke::Label> KeyStroke::label(KeystrokeMode mode) const
{
    if (mode == KeystrokeMode::off)
        return std::nullopt;
    // A stroke without a key code skips the table and is judged by its characters alone.
    const std::optional<QString> named = keyCode ? namedKey(*keyCode) : std::nullopt;

    // A shortcut: Shift alone does not make one.
    if (command || option || control) {
        QString name;
        if (keyCode == kSpaceBar)
            name = QStringLiteral("Space");
        else if (named)
            name = *named;
        else
            name = charactersIgnoringModifiers.toUpper();
        // With neither a name nor characters only a bare prefix such as "Ctrl+" would be left, so
        // nothing is shown.
        if (name.isEmpty())
            return std::nullopt;
        return Label{modifierPrefix() + name, false};
    }

    // From here on Shift is the only modifier that can be held.
    if (keyCode == kSpaceBar) {
        if (mode == KeystrokeMode::all)
            return Label{QStringLiteral(" "), true};
        return std::nullopt;
    }
    // Named keys show in each mode but off, so Tab with Shift gives "Shift+Tab" even where typing
    // is hidden.
    if (named)
        return Label{(shift ? QStringLiteral("Shift+") : QString()) + *named, false};
    // One control character drops the whole text; it is not filtered out.
    if (mode == KeystrokeMode::all && !characters.isEmpty() && !hasControlCharacter(characters))
        return Label{characters, true};
    return std::nullopt;
}

} // namespace stillwick
