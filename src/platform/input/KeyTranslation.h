// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace stillwick::input {

// A pressed key as stored bindings name it: the virtual key code of the key
// at that place of the ANSI layout, and the character the key types without
// any modifier ("3" for the key that types "#" with Shift), empty for keys
// that type none.
struct PressedKey {
    std::uint32_t keyCode = 0;
    QString characters;

    bool operator==(const PressedKey&) const = default;
};

// The key of a key press the toolkit reported: from its X keycode
// (`nativeScanCode`) on the keyboard's first level when the application runs
// on an X server, else from the toolkit's key (`qtKey`, a Qt::Key). Nothing
// for a key that has no place on the ANSI layout.
std::optional<PressedKey> pressedKey(int qtKey, std::uint32_t nativeScanCode);

// The same from an X keysym, without asking any server.
std::optional<PressedKey> pressedKeyForKeysym(std::uint32_t keysym);

// The keysym a toolkit key stands for when the key is pressed alone (Qt::Key_A
// is "a"); nothing for keys without one.
std::optional<std::uint32_t> keysymForQtKey(int qtKey);

} // namespace stillwick::input
