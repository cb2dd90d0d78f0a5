// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/AtomicFile.h"

#include "foundation/SystemError.h"
#include "foundation/UnfinishedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick::AtomicFile {
namespace {

// Puts finished files and folders in place by renaming, so that nothing half-made shows under the
// target's name. The write functions fill a hidden temporary file beside the target, sync it to
// disk, set its permissions and rename it last. replaceFolder swaps two items with one system
// call, or falls back to two renames where that call is not supported. The exchange, the
// fallback's renames and the last step of a write go through replaceable functions kept in static
// variables. movedAsideFrom reads back the hidden names the fallback gives.
bool systemRename(const QString& from, const QString& to, QString* error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = systemError(errno);
    return false;
}

RenameFunction& renameFunction()
{
    static RenameFunction function = systemRename;
    return function;
}

int systemExchange(const QByteArray& first, const QByteArray& second)
{
    return ::renameat2(AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), RENAME_EXCHANGE);
}

ExchangeFunction& exchangeFunction()
{
    static ExchangeFunction function = systemExchange;
    return function;
}

// Deletes a folder with everything in it, or a file or link (a link is
// removed, never followed).
void removeItem(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

void replaceFolder(const QString& replacement, const QString& target)
{
    const QByteArray from = QFile::encodeName(replacement);
    const QByteArray to = QFile::encodeName(target);
    struct stat info {};
    // lstat looks at a link itself, so a dangling link at the target still counts as something to
    // replace.
    if (::lstat(to.constData(), &info) != 0) {
        if (errno != ENOENT)
            throw FileWriteError(target, systemError(errno));
        // An exchange needs both names to exist, so a missing target takes a plain rename.
        if (::rename(from.constData(), to.constData()) != 0)
            throw FileWriteError(target, systemError(errno));
        return;
    }
    if (exchangeFunction()(from, to) == 0) {
        // The replacement's name now holds the old item.
        removeItem(replacement);
        return;
    }
    // These three errors stand for an exchange that is not supported here; with any other one the
    // call ends and both items stay where they were.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw FileWriteError(target, systemError(errno));

    // No exchange on this file system: the old item steps aside under a
    // hidden name, and comes back if the new folder cannot take its place.
    const QFileInfo targetInfo(target);
    // The same folder keeps the rename on one file system: /data/Plan becomes /data/.ID.Plan-old,
    // where ID is a fresh UUID.
    const QString aside = targetInfo.absolutePath() + QStringLiteral("/.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + targetInfo.fileName()
        + QStringLiteral("-old");
    // Noted before it exists and until it is gone: a run killed in between
    // would otherwise leave the old item hidden for good, or the target
    // missing with the old item under this name.
    const UnfinishedFiles::Note note(aside);
    QString reason;
    if (!renameFunction()(target, aside, &reason))
        throw FileWriteError(target, reason);
    if (!renameFunction()(replacement, target, &reason)) {
        // Called without an error string, so that reason still tells why the replacement could not
        // move in.
        renameFunction()(aside, target, nullptr);
        throw FileWriteError(target, reason);
    }
    removeItem(aside);
}

std::optional<QString> movedAsideFrom(const QString& fileName)
{
    // Must match the name built in replaceFolder. The greedy group gives up only the last -old, so
    // an item called Plan-old, hidden as .ID.Plan-old-old, comes back as Plan-old.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.(.+)-old$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

void setRenameFunctionForTesting(RenameFunction function)
{
    // An empty function brings the real rename back.
    renameFunction() = function ? std::move(function) : RenameFunction(systemRename);
}

void setExchangeFunctionForTesting(ExchangeFunction function)
{
    exchangeFunction() = function ? std::move(function) : ExchangeFunction(systemExchange);
}

void write(const QString& path, const std::function<bool(QFileDevice&)>& fill,
           std::optional<QFileDevice::Permissions> permissions)
{
    const QFileInfo target(path);
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        throw FileWriteError(path, temporary.errorString());

    bool filled = false;
    try {
        filled = fill(temporary);
    } catch (...) {
        temporary.remove();
        throw;
    }
    if (!filled)
        throw FileWriteError(path, QStringLiteral("the data could not be produced"));
    // Writes are buffered, so a full disk may show only here, after fill has returned true.
    if (!temporary.flush() || temporary.error() != QFileDevice::NoError)
        throw FileWriteError(path, temporary.errorString());
    // Without the sync, a crash after the rename could leave the new name on data that never
    // reached the disk.
    if (::fsync(temporary.handle()) != 0)
        throw FileWriteError(path, systemError(errno));

    // Explicit permissions win, then those of the file being replaced, then this default of 0644.
    // QTemporaryFile creates its file for the owner alone, so they have to be set.
    QFileDevice::Permissions wanted = permissions.value_or(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!permissions && target.exists())
        wanted = QFile::permissions(path);
    temporary.setPermissions(wanted);

    QString error;
    if (!renameFunction()(temporary.fileName(), target.absoluteFilePath(), &error))
        throw FileWriteError(path, error); // QTemporaryFile removes its file
    temporary.setAutoRemove(false);
}

void write(const QString& path, const QByteArray& data, std::optional<QFileDevice::Permissions> permissions)
{
    // A short write counts as a failure, just as an error does.
    write(
        path, [&data](QFileDevice& file) { return file.write(data) == data.size(); }, permissions);
}

} // namespace stillwick::AtomicFile
