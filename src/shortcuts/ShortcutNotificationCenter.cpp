// SPDX-License-Identifier: GPL-3.0-or-later
#include "shortcuts/ShortcutNotificationCenter.h"

namespace stillwick {

ShortcutNotificationCenter& ShortcutNotificationCenter::shared()
{
    static auto* center = new ShortcutNotificationCenter();
    return *center;
}

} // namespace stillwick
