// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/TerminationSignals.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>

namespace {

// Qt aborts without a display; say what is wrong instead.
bool hasGraphicalSession()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
    if (!hasGraphicalSession()) {
        std::fprintf(stderr,
                     "stillwick-app: no graphical session found (DISPLAY is not set).\n"
                     "Stillwick lives in the tray of a desktop session; start it from one.\n");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stillwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Stillwick"));
    QApplication::setDesktopFileName(stillwick::Folders::appId());
    QApplication::setQuitOnLastWindowClosed(false);
    stillwick::quitOnTerminationSignals(app);

    // One instance per session: the bus name is the lock.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        if (!bus.registerService(stillwick::Folders::appId())) {
            qCInfo(stillwick::log::App) << "Stillwick is already running";
            return 0;
        }
    } else {
        qCWarning(stillwick::log::App) << "No session bus; running without single-instance protection";
    }

    QSystemTrayIcon tray(QIcon(QStringLiteral(":/stillwick/icons/stillwick-tray.svg")));
    QMenu menu;
    menu.addAction(QObject::tr("Quit Stillwick"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("Stillwick"));
    tray.show();

    return app.exec();
}
