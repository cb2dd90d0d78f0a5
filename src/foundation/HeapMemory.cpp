// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/HeapMemory.h"

#include <malloc.h>

namespace stillwick {
namespace {

// Enough that the threads encoding a capture rarely wait for one another.
constexpr int kArenas = 4;
// Images, strips of them and the recognizer's page buffers are larger than
// this; the small blocks of everyday work are not.
constexpr int kSeparatelyMapped = 4 * 1024 * 1024;
constexpr int kTrimmedPast = 4 * 1024 * 1024;

} // namespace

void limitHeapRetention()
{
    ::mallopt(M_ARENA_MAX, kArenas);
    // Fixed values: the allocator no longer raises them after large blocks
    // are freed.
    ::mallopt(M_MMAP_THRESHOLD, kSeparatelyMapped);
    ::mallopt(M_TRIM_THRESHOLD, kTrimmedPast);
}

void returnFreedHeap()
{
    ::malloc_trim(0);
}

} // namespace stillwick
