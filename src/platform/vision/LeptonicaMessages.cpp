// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/LeptonicaMessages.h"

#include "foundation/Log.h"

#include <leptonica/allheaders.h>

#include <mutex>

namespace stillwick::vision {
namespace {

// Trims the library's messages and logs them, through a handler installed once however many
// threads ask.
void toLog(const char* message)
{
    // The fixed format keeps percent signs literal.
    qCDebug(log::Vision, "%s", QByteArray(message).trimmed().constData());
}

} // namespace

void routeLeptonicaMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { leptSetStderrHandler(toLog); });
}

} // namespace stillwick::vision
