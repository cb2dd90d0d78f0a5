// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/QuickAccessStatus.h"

namespace stillwick {

// Stores the count before it emits, so a slot that reads sensitiveCount() back already gets the
// new value.
void QuickAccessStatus::setSensitiveCount(int count)
{
    if (count == m_sensitiveCount)
        return;
    m_sensitiveCount = count;
    Q_EMIT sensitiveCountChanged(count);
}

} // namespace stillwick
