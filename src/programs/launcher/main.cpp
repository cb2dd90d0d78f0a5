// SPDX-License-Identifier: GPL-3.0-or-later
// stillwick-app: the command users, the desktop file and the stillwick shell
// command run. When Stillwick already runs in this session, it hands the
// links and files it was given to that instance over the session bus and
// leaves; otherwise it becomes the app, the program installed among those
// users never start themselves, in this same process. It links only QtCore
// and QtDBus: handing a link over must not cost the start of the whole app
// with its recognition, imaging and media libraries.
#include "automation/ApplicationService.h"
#include "foundation/AppProgram.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

using namespace stillwick;

namespace {

constexpr char kUsage[] = "Usage: stillwick-app [LINK | FILE]...\n"
                          "Capture, annotate and share what is on your screen.\n"
                          "\n"
                          "Starts Stillwick in the tray of this desktop session. When Stillwick is\n"
                          "already running, hands the links and files to it and leaves.\n"
                          "\n"
                          "  LINK   a stillwick: link, such as stillwick://capture/area\n"
                          "  FILE   an image or a project to open in the editor\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     show this help and leave\n"
                          "      --version  show the version and leave\n";

// Set by an instance that starts its own successor: the successor must
// become the app even though its predecessor still holds the bus name.
constexpr char kRelaunchedBy[] = "STILLWICK_RELAUNCHED_BY";

// The app, beside this program in the build tree or in the libexec folder
// of an installation.
QString appProgramPath()
{
    const QString folder = QCoreApplication::applicationDirPath();
    for (const char* relative : {STILLWICK_INSTALLED_APP, STILLWICK_BUILT_APP}) {
        const QFileInfo candidate(folder + QLatin1Char('/') + QString::fromUtf8(relative));
        if (candidate.isFile() && candidate.isExecutable())
            return QDir::cleanPath(candidate.absoluteFilePath());
    }
    return {};
}

// Replaces this process with the app, with the same arguments. Returns
// only when that fails.
int becomeApp(char* argv[])
{
    const QString program = appProgramPath();
    if (program.isEmpty()) {
        std::fprintf(stderr, "stillwick-app: the Stillwick app is missing beside %s\n",
                     qPrintable(QCoreApplication::applicationFilePath()));
        return 1;
    }
    ::setenv(AppProgram::launcherVariable(), QFile::encodeName(QCoreApplication::applicationFilePath()).constData(), 1);
    const QByteArray file = QFile::encodeName(program);
    ::execv(file.constData(), argv);
    std::fprintf(stderr, "stillwick-app: couldn't start %s: %s\n", file.constData(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Stillwick %s\n", STILLWICK_VERSION);
            return 0;
        }
    }

    QCoreApplication launcher(argc, argv);
    if (!qEnvironmentVariableIsEmpty(kRelaunchedBy))
        return becomeApp(argv);

    // A connection of its own, closed before the app takes over.
    const QString connectionName = QStringLiteral("stillwick-launcher");
    bool forwarded = false;
    int status = 0;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (bus.isConnected() && bus.interface()->isServiceRegistered(ApplicationService::serviceName())) {
            forwarded = true;
            const QStringList uris = ApplicationService::urisFromArguments(QCoreApplication::arguments());
            QString error;
            if (uris.isEmpty()) {
                qCInfo(log::App) << "Stillwick is already running";
            } else if (!ApplicationService::openInRunningInstance(bus, uris, &error)) {
                std::fprintf(stderr, "stillwick-app: couldn't reach the running Stillwick: %s\n", qPrintable(error));
                status = 1;
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (forwarded)
        return status;
    // Without a bus the app runs unprotected and says so itself.
    return becomeApp(argv);
}
