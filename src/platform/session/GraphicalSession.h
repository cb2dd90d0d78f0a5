// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace stillwick {

// Whether this process can reach a desktop to live in. Qt aborts when the
// display it was told to use cannot be opened; the app checks first and says
// what is wrong in its own words.
namespace GraphicalSession {

// Nothing when the session is usable, else a sentence for the terminal.
std::optional<QString> problem();

} // namespace GraphicalSession

} // namespace stillwick
