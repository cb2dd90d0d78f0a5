// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The run-time half of the libraries that are loaded on first use
// (cmake/LazyLibraries.cmake): each such library's stubs share one of these,
// and the first call of each stub comes here.
extern "C" {

struct StillwickLazyLibrary {
    // What the library is loaded by.
    const char* soname;
    // The functions the stubs stand for, and the slot each jumps through.
    const char* const* names;
    void** slots;
    // Once loaded.
    void* handle;
};

// Loads the library the first time, looks up its function `index`, puts it
// in the function's slot (later calls go straight to it) and returns it. A
// library or function that cannot be found ends the program with a message:
// they are part of the installation, like the libraries the program links.
void* stillwick_resolve_lazy_symbol(StillwickLazyLibrary* library, std::size_t index);
}
