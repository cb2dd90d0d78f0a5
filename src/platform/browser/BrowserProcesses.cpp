// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

#include <dirent.h>
#include <unistd.h>

namespace stillwick::BrowserProcesses {
namespace {

// Recognises browser processes by the executable that /proc links them to. A process id goes
// through executableOf and then applicationIdForExecutable, which looks the path up in a fixed
// table; browserOfHost and isRunning apply that chain to a parent process or to the process list.
// Nothing is kept between calls, so an answer describes /proc as it was read at that moment.
struct Executable {
    const char* folder; // the folder's name, or nullptr for any folder
    const char* name;
    const char* applicationId;
};

// Where each browser's real binary lives once its launcher script has run:
// Debian's /usr/lib/chromium/chromium, /opt/google/chrome/chrome,
// /opt/microsoft/msedge/msedge, /opt/brave.com/brave/brave,
// /usr/lib/firefox-esr/firefox-esr, /usr/lib/firefox/firefox.
constexpr std::array executables{
    Executable{"chrome", "chrome", "google-chrome"},
    Executable{"chrome-beta", "chrome", "google-chrome-beta"},
    Executable{"msedge", "msedge", "microsoft-edge"},
    Executable{"brave", "brave", "brave-browser"},
    Executable{"firefox-esr", "firefox-bin", "firefox-esr"},
    Executable{nullptr, "firefox-esr", "firefox-esr"},
    Executable{nullptr, "firefox", "firefox"},
    Executable{nullptr, "firefox-bin", "firefox"},
    Executable{nullptr, "chromium", "chromium"},
    Executable{nullptr, "chromium-browser", "chromium"},
};

// The names in a /proc folder. QDir hides links whose target is no file
// (pipe:[…]), so the folder is read directly.
QList<QByteArray> entries(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = opendir(folder.constData());
    // A folder that cannot be opened counts as empty, so callers pass over processes that have
    // ended or may not be read.
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
    }
    closedir(dir);
    return names;
}

// The link's text as it is: QFile::symLinkTarget would turn "pipe:[…]" into
// a path.
QByteArray linkTarget(const QByteArray& path)
{
    char buffer[4096];
    const ssize_t length = readlink(path.constData(), buffer, sizeof buffer);
    // readlink cuts a long target without saying so and adds no terminating zero, so a completely
    // filled buffer is treated as unreadable and the length is passed on explicitly.
    if (length <= 0 || length == static_cast<ssize_t>(sizeof buffer))
        return {};
    return QByteArray(buffer, length);
}

QList<qint64> allProcesses()
{
    QList<qint64> ids;
    for (const QByteArray& entry : entries("/proc")) {
        bool ok = false;
        // Process folders have purely numeric names: "1234" converts, while "self" or "meminfo"
        // fails and is left out.
        const qint64 id = entry.toLongLong(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

std::optional<qint64> parentOf(qint64 processID)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processID));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so
    // read from the last closing parenthesis.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // simplified() removes the leading blank, so the state is field 0 and the parent field 1: "42
    // (a) b) S 7 1" leaves "S 7 1" and gives 7.
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const qint64 parent = fields.at(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(parent) : std::nullopt;
}

} // namespace

std::optional<QString> applicationIdForExecutable(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString folder = info.dir().dirName();
    // The first matching row wins, so rows that name a folder must stay above the general ones:
    // /usr/lib/firefox-esr/firefox-bin gives "firefox-esr", whereas firefox-bin in another folder
    // falls through to "firefox".
    for (const Executable& executable : executables) {
        if (name != QLatin1String(executable.name))
            continue;
        if (executable.folder && folder != QLatin1String(executable.folder))
            continue;
        return QString::fromLatin1(executable.applicationId);
    }
    return std::nullopt;
}

QString canonicalApplicationId(const QString& applicationId)
{
    if (applicationId == QLatin1String("chromium-browser"))
        return QStringLiteral("chromium");
    return applicationId;
}

std::optional<QString> executableOf(qint64 processID)
{
    QString target = QFile::decodeName(linkTarget("/proc/" + QByteArray::number(processID) + "/exe"));
    if (target.isEmpty())
        return std::nullopt;
    // A binary replaced by an upgrade while it runs.
    const QString deleted = QStringLiteral(" (deleted)");
    // With the suffix left on, the file name would be "firefox (deleted)" and match no row.
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

std::optional<QString> applicationIdOf(qint64 processID)
{
    const auto executable = executableOf(processID);
    return executable ? applicationIdForExecutable(*executable) : std::nullopt;
}

std::optional<qint64> browserOfHost(qint64 hostProcessID)
{
    if (const auto parent = parentOf(hostProcessID); parent && applicationIdOf(*parent))
        return parent;

    // Both ends of a pipe show the same text, such as "pipe:[81234]", so equal link targets mean
    // the same pipe.
    const QByteArray stdinPipe = linkTarget("/proc/" + QByteArray::number(hostProcessID) + "/fd/0");
    if (!stdinPipe.startsWith("pipe:"))
        return std::nullopt;
    for (const qint64 id : allProcesses()) {
        // The host holds this pipe itself and must not be its own answer; testing for a browser
        // first also avoids listing the descriptors of other programs.
        if (id == hostProcessID || !applicationIdOf(id))
            continue;
        const QByteArray fdFolder = "/proc/" + QByteArray::number(id) + "/fd/";
        for (const QByteArray& fd : entries(fdFolder)) {
            if (linkTarget(fdFolder + fd) == stdinPipe)
                return id;
        }
    }
    return std::nullopt;
}

bool isRunning(const QString& applicationId)
{
    const QString wanted = canonicalApplicationId(applicationId);
    const QList<qint64> processes = allProcesses();
    // An empty result never equals the wanted id, so unreadable and non-browser processes do not
    // match.
    return std::any_of(processes.cbegin(), processes.cend(),
                       [&wanted](qint64 id) { return applicationIdOf(id) == wanted; });
}

} // namespace stillwick::BrowserProcesses
