// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/SidecarProjects.h"

#include "annotation/ProjectFile.h"
#include "annotation/ProjectPackage.h"
#include "foundation/Folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// True when the package names its capture and that capture is gone.
bool isOrphan(const QFileInfo& entry, const QUrl& sidecarFolder)
{
    const std::optional<QByteArray> note =
        ProjectPackage(entry.absoluteFilePath()).readFile(ProjectPackage::capturePathName, 16 * 1024);
    if (!note || note->isEmpty())
        return false;
    const QString capturePath = QString::fromUtf8(*note);
    const QUrl captureURL = QUrl::fromLocalFile(capturePath);
    // A note that does not lead back to this package's name belongs to some
    // other package; this one is left alone.
    if (ProjectFile::sidecarURL(captureURL, sidecarFolder).fileName() != entry.fileName())
        return false;
    return !QFileInfo::exists(capturePath);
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
    for (const QFileInfo& entry : entries) {
        bool remove = false;
        if (isLeftoverTemporary(entry))
            remove = true;
        else if (entry.fileName().endsWith(QLatin1String(".stillwick")) && entry.isDir() && !entry.isSymLink())
            remove = isOrphan(entry, sidecarFolder);
        if (remove && removeItem(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace stillwick::SidecarProjects
