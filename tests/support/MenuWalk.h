// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QMenu;

namespace stillwick::test {

// A menu as its rows read, one string per row, submenus indented by two
// spaces under their title:
//   "Capture Area\tCtrl+Alt+Shift+4"   an entry with its key equivalent
//   "Capture with Timer >"             a submenu
//   "---"                              a divider
//   "Open Project… [disabled]"         an entry that cannot be chosen
// Texts are shown as the menu shows them ("&&" is one "&").
QStringList walkMenu(const QMenu* menu);

} // namespace stillwick::test
