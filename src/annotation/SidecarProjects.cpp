// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/SidecarProjects.h"

#include "annotation/ProjectFile.h"
#include "annotation/ProjectPackage.h"
#include "foundation/FilePresence.h"
#include "foundation/Folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

#include <sys/stat.h>

namespace stillwick::SidecarProjects {
namespace {

// A temporary package younger than this may belong to a write under way.
constexpr qint64 kTemporaryAgeSeconds = 600;

bool removeItem(const QString& path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0)
        return true;
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    return ::lstat(native.constData(), &info) != 0;
}

bool isLeftoverTemporary(const QFileInfo& entry)
{
    const QString name = entry.fileName();
    if (!name.startsWith(QLatin1Char('.'))
        || !(name.endsWith(QLatin1String(".stillwick-tmp")) || name.endsWith(QLatin1String(".stillwick-old"))))
        return false;
    const QDateTime modified = entry.fileTime(QFileDevice::FileModificationTime);
    return !modified.isValid() || modified.secsTo(QDateTime::currentDateTimeUtc()) > kTemporaryAgeSeconds;
}

// The capture a package says it belongs to; nothing when it does not say,
// or names a capture whose sidecar would be another package.
std::optional<QString> captureOf(const QFileInfo& entry, const QUrl& sidecarFolder)
{
    const std::optional<QByteArray> note =
        ProjectPackage(entry.absoluteFilePath()).readFile(ProjectPackage::capturePathName, 16 * 1024);
    if (!note || note->isEmpty())
        return std::nullopt;
    const QString capturePath = QString::fromUtf8(*note);
    if (ProjectFile::sidecarURL(QUrl::fromLocalFile(capturePath), sidecarFolder).fileName() != entry.fileName())
        return std::nullopt;
    return capturePath;
}

} // namespace

QUrl folder()
{
    return QUrl::fromLocalFile(Folders::applicationSupport() + QLatin1Char('/') + Folders::appId()
                               + QStringLiteral("/Projects"));
}

bool remove(const QUrl& captureURL, const QUrl& sidecarFolder)
{
    return removeItem(ProjectFile::sidecarURL(captureURL, sidecarFolder).toLocalFile());
}

int purgeOrphans(const QUrl& sidecarFolder)
{
    const QDir dir(sidecarFolder.toLocalFile());
    if (!dir.exists())
        return 0;
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<QString> packages;
    std::vector<QString> captures;
    for (const QFileInfo& entry : entries) {
        if (isLeftoverTemporary(entry)) {
            if (removeItem(entry.absoluteFilePath()))
                ++removed;
        } else if (entry.fileName().endsWith(QLatin1String(".stillwick")) && entry.isDir() && !entry.isSymLink()) {
            if (std::optional<QString> capture = captureOf(entry, sidecarFolder)) {
                packages.push_back(entry.absoluteFilePath());
                captures.push_back(std::move(*capture));
            }
        }
    }
    // A capture on a disk that is not mounted, or in a folder that cannot be
    // read, may well be there: only one that is definitely gone takes its
    // sidecar with it.
    const std::vector<FilePresence::Presence> presence = FilePresence::of(captures);
    for (std::size_t i = 0; i < packages.size(); ++i) {
        if (presence[i] == FilePresence::Presence::missing && removeItem(packages[i]))
            ++removed;
    }
    return removed;
}

} // namespace stillwick::SidecarProjects
