// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/ScrollingCaptureFlow.h"

#include "foundation/Log.h"

namespace stillwick {

QCoro::Task<void> ScrollingCaptureFlow::captureScrolling(ScrollingCaptureTarget)
{
    log::notAvailable("Scrolling capture");
    co_return;
}

} // namespace stillwick
