// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/BackgroundPool.h"

#include <QCoreApplication>

namespace stillwick {

QThreadPool& backgroundPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("background"));
        // Work that ended after the application would reach for it.
        qAddPostRoutine([] { backgroundPool().waitForDone(); });
        return made;
    }();
    return *pool;
}

} // namespace stillwick
