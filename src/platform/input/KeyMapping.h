// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Stored shortcuts keep the key codes and modifier bits they have always
// been stored with: virtual key codes of the ANSI layout and the modifier
// bits below; each hot-key backend maps them to its own keyboard.
namespace stillwick {

namespace ModifierFlag {
inline constexpr std::uint64_t control = 0x40000; // the Super key here
inline constexpr std::uint64_t option = 0x80000; // Alt
inline constexpr std::uint64_t shift = 0x20000; // Shift
inline constexpr std::uint64_t command = 0x100000; // Ctrl
// The four bits a hot key is registered with; every other bit is dropped.
inline constexpr std::uint64_t all = control | option | shift | command;
} // namespace ModifierFlag

} // namespace stillwick
