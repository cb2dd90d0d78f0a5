// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/HeapMemory.h"

#include <malloc.h>

#include <mutex>

namespace stillwick {
namespace {

// Enough that the threads encoding a capture rarely wait for one another.
constexpr int kArenas = 4;
// Blocks of this size and more are mapped apart and unmapped when freed;
// smaller ones are reused from the heaps. Reading a screenshot's text makes
// and frees blocks of a few megabytes by the hundred (a band's copy, its
// black-and-white and distance images, the line recogniser's batches, the
// barcode reader's binarised copies): mapped apart, each was fresh memory,
// and zeroing and faulting in those pages was a third of a capture's CPU.
// Freed inside a heap, they serve the next band and the next capture;
// whatever is left free goes back once recognition is idle, and free ends
// past kTrimmedPast go at once, but while a hold lasts (60 s after 20
// captures of a 4K screen, no more stays resident than with blocks of 128 KB
// and more mapped apart).
// The largest value the allocator accepts: images beyond a 4K screen's are
// still mapped apart.
constexpr int kSeparatelyMapped = 32 * 1024 * 1024;
constexpr int kTrimmedPast = 4 * 1024 * 1024;

std::mutex g_holdMutex;
bool g_held = false;

} // namespace

void limitHeapRetention()
{
    ::mallopt(M_ARENA_MAX, kArenas);
    // Fixed values: the allocator no longer raises them after large blocks
    // are freed.
    ::mallopt(M_MMAP_THRESHOLD, kSeparatelyMapped);
    ::mallopt(M_TRIM_THRESHOLD, kTrimmedPast);
}

void holdFreedHeap()
{
    const std::lock_guard lock(g_holdMutex);
    if (g_held)
        return;
    ::mallopt(M_TRIM_THRESHOLD, kSeparatelyMapped);
    g_held = true;
}

void returnFreedHeap()
{
    {
        const std::lock_guard lock(g_holdMutex);
        if (g_held)
            ::mallopt(M_TRIM_THRESHOLD, kTrimmedPast);
        g_held = false;
    }
    ::malloc_trim(0);
}

} // namespace stillwick
