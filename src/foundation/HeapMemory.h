// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick {

// Keeps the allocator from holding on to memory the app has freed. Every
// thread that allocates may otherwise get a heap of its own (up to eight per
// core), and each keeps what was freed in it; and once a block as large as a
// screen's image has been freed, the allocator serves blocks of up to 32 MB
// from those heaps and keeps up to 64 MB free at their ends, where handing
// memory back does not reach. After one 4K capture and its reading that was
// over 60 MB that stayed. So: at most four heaps for threads, blocks of
// 128 KB and more mapped apart and unmapped when freed, and free ends trimmed
// past 4 MB. Call first thing in main, before any thread starts.
void limitHeapRetention();

// Hands the free pages of every heap back to the system.
void returnFreedHeap();

} // namespace stillwick
