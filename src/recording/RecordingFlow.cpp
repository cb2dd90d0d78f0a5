// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingFlow.h"

#include "foundation/Log.h"

namespace stillwick {

QCoro::Task<void> RecordingFlow::recordScreen()
{
    log::notAvailable("Screen recording");
    co_return;
}

} // namespace stillwick
