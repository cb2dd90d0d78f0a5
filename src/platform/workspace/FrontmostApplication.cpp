// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/FrontmostApplication.h"

namespace stillwick::workspace {

// Gives the empty answer in both functions: no application is in front, none is activated.
std::optional<RunningApplication> frontmostApplication()
{
    return std::nullopt;
}

bool activate(const RunningApplication&)
{
    return false;
}

} // namespace stillwick::workspace
