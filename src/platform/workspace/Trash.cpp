// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/Trash.h"

#include "foundation/Folders.h"

#include <QFile>

namespace stillwick::workspace {

bool moveToTrash(const QString& path, QString* error)
{
    return moveToTrashReturningPath(path, error).has_value();
}

std::optional<QString> moveToTrashReturningPath(const QString& path, QString* error)
{
    // Qt makes the home Trash only inside an existing data folder; without
    // one it would put "files" and "info" in the working folder.
    Folders::makePath(Folders::applicationSupport(),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(path);
    if (file.moveToTrash())
        return file.fileName();
    if (error)
        *error = file.errorString();
    return std::nullopt;
}

} // namespace stillwick::workspace
