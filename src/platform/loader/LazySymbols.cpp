// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/loader/LazySymbols.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

extern "C" void* stillwick_resolve_lazy_symbol(StillwickLazyLibrary* library, std::size_t index)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!library->handle) {
        // Global, as if linked: a library loaded later (a Qt plug-in, a
        // library of another group) finds its symbols as it would have.
        library->handle = ::dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
        if (!library->handle) {
            std::fprintf(stderr, "stillwick: couldn't load %s: %s\n", library->soname, ::dlerror());
            std::abort();
        }
    }
    void* function = ::dlsym(library->handle, library->names[index]);
    if (!function) {
        std::fprintf(stderr, "stillwick: %s has no %s: %s\n", library->soname, library->names[index], ::dlerror());
        std::abort();
    }
    // Other threads may jump through the slot at any moment: one store.
    __atomic_store_n(&library->slots[index], function, __ATOMIC_RELEASE);
    return function;
}
