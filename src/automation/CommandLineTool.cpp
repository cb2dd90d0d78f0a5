// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/CommandLineTool.h"

#include "foundation/AtomicFile.h"
#include "foundation/Error.h"
#include "foundation/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <unistd.h>

namespace stillwick::CommandLineTool {

namespace {

// Installs the shell command and finds it again. install picks the folder, makes it if needed,
// fills in the script's template, writes the file and sets its mode, and each failing step ends in
// a MessageError. location and isDirectoryOnPath only look: one for an installed command, the
// other for a folder in a PATH text. Both installing and finding put the system folder before the
// user's.
constexpr QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::ExeOther;

// A text as one single-quoted bash word: nothing inside is expanded.
QByteArray quotedWord(const QString& text)
{
    QByteArray word = text.toUtf8();
    // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    word.replace('\'', "'\\''");
    return '\'' + word + '\'';
}

// A path as the search-path test compares it: absolute, one trailing "/"
// dropped unless it is the root.
QString comparable(const QString& path)
{
    QString result = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    // "/usr/local/bin/" becomes "/usr/local/bin", while "/" has size 1 and stays. Symbolic links
    // and ".." are not resolved, so the comparison is one of spelling.
    if (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// The file test is needed because folders usually carry the execute bit too.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

} // namespace

Folders Folders::standard()
{
    return {QStringLiteral("/usr/local/bin"), stillwick::Folders::home() + QStringLiteral("/.local/bin")};
}

QString commandName()
{
    return QStringLiteral("stillwick");
}

std::optional<QString> location(const Folders& folders)
{
    for (const QString& folder : {folders.system, folders.user}) {
        const QString path = folder + QLatin1Char('/') + commandName();
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

QString installDirectory(const Folders& folders)
{
    // Asked of the system for this process: a folder root may write to
    // although its mode says otherwise, or one on a read-only mount.
    const QFileInfo system(folders.system);
    // A missing system folder is not created; the choice falls to the user's folder, which install
    // makes.
    if (system.isDir() && ::access(QFile::encodeName(folders.system).constData(), W_OK) == 0)
        return folders.system;
    return folders.user;
}

QByteArray script(const QString& version, const QString& launcher)
{
    QFile file(QStringLiteral(":/stillwick/command/stillwick.bash"));
    // An empty result tells install that the template could not be read.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    QString header = version;
    // The header takes the version unquoted, so line breaks become spaces to keep it on one line.
    header.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace("@HEADER_VERSION@", header.toUtf8());
    text.replace("@VERSION@", quotedWord(version));
    text.replace("@LAUNCHER@", quotedWord(launcher));
    return text;
}

QString install(const QString& version, const QString& launcher, const Folders& folders)
{
    const QString folder = installDirectory(folders);
    // makePath gives 0 on success, else the system's error number, which strerror turns into the
    // reason.
    if (const int error = stillwick::Folders::makePath(folder); error != 0)
        throw MessageError(
            QStringLiteral("%1 couldn't be made: %2").arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    const QString path = folder + QLatin1Char('/') + commandName();
    const QByteArray text = script(version, launcher);
    // Tested before the write, so that a missing template does not replace an installed command
    // with an empty file.
    if (text.isEmpty())
        throw MessageError(QStringLiteral("The command's text is missing from this build."));
    try {
        AtomicFile::write(path, text, kExecutable);
    } catch (const FileWriteError& error) {
        throw MessageError(error.description());
    }
    // The mode is set explicitly: the write's mode is narrowed by the umask.
    if (!QFile::setPermissions(path, kExecutable))
        throw MessageError(QStringLiteral("Couldn't make %1 executable.").arg(path));
    return path;
}

bool isDirectoryOnPath(const QString& folder, const std::optional<QString>& path)
{
    if (!path)
        return false;
    const QString wanted = comparable(folder);
    // "/usr/bin::/bin/" gives two entries, the second compared as "/bin". A shell reads an empty
    // entry as the current folder; here it matches nothing.
    const QStringList entries = path->split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (comparable(entry) == wanted)
            return true;
    }
    return false;
}

} // namespace stillwick::CommandLineTool
