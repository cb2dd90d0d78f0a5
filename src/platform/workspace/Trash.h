// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace stillwick::workspace {

// Moves the file or folder into the user's Trash (the freedesktop Trash with
// its .trashinfo record). False on failure, with the system's reason in
// `error` when one is given. Safe on any thread.
bool moveToTrash(const QString& path, QString* error = nullptr);

// The same, giving where the item now is in the Trash, so that it can be put
// back; nothing on failure.
std::optional<QString> moveToTrashReturningPath(const QString& path, QString* error = nullptr);

} // namespace stillwick::workspace
