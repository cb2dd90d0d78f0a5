// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/AppProgram.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace stillwick::AppProgram {

const char* launcherVariable()
{
    return "STILLWICK_LAUNCHER";
}

QString path()
{
    const QString launcher = qEnvironmentVariable(launcherVariable());
    // Only a program that is there: the variable outlives a moved install.
    if (!launcher.isEmpty()) {
        const QFileInfo info(launcher);
        if (info.isAbsolute() && info.isFile() && info.isExecutable())
            return info.filePath();
    }
    return QCoreApplication::applicationFilePath();
}

QString folder()
{
    return QFileInfo(path()).path();
}

} // namespace stillwick::AppProgram
