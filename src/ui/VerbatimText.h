// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace stillwick {

// A text to show as it is on a button or in a menu, which would take an "&"
// in it for the mark of a keyboard mnemonic: "R&D Team" would read "RD Team".
QString verbatimText(QString text);

} // namespace stillwick
