// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace stillwick::workspace {

// Shows the file selected in a window of the user's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus); when no file
// manager answers that, opens the folder that holds it instead. Returns at
// once; the file manager is asked in the background.
void showInFolder(const QString& path);

} // namespace stillwick::workspace
