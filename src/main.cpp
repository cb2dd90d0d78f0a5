// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PermissionsManager.h"
#include "automation/ApplicationService.h"
#include "automation/URLCommandHandler.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/TerminationSignals.h"
#include "shortcuts/GlobalShortcut.h"
#include "shortcuts/HotKeyCenter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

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

// The links on the command line: what the desktop file's %u hands over.
QStringList linksFromArguments(const QStringList& arguments)
{
    QStringList links;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-')))
            links.append(arguments[i]);
    }
    return links;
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
    const QStringList links = linksFromArguments(QApplication::arguments());

    // One instance per session: the bus name is the lock. A second start
    // hands its links to the first and leaves.
    QDBusConnection bus = QDBusConnection::sessionBus();
    stillwick::ApplicationService service(bus);
    if (bus.isConnected()) {
        if (!service.claim()) {
            if (links.isEmpty()) {
                qCInfo(stillwick::log::App) << "Stillwick is already running";
                return 0;
            }
            QString error;
            if (!stillwick::ApplicationService::openInRunningInstance(bus, links, &error)) {
                std::fprintf(stderr, "stillwick-app: couldn't reach the running Stillwick: %s\n", qPrintable(error));
                return 1;
            }
            return 0;
        }
    } else {
        qCWarning(stillwick::log::App) << "No session bus; running without single-instance protection";
    }

    // Until the app model takes them over: the coordinator, the screenshot
    // hot keys and the links.
    stillwick::PermissionsManager permissions;
    stillwick::CaptureCoordinator coordinator(permissions);
    for (const stillwick::GlobalShortcut shortcut :
         {stillwick::GlobalShortcut::captureArea, stillwick::GlobalShortcut::captureWindow,
          stillwick::GlobalShortcut::captureFullscreen}) {
        const stillwick::ShortcutBinding binding = stillwick::binding(shortcut);
        const auto token = stillwick::HotKeyCenter::shared().registerHotKey(
            binding.keyCode, binding.modifierFlags, [&coordinator, shortcut] { coordinator.perform(shortcut); });
        if (!token)
            qCWarning(stillwick::log::HotKeys).noquote()
                << QStringLiteral("%1 is taken by another program").arg(binding.displayText());
    }
    stillwick::URLCommandHandler urlHandler(
        [&coordinator](stillwick::StillwickCommand command) { return coordinator.run(command); });
    service.setLinkHandler([&urlHandler](const QString& link) { urlHandler.handleURL(link); });

    QSystemTrayIcon tray(QIcon(QStringLiteral(":/stillwick/icons/stillwick-tray.svg")));
    QMenu menu;
    menu.addAction(QObject::tr("Quit Stillwick"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("Stillwick"));
    tray.show();

    // Started by a link: run it once the app is up.
    QTimer::singleShot(0, &urlHandler, [&urlHandler, links] {
        for (const QString& link : links)
            urlHandler.handleURL(link);
    });

    return app.exec();
}
