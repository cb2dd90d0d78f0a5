// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace stillwick {

// The system's own text for the error number `error` (an errno value), such
// as "No space left on device", for the messages of failed system calls.
QString systemError(int error);

} // namespace stillwick
