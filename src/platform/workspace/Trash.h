// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace stillwick::workspace {

// Moves the file or folder into the user's Trash (the freedesktop Trash with
// its .trashinfo record). False on failure, with the system's reason in
// `error` when one is given; on success `pathInTrash`, when given, says
// where the item now is, so that it can be put back. Safe on any thread.
bool moveToTrash(const QString& path, QString* error = nullptr, QString* pathInTrash = nullptr);

} // namespace stillwick::workspace
