// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/FocusShortcuts.h"

#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the user's scripts as a recording starts or stops and reports how they ended. Both
// recording hooks go through hook(), which reads the settings and passes the stored name to run().
// There the name is checked, the script is spawned, and a notifier on a process descriptor
// collects the exit status from the event loop, so nothing waits for a script. The notifiers are
// children of this object, which is how the destructor finds the watches still open.
extern char** environ;

namespace stillwick {

namespace {

QString trimmedOfBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

} // namespace

QString FocusShortcuts::standardFolder()
{
    return Folders::config() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/Shortcuts");
}

FocusShortcuts::FocusShortcuts(UserDefaults& defaults, QString folder, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_folder(std::move(folder))
{
}

// Scripts still running are left to run; only our watch on them ends.
FocusShortcuts::~FocusShortcuts()
{
    for (QSocketNotifier* watch : findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
        // A disabled watch has already closed its descriptor in its handler and just awaits
        // deletion. Closing that number again could hit a descriptor opened since.
        if (!watch->isEnabled())
            continue;
        const int descriptor = int(watch->socket());
        // The notifier goes first, so the event loop no longer polls the descriptor when it is
        // closed.
        delete watch;
        ::close(descriptor);
    }
}

QStringList FocusShortcuts::parseListing(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList names;
    for (const QString& piece : text.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString name = trimmedOfBlanks(piece);
        // Skipping empty parts does not catch a line of blanks alone, which becomes empty only
        // after trimming.
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

bool FocusShortcuts::isFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QStringList FocusShortcuts::list() const
{
    QStringList names;
    const QFileInfoList entries =
        QDir(m_folder).entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A name with a line break or blanks around it would not read back
        // as itself.
        const QString name = entry.fileName();
        // A file called " Start" parses to "Start", and one with a line feed inside parses to two
        // names; neither equals the original, so both are left out.
        if (parseListing(name) == QStringList{name})
            names.push_back(name);
    }
    return names;
}

int FocusShortcuts::runningCount() const
{
    return m_running;
}

void FocusShortcuts::recordingStarted()
{
    hook(SettingsKey::focusStartShortcut);
}

void FocusShortcuts::recordingStopped()
{
    hook(SettingsKey::focusStopShortcut);
}

void FocusShortcuts::hook(const QString& key)
{
    if (!m_defaults.boolForKey(SettingsKey::focusWhileRecording))
        return;
    // Taken as stored, blanks and all.
    const QString name = m_defaults.stringForKey(key);
    if (name.isEmpty())
        return;
    // The name is captured by value because the callback can come long after hook() has returned.
    run(name, [name](bool succeeded) {
        if (succeeded)
            qCInfo(log::Focus).noquote() << QStringLiteral("Ran shortcut %1").arg(name);
        else
            qCCritical(log::Focus).noquote() << QStringLiteral("Shortcut %1 failed").arg(name);
    });
}

void FocusShortcuts::run(const QString& name, std::function<void(bool)> finished)
{
    auto report = [finished](bool succeeded) {
        if (finished)
            finished(succeeded);
    };
    // Only a file right inside the folder: a stored "../x" or "/bin/sh"
    // runs nothing.
    const QFileInfo script(QDir(m_folder).filePath(name));
    // A refused name is reported before run() returns, so callers must be ready for the callback
    // during the call itself.
    if (!isFileName(name) || !script.isFile() || !script.isExecutable()) {
        report(false);
        return;
    }
    // A program of its own in a process that is not tied to ours: started
    // by posix_spawn rather than QProcess, which ends its processes when it
    // goes. Nothing is read from it, so no amount of output can block it.
    const QByteArray program = QFile::encodeName(script.absoluteFilePath());
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Closes everything from descriptor 3 up in the child, so the script inherits none of the
    // app's open files or sockets.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    // Signals as a new program expects them: none blocked, none ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The script gets its own path as argument zero and no others; the list must end in a null
    // pointer.
    char* arguments[] = {const_cast<char*>(program.constData()), nullptr};
    pid_t child = 0;
    // Returns the error number itself, with 0 for success, and passes on the app's environment.
    const int failure = ::posix_spawn(&child, program.constData(), &files, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (failure != 0) {
        report(false);
        return;
    }

    // Its end is watched from the event loop.
    const int descriptor = int(::syscall(SYS_pidfd_open, child, 0));
    if (descriptor < 0) {
        qCWarning(log::Focus).noquote() << QStringLiteral("Shortcut %1 runs, but its end can't be followed: %2")
                                               .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    auto* watch = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    ++m_running;
    // With this object as the context, the connection ends when it is destroyed, so no report
    // comes after that.
    connect(watch, &QSocketNotifier::activated, this, [this, watch, child, descriptor, report] {
        int status = 0;
        // WNOHANG keeps the main thread from blocking: 0 means the child is still running, and the
        // watch stays on. Otherwise this call also reaps the child.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            return;
        // Disabled before the descriptor is closed, both to stop polling it and to tell the
        // destructor that it is already closed.
        watch->setEnabled(false);
        watch->deleteLater();
        ::close(descriptor);
        --m_running;
        // Exit status 0 counts as success; a status of 3, death by a signal or a failed wait all
        // report false.
        report(ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });
}

} // namespace stillwick
