// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/HeapMemory.h"

#include <malloc.h>

namespace stillwick {
namespace {

// Enough that the threads encoding a capture rarely wait for one another.
constexpr int kArenas = 4;
// Images, strips of them and the recognizer's page and line buffers are
// larger than this; the small blocks of everyday work are not. Mapped apart,
// the large blocks leave no free holes in the heaps between the small ones
// that live on (each hole keeps a page or two resident even once trimmed):
// after 20 captures read for search, 5 MB less stays resident than with
// blocks of 4 MB and more mapped apart.
constexpr int kSeparatelyMapped = 128 * 1024;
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
