// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the programs of a ThreadSanitizer build only
// (tests/CMakeLists.txt).
//
// Qt comes from the distribution, built without the sanitizer. It sees none
// of Qt's own loads, stores, atomics or futex locks; it sees only Qt's calls
// into the C library, which it wraps: memcpy, memmove, malloc, free,
// pthread_*. Two such calls on two threads that one of Qt's QMutexes keeps
// apart then look like a race. Qt guards its posted-event lists and its
// thread pool's lists of idle threads that way, so every program that posts
// events from two threads, or runs tasks on two pooled threads, shows races
// inside QtCore alone, in functions of its own that have no exported name a
// suppression could give. Likewise libdbus's connection, and the GLib main
// context that runs a thread's Qt event loop, both made on Qt's D-Bus thread
// and handed to the others through QtCore.
//
// The sanitizer offers each report to __tsan::OnReport before printing it;
// this definition takes the place of its default one and drops a data race
// when the access on each side was made by the code of Qt, libdbus or GLib:
// the first frame of each stack above the sanitizer's wrappers lies in one of
// their libraries. A race in which our code, or Qt's inline code compiled
// into it, makes one of the two accesses is still reported, as is one between
// two accesses in any other library. What goes unseen with Qt's own races is
// one between two calls into Qt's library on a value of ours shared without a
// lock (a QString appended to on two threads): nothing in the report tells
// the two apart. A race dropped here is worked out in full again each time it
// recurs (the sanitizer remembers only the ones it prints or suppresses by
// name), so an entry in tests/tsan-suppressions.txt is the cheaper choice
// wherever a name picks a race out.
#if defined(__SANITIZE_THREAD__)

#include <cstdint>
#include <cstring>
#include <dlfcn.h>

extern "C" {
// The sanitizer's interface for debuggers to read a report.
int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount, int* accessCount,
                           int* locationCount, int* mutexCount, int* threadCount, int* uniqueThreadCount,
                           void** sleepTrace, std::uintptr_t traceSize);
int __tsan_get_report_mop(void* report, std::uintptr_t index, int* thread, void** address, int* size, int* write,
                          int* atomic, void** trace, std::uintptr_t traceSize);
}

namespace __tsan {
class ReportDesc;
bool OnReport(const ReportDesc* report, bool suppressed);
} // namespace __tsan

namespace {

// The code below runs inside the sanitizer while it holds its own locks: an
// access it checked there would have it report again and wait for itself. So
// none of it is instrumented, and nothing is kept between reports.
#define STILLWICK_UNCHECKED __attribute__((no_sanitize_thread))

// Whether the access was made by code of Qt's, libdbus's or GLib's libraries;
// false when that cannot be told.
STILLWICK_UNCHECKED bool madeByQtOrItsLibraries(void* report, int access)
{
    constexpr std::uintptr_t depth = 16;
    void* trace[depth] = {};
    int thread = 0;
    int size = 0;
    int write = 0;
    int atomic = 0;
    void* address = nullptr;
    Dl_info sanitizer{};
    if (!__tsan_get_report_mop(report, static_cast<std::uintptr_t>(access), &thread, &address, &size, &write, &atomic,
                               trace, depth)
        || dladdr(reinterpret_cast<void*>(&__tsan_get_report_mop), &sanitizer) == 0)
        return false;
    for (void* pc : trace) {
        Dl_info info{};
        if (!pc || dladdr(pc, &info) == 0 || !info.dli_fname)
            return false;
        if (info.dli_fbase == sanitizer.dli_fbase)
            continue;
        const char* slash = std::strrchr(info.dli_fname, '/');
        const char* name = slash ? slash + 1 : info.dli_fname;
        return std::strncmp(name, "libQt6", 6) == 0 || std::strncmp(name, "libdbus-1.so", 12) == 0
            || std::strncmp(name, "libglib-2.0.so", 14) == 0;
    }
    return false;
}

} // namespace

STILLWICK_UNCHECKED bool __tsan::OnReport(const ReportDesc* desc, bool suppressed)
{
    if (suppressed)
        return true;
    void* report = const_cast<ReportDesc*>(desc);
    const char* description = nullptr;
    int count = 0;
    int stacks = 0;
    int accesses = 0;
    int locations = 0;
    int mutexes = 0;
    int threads = 0;
    int uniqueThreads = 0;
    void* sleep = nullptr;
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &accesses, &locations, &mutexes, &threads,
                                &uniqueThreads, &sleep, 1)
        || !description || std::strcmp(description, "data-race") != 0 || accesses < 2)
        return false;
    for (int access = 0; access < accesses; ++access) {
        if (!madeByQtOrItsLibraries(report, access))
            return false;
    }
    return true;
}

#endif
