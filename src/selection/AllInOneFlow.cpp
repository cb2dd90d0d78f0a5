// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/AllInOneFlow.h"

#include "foundation/Log.h"

namespace stillwick {

QCoro::Task<void> AllInOneFlow::allInOne()
{
    log::notAvailable("The all-in-one capture");
    co_return;
}

} // namespace stillwick
