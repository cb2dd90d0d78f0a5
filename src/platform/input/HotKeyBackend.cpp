// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input/HotKeyBackend.h"

#include "platform/input/x11/X11HotKeyBackend.h"

namespace stillwick::input {

std::unique_ptr<HotKeyBackend> makeHotKeyBackend()
{
    return std::make_unique<X11HotKeyBackend>();
}

} // namespace stillwick::input
