// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/MeasureFlow.h"

#include "foundation/Log.h"

namespace stillwick {

QCoro::Task<void> MeasureFlow::measure()
{
    log::notAvailable("Measuring");
    co_return;
}

} // namespace stillwick
