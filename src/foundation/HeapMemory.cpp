// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/HeapMemory.h"

#include <malloc.h>

namespace stillwick {
namespace {

// Enough that the threads encoding a capture rarely wait for one another.
constexpr int kArenas = 4;

} // namespace

void limitHeapArenas()
{
    ::mallopt(M_ARENA_MAX, kArenas);
}

void returnFreedHeap()
{
    ::malloc_trim(0);
}

} // namespace stillwick
