// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace stillwick::Folders {
namespace {

QString fromEnvironment(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    // XDG base directories given as relative paths are to be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return fallback;
}

// Reads one entry of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures".
QString userDir(const QString& key)
{
    QFile file(config() + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        QString value = line.mid(key.size() + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        value.replace(QStringLiteral("$HOME"), home());
        if (QDir::isAbsolutePath(value))
            return QDir::cleanPath(value);
    }
    return {};
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto& [permission, bit] : bits) {
        if (permissions.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
}

mode_t folderMode(std::optional<QFileDevice::Permissions> permissions)
{
    return permissions ? modeOf(*permissions) : mode_t(0755);
}

// makePath() that also says whether the last folder was made by this call.
int makeFolders(const QByteArray& native, mode_t mode, bool* madeLast)
{
    struct stat info {};
    if (::stat(native.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    // Each missing folder from the top down, so that every one of them gets
    // the mode (a plain recursive mkpath gives the ones above 0777).
    for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? native : native.left(slash);
        if (::mkdir(part.constData(), mode) == 0)
            *madeLast = slash < 0;
        else if (errno != EEXIST)
            return errno;
        if (slash < 0)
            break;
    }
    if (::stat(native.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Whether the folder is the app's own by its name, or lies inside one.
bool isInOwnFolder(const QByteArray& native)
{
    return QFile::decodeName(native).split(QLatin1Char('/')).contains(appId());
}

// An existing folder asked for as a private one: this user's and closed to
// others. Only a folder of ours is narrowed; any other one (the shared
// temporary folder, the home folder, a folder someone else made) is left as
// it is, since other programs rely on its mode.
bool isUsableAsPrivate(const QByteArray& native, mode_t mode)
{
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return false;
    // Callers tell why from errno, as when the folder cannot be made.
    if (info.st_uid != getuid()) {
        qWarning("The folder %s belongs to another user; private files are not kept in it", native.constData());
        errno = EACCES;
        return false;
    }
    if ((info.st_mode & 077) == 0)
        return true;
    struct stat link {};
    if (isInOwnFolder(native) && ::lstat(native.constData(), &link) == 0 && S_ISDIR(link.st_mode)
        && ::chmod(native.constData(), mode) == 0)
        return true;
    qWarning("The folder %s is open to other users (mode %o); private files are not kept in it, and its mode is "
             "left as it is",
             native.constData(), unsigned(info.st_mode & 07777));
    errno = EACCES;
    return false;
}

} // namespace

QString appId()
{
    return QStringLiteral(STILLWICK_APP_ID);
}

QString home()
{
    return QDir::homePath();
}

QString pictures()
{
    const QString fromUserDirs = userDir(QStringLiteral("XDG_PICTURES_DIR"));
    // user-dirs.dirs points at $HOME when the folder is disabled; Pictures is
    // still the right place for captures then.
    if (!fromUserDirs.isEmpty() && QDir::cleanPath(fromUserDirs) != QDir::cleanPath(home()))
        return fromUserDirs;
    return home() + QStringLiteral("/Pictures");
}

QString caches()
{
    return fromEnvironment("XDG_CACHE_HOME", home() + QStringLiteral("/.cache"));
}

QString applicationSupport()
{
    return fromEnvironment("XDG_DATA_HOME", home() + QStringLiteral("/.local/share"));
}

QString config()
{
    return fromEnvironment("XDG_CONFIG_HOME", home() + QStringLiteral("/.config"));
}

QString runtime()
{
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return temporary();
}

QString temporary()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir) && QFileInfo(runtimeDir).isDir()) {
        // The runtime folder is private to the user already.
        const QString base = runtimeDir + QLatin1Char('/') + appId() + QStringLiteral("/tmp");
        ensurePrivate(base);
        return base;
    }

    // Under the shared temporary folder anyone can create our name first, so
    // the folder is used only when it is a real folder of this user; otherwise
    // a fresh private folder of a random name stands in for it.
    static QString fallback;
    if (!fallback.isEmpty() && QFileInfo(fallback).isDir())
        return fallback;
    const QString base = QDir::tempPath() + QLatin1Char('/') + appId() + QLatin1Char('-') + QString::number(getuid());
    const QByteArray native = QFile::encodeName(base);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        qWarning("Couldn't create the temporary folder %s: %s", native.constData(), std::strerror(errno));
    struct stat info {};
    if (lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()) {
        if ((info.st_mode & 0777) != 0700)
            chmod(native.constData(), 0700);
        return base;
    }
    QByteArray pattern = native + ".XXXXXX";
    if (::mkdtemp(pattern.data())) {
        qWarning("%s is not a folder of this user; using %s instead", native.constData(), pattern.constData());
        fallback = QFile::decodeName(pattern);
        return fallback;
    }
    qFatal("No private temporary folder can be created under %s.", QFile::encodeName(QDir::tempPath()).constData());
}

int makePath(const QString& path, std::optional<QFileDevice::Permissions> permissions)
{
    bool made = false;
    return makeFolders(nativePath(path), folderMode(permissions), &made);
}

bool ensure(const QString& path, std::optional<QFileDevice::Permissions> permissions)
{
    const QByteArray native = nativePath(path);
    const mode_t mode = folderMode(permissions);
    bool made = false;
    if (makeFolders(native, mode, &made) != 0)
        return false;
    if (!permissions)
        return true;
    if (made) {
        // Exactly the mode asked for, whatever the umask took away.
        ::chmod(native.constData(), mode);
        return true;
    }
    if ((mode & 077) != 0)
        return true;
    return isUsableAsPrivate(native, mode);
}

bool ensurePrivate(const QString& path)
{
    return ensure(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace stillwick::Folders
