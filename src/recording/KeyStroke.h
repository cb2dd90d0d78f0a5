// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace stillwick {

namespace input {
struct KeyPress;
}

// One key going down, as the keystroke display reads it. Modifiers are
// named as stored shortcuts name them: command is the Ctrl key, option Alt,
// control Super.
struct KeyStroke {
    // The key's ANSI virtual key code (36 Return, 49 the space bar, 122 F1);
    // nothing for a key that layout does not have.
    std::optional<std::uint16_t> keyCode;
    QString characters;
    QString charactersIgnoringModifiers;
    bool command = false;
    bool option = false;
    bool control = false;
    bool shift = false;

    static KeyStroke from(const input::KeyPress& press);

    struct Label {
        QString text;
        // Typed text (letters, the space bar), as opposed to a shortcut or a
        // named key.
        bool typed = false;
        bool operator==(const Label&) const = default;
    };
    // What the stroke shows in `mode`: "Ctrl+Shift+4", "Return", "Shift+Tab",
    // typed letters in mode all; nothing for what the mode leaves out.
    std::optional<Label> label(KeystrokeMode mode) const;

    // The held modifiers in the desktop's order, each followed by "+":
    // "Super+Ctrl+Alt+Shift+".
    QString modifierPrefix() const;

    // The name of a key the display spells out ("Return", "Esc", "F5"), by
    // key code; nothing for other keys.
    static std::optional<QString> namedKey(std::uint16_t keyCode);
};

} // namespace stillwick
