// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the test programs of a ThreadSanitizer build only
// (tests/CMakeLists.txt).
//
// Qt comes from the distribution, built without ThreadSanitizer: the thread
// pool hands a task to a thread that is already running under a lock the
// sanitizer cannot see, and a future's last reference frees its results
// after an atomic count it cannot see either. Every task we run in the
// background would then be reported as racing with the thread that made it.
// These definitions take the place of Qt's own for our programs, tell the
// sanitizer about the two hand-offs, and call Qt's: a task's data is
// published when its future is started and taken over when the pool thread
// first asks whether it was cancelled, and the results go to whoever drops
// the last reference.
#if defined(__SANITIZE_THREAD__)

#include <QFutureInterfaceBase>

#include <cstdlib>
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

// Qt's own definition of the member function with that (mangled) name,
// looked up in Qt's library itself: from the program, the first definition
// found would be the one below.
template <typename Function> Function qtDefinition(const char* symbol)
{
    void* qtCore = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* found = qtCore ? dlsym(qtCore, symbol) : nullptr;
    if (!found)
        std::abort();
    return reinterpret_cast<Function>(found);
}

// One address per future, shared by its copies: their result store.
void* handOffOf(const QFutureInterfaceBase* future)
{
    return const_cast<QtPrivate::ResultStoreBase*>(&future->resultStoreBase());
}

} // namespace

void QFutureInterfaceBase::reportStarted()
{
    static const auto qt = qtDefinition<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase13reportStartedEv");
    __tsan_release(handOffOf(this));
    qt(this);
}

bool QFutureInterfaceBase::isCanceled() const
{
    static const auto qt =
        qtDefinition<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    __tsan_acquire(handOffOf(this));
    return qt(this);
}

bool QFutureInterfaceBase::derefT() const noexcept
{
    static const auto qt = qtDefinition<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase6derefTEv");
    void* shared = handOffOf(this);
    __tsan_release(shared);
    const bool stillReferenced = qt(this);
    if (!stillReferenced)
        __tsan_acquire(shared);
    return stillReferenced;
}

#endif
