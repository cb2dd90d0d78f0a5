// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/BuildInfo.h"

// Given to this file alone (src/CMakeLists.txt): a new build number then
// compiles one file again, not the whole app.
#ifndef STILLWICK_BUILD_NUMBER
#define STILLWICK_BUILD_NUMBER ""
#endif
#ifndef STILLWICK_UPDATE_FEED_URL
#define STILLWICK_UPDATE_FEED_URL ""
#endif

namespace stillwick::BuildInfo {

QString shortVersion()
{
    return QStringLiteral(STILLWICK_VERSION);
}

QString buildNumber()
{
    return QStringLiteral(STILLWICK_BUILD_NUMBER);
}

QString updateFeedURL()
{
    return QStringLiteral(STILLWICK_UPDATE_FEED_URL);
}

} // namespace stillwick::BuildInfo
