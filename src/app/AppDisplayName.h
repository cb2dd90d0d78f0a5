// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace stillwick {

// The name under which the app presents itself: the application's display
// name, else its name, else "Stillwick".
QString appDisplayName();

} // namespace stillwick
