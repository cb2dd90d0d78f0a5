// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InstanceLock.h"
#include "app/OrderlyQuit.h"
#include "app/Relaunch.h"
#include "app/StatusItem.h"
#include "app/StillwickApp.h"
#include "automation/ApplicationService.h"
#include "foundation/Async.h"
#include "foundation/Folders.h"
#include "foundation/HeapMemory.h"
#include "foundation/Log.h"
#include "foundation/LowPriorityThread.h"
#include "foundation/RepeatedLineFilter.h"
#include "foundation/ResourceLimits.h"
#include "foundation/TerminationSignals.h"
#include "platform/imageio/ImageSource.h"
#include "platform/session/GraphicalSession.h"
#include "platform/vision/TesseractText.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QIcon>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char* argv[])
{
    stillwick::limitHeapRetention();
    const stillwick::log::RepeatedLineFilter repeatedLines;
    if (const auto problem = stillwick::GraphicalSession::problem()) {
        std::fprintf(stderr,
                     "stillwick-app: %s\n"
                     "Stillwick lives in the tray of a desktop session; start it from one.\n",
                     qPrintable(*problem));
        return 1;
    }
    stillwick::raiseOpenFileLimit();
    // Before any thread reads a picture: Qt's readers take every picture
    // within the app's own limit.
    stillwick::applyStillLimitsToQtReaders();

    // A relaunch waits for the instance it replaces, which holds the bus
    // name and the hot keys until it has ended.
    stillwick::waitForRelaunchingInstance();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stillwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Stillwick"));
    QApplication::setDesktopFileName(stillwick::Folders::appId());
    QApplication::setQuitOnLastWindowClosed(false);
    stillwick::quitOnTerminationSignals(app);
    const QStringList uris = stillwick::ApplicationService::urisFromArguments(QApplication::arguments());

    // One instance per session: the bus name is the lock. A second start
    // hands its links and files to the first and leaves.
    QDBusConnection bus = QDBusConnection::sessionBus();
    stillwick::ApplicationService service(bus);
    if (bus.isConnected()) {
        if (!service.claim()) {
            if (uris.isEmpty()) {
                std::fputs("Stillwick is already running.\n", stderr);
                return 0;
            }
            QString error;
            if (!stillwick::ApplicationService::openInRunningInstance(bus, uris, &error)) {
                std::fprintf(stderr, "stillwick-app: couldn't reach the running Stillwick: %s\n", qPrintable(error));
                return 1;
            }
            return 0;
        }
    } else {
        qCWarning(stillwick::log::App) << "No session bus; links from other programs can't reach this instance";
    }
    // One instance per home folder as well: a session of its own has a bus
    // of its own.
    QString lockProblem;
    const auto lock = stillwick::InstanceLock::acquire(stillwick::InstanceLock::defaultPath(), &lockProblem);
    if (!lock) {
        std::fprintf(stderr, "stillwick-app: %s\n", qPrintable(lockProblem));
        return 1;
    }

    stillwick::StillwickApp stillwick(service.isClaimed() ? &service : nullptr);
    stillwick.openURIs(uris);
    // A quit waits until a running recording is finished and the exports
    // under way have stopped: the event loop must outlive their threads.
    const stillwick::OrderlyQuit orderlyQuit(app, [&stillwick] { return stillwick.windDown(); });
    // What the tray icon does not need waits until the icon is in the tray:
    // the windows' icon (every window draws it for the window manager, the
    // tray icon's own included, and the icon's window is mapped only once the
    // event loop is free to) and the fonts. Reading the fonts' configuration
    // and caches takes the better part of a second (seconds on a busy
    // machine): done on the pool, it is not done on the main thread when the
    // first window lays out its text. Waited for before the application,
    // which owns the font database, goes.
    QFuture<void> fonts;
    QObject::connect(&stillwick.statusItem(), &stillwick::StatusItem::inTray, &app, [&fonts] {
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/stillwick/icons/stillwick-tray.svg")));
        fonts = stillwick::runInBackground([] { (void)QFontDatabase::families(); });
    });

    const int status = app.exec();
    // Nothing reads the signals from here on: a further quit ends the process
    // without waiting for what follows.
    stillwick::endAtOnceOnTerminationSignals(status);
    const auto end = [status](const char* why) {
        std::fprintf(stderr, "stillwick-app: ending: %s\n", why);
        std::fflush(nullptr);
        std::_Exit(status);
    };
    if (orderlyQuit.leftWorkBehind()) {
        // What the quit did not wait for holds threads of the pools, which
        // the rest of the exit waits for as they go; what it has not kept is
        // named in the log already.
        end("the work left behind at quitting is not waited for");
    }
    // The quit's bound holds for the whole exit.
    const auto deadline =
        orderlyQuit.deadline().value_or(std::chrono::steady_clock::now() + stillwick::OrderlyQuit::defaultBound);
    std::thread([deadline, end] {
        std::this_thread::sleep_until(deadline);
        end("the exit outlived the quit's bound");
    }).detach();
    // Reading a screenshot for search may still be under way on its thread.
    // The recognizer's engines are torn down with the process: the reading
    // must end first. It stops at its next line and what was queued behind it
    // is dropped (nothing half-read is stored: the next launch queues it
    // again).
    stillwick::lowPriorityPool().clear();
    stillwick::vision::abandonReadings();
    stillwick::lowPriorityPool().waitForDone();
    fonts.waitForFinished();
    return status;
}
