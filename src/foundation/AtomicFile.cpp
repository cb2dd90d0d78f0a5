// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace stillwick::AtomicFile {
namespace {

bool systemRename(const QString& from, const QString& to, QString* error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

RenameFunction& renameFunction()
{
    static RenameFunction function = systemRename;
    return function;
}

} // namespace

void setRenameFunctionForTesting(RenameFunction function)
{
    renameFunction() = function ? std::move(function) : RenameFunction(systemRename);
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
    if (!temporary.flush() || temporary.error() != QFileDevice::NoError)
        throw FileWriteError(path, temporary.errorString());
    if (::fsync(temporary.handle()) != 0)
        throw FileWriteError(path, QString::fromLocal8Bit(std::strerror(errno)));

    QFileDevice::Permissions wanted = permissions.value_or(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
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
    write(path, [&data](QFileDevice& file) { return file.write(data) == data.size(); }, permissions);
}

} // namespace stillwick::AtomicFile
