// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

namespace stillwick::Folders {
namespace {

QString fromEnvironment(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    // The base directory specification says relative paths are to be ignored.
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

} // namespace

QString appId() { return QStringLiteral(STILLWICK_APP_ID); }

QString home() { return QDir::homePath(); }

QString pictures()
{
    const QString fromUserDirs = userDir(QStringLiteral("XDG_PICTURES_DIR"));
    // user-dirs.dirs points at $HOME when the folder is disabled; Pictures is
    // still the right place for captures then.
    if (!fromUserDirs.isEmpty() && QDir::cleanPath(fromUserDirs) != QDir::cleanPath(home()))
        return fromUserDirs;
    return home() + QStringLiteral("/Pictures");
}

QString caches() { return fromEnvironment("XDG_CACHE_HOME", home() + QStringLiteral("/.cache")); }

QString applicationSupport()
{
    return fromEnvironment("XDG_DATA_HOME", home() + QStringLiteral("/.local/share"));
}

QString config() { return fromEnvironment("XDG_CONFIG_HOME", home() + QStringLiteral("/.config")); }

QString runtime()
{
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return temporary();
}

QString temporary()
{
    QString base;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir) && QFileInfo(runtimeDir).isDir())
        base = runtimeDir + QLatin1Char('/') + appId() + QStringLiteral("/tmp");
    else
        base = QDir::tempPath() + QStringLiteral("/") + appId() + QStringLiteral("-") + QString::number(getuid());

    const QByteArray native = QFile::encodeName(base);
    struct stat info {};
    if (lstat(native.constData(), &info) == 0) {
        // Someone else's folder or a link under a shared /tmp is never used.
        if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
            qFatal("The temporary folder %s is not owned by this user.", native.constData());
        }
        if ((info.st_mode & 0777) != 0700)
            chmod(native.constData(), 0700);
    } else {
        ensure(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return base;
}

bool ensure(const QString& path, std::optional<QFileDevice::Permissions> permissions)
{
    QDir dir;
    if (!dir.mkpath(path))
        return false;
    if (permissions)
        QFile::setPermissions(path, *permissions);
    return true;
}

} // namespace stillwick::Folders
