// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace stillwick::input {

// The X keysym of the key at that place of the ANSI layout (0 is "a", 21
// is "4", 122 is F1), or nothing for a code that names no key we know.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode);

// The other way: the ANSI key code of the key whose first level types
// `keysym`, or nothing.
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym);

} // namespace stillwick::input
