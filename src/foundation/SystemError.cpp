// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/SystemError.h"

#include <cstring>

namespace stillwick {

// Turns an errno value into text, decoded from the locale's encoding.
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace stillwick
