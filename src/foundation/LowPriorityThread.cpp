// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/LowPriorityThread.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

namespace stillwick {

QThreadPool& lowPriorityPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        // Work still running when the application goes would outlive what
        // it uses: the text recogniser's engines and settings are torn down
        // with the process right after. What waits behind it is dropped.
        qAddPostRoutine([] {
            lowPriorityPool().clear();
            lowPriorityPool().waitForDone();
        });
        return made;
    }();
    return *pool;
}

void lowerThisThreadsPriority()
{
    // On Linux the nice value belongs to the thread. A pool thread that
    // expired and came back is a new thread, hence once per thread.
    static thread_local const bool lowered = ::setpriority(PRIO_PROCESS, ::gettid(), 10) == 0;
    Q_UNUSED(lowered);
}

} // namespace stillwick
