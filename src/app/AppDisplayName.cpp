// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDisplayName.h"

#include <QGuiApplication>

namespace stillwick {

QString appDisplayName()
{
    // Qt answers the executable's file name for a name nobody set; that is
    // not a name to show.
    if (!QCoreApplication::instance())
        return QStringLiteral("Stillwick");
    const QString executable = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QString display = QGuiApplication::applicationDisplayName();
        if (display != executable)
            return display;
    }
    const QString name = QCoreApplication::applicationName();
    if (name != executable)
        return name;
    return QStringLiteral("Stillwick");
}

} // namespace stillwick
