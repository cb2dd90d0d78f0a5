// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/ResourceLimits.h"

#include <algorithm>

#include <sys/resource.h>

namespace stillwick {

void raiseOpenFileLimit()
{
    // Plenty, while keeping tables indexed by descriptor small where the
    // hard limit is unlimited.
    constexpr rlim_t ceiling = 1 << 20;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? ceiling : std::min(limit.rlim_max, ceiling);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace stillwick
