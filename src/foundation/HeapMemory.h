// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick {

// Caps the number of heaps the allocator keeps for threads. Every thread that
// allocates may otherwise get a heap of its own (up to eight per core), and
// each keeps the memory freed in it: after a capture's encoding and a
// reading on many threads, hundreds of megabytes stay with the process.
// Call first thing in main, before any thread starts.
void limitHeapArenas();

// Hands the free pages of every heap back to the system.
void returnFreedHeap();

} // namespace stillwick
