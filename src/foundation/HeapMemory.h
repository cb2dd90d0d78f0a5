// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick {

// Keeps the allocator from holding on to memory the app has freed, without
// making every large block fresh memory. Every thread that allocates may
// otherwise get a heap of its own (up to eight per core), and each keeps
// what was freed in it; and once a block as large as a screen's image has
// been freed, the allocator keeps up to 64 MB free at the heaps' ends, where
// handing memory back does not reach. So: at most four heaps for threads,
// only blocks of 32 MB and more (images beyond a 4K screen's) mapped apart,
// and free ends trimmed past 4 MB. Call first thing in main, before any
// thread starts.
void limitHeapRetention();

// Lets the heaps keep what is freed at their ends, up to blocks that are
// mapped apart, until returnFreedHeap(). For a burst of work that makes and
// frees blocks of a few megabytes over and over (reading a screenshot: a
// band's copies, the code reader's images, the line recogniser's batches):
// trimmed past 4 MB, each such block went back to the system when freed and
// came back as fresh memory, page by page, the next time (about a fifth of a
// capture's CPU).
void holdFreedHeap();

// Hands the free pages of every heap back to the system, and ends a hold.
void returnFreedHeap();

} // namespace stillwick
