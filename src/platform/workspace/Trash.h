// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace stillwick::workspace {

// Moves the file or folder into the user's Trash (the freedesktop Trash with
// its .trashinfo record). False on failure, with the system's reason in
// `error` when one is given. Safe on any thread.
bool moveToTrash(const QString& path, QString* error = nullptr);

} // namespace stillwick::workspace
