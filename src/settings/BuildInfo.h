// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the build records about itself for the About tab.
namespace stillwick::BuildInfo {

// The project's version ("0.1.0"); empty when the build names none.
QString shortVersion();
// The build's number (the commits the build was made from); empty when the
// build names none.
QString buildNumber();
// The update feed's address, a setting of the build.
QString updateFeedURL();

} // namespace stillwick::BuildInfo
