// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

namespace stillwick {

// The system's fixed-pitch font at the size of `base`: for texts whose
// digits must keep one width as they change (Qt offers no font feature for
// tabular figures here) and for key names set apart.
QFont monospacedFont(const QFont& base);

} // namespace stillwick
