// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/FileManager.h"

#include "platform/workspace/FileApplications.h"

namespace stillwick::workspace {

// Hands the path to revealFile, which selects the file or opens its folder.
void showInFolder(const QString& path)
{
    revealFile(path);
}

} // namespace stillwick::workspace
