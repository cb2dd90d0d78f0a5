// SPDX-License-Identifier: GPL-3.0-or-later
// The endpoint is fixed when the program is built and never read from a
// setting or the environment, so that nothing can send the user's key
// anywhere else. Test programs build this file against a loopback server.
#include "history/SmartTags.h"

namespace stillwick::SmartTags {

QUrl endpoint()
{
    static const QUrl url(QStringLiteral(STILLWICK_SMART_TAGS_ENDPOINT));
    return url;
}

} // namespace stillwick::SmartTags
