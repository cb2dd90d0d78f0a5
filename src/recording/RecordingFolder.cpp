// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingFolder.h"

#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "platform/media/FragmentedMovie.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace stillwick::RecordingFolder {

namespace {

const QString kHiddenName = QStringLiteral(".stillwick-recordings");

QString cachesFolder()
{
    return Folders::caches() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/Recordings");
}

// A folder of this user that nobody else may enter, and not a link to one.
bool isPrivateFolder(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::optional<dev_t> deviceOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

// A recording's movie as the session names it, and the GIF made of it.
const QRegularExpression& recordingName()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^Stillwick-(smooth-)?[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(mp4|gif)$"));
    return pattern;
}

// A GIF or movie being written for a recording under a hidden name.
const QRegularExpression& partialName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.Stillwick-.*\\.(mp4|gif)\\..+$"));
    return pattern;
}

QDateTime recordedAt(const QFileInfo& file)
{
    const QDateTime born = file.birthTime();
    return born.isValid() ? born : file.lastModified();
}

// The movie's picture size when at least one picture of it plays.
std::optional<QSize> playableSize(const QString& path, bool isGIF)
{
    if (isGIF) {
        QImageReader reader(path);
        const QImage first = reader.read();
        return first.isNull() ? std::nullopt : std::optional<QSize>(first.size());
    }
    try {
        media::MovieReader reader(path);
        if (!reader.hasVideo() || !reader.nextFrame())
            return std::nullopt;
        return reader.presentationSize();
    } catch (const media::MediaError&) {
        return std::nullopt;
    }
}

void removeLeftover(const QString& path, const char* what)
{
    if (QFile::remove(path))
        qCInfo(log::Recording).noquote() << "Removed" << what << "left by an interrupted recording:" << path;
}

} // namespace

QString forSaveFolder(const QString& saveFolder)
{
    CaptureStore::createFolder(QUrl::fromLocalFile(saveFolder));
    const std::optional<dev_t> saveDevice = deviceOf(saveFolder);

    const QString caches = cachesFolder();
    if (Folders::ensurePrivate(caches) && isPrivateFolder(caches) && saveDevice && deviceOf(caches) == saveDevice)
        return caches;

    const QString hidden = QDir(saveFolder).filePath(kHiddenName);
    if (Folders::ensurePrivate(hidden) && isPrivateFolder(hidden))
        return hidden;
    const int error = errno ? errno : EACCES;
    throw CaptureStore::FileError(QStringLiteral("No private folder for the recording could be made in “%1”: %2")
                                      .arg(saveFolder, QString::fromLocal8Bit(std::strerror(error))),
                                  error);
}

QStringList leftBehindIn(const QString& saveFolder)
{
    QStringList folders;
    for (const QString& folder :
         {cachesFolder(), QDir(saveFolder).filePath(kHiddenName), QDir::cleanPath(Folders::temporary())}) {
        if (isPrivateFolder(folder) && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

std::vector<Recovered> recoverInterrupted(const QStringList& folders, const CaptureStore& store)
{
    // What is there now, before the slow work: a recording started in the
    // meantime is not among it.
    QFileInfoList entries;
    for (const QString& folder : folders)
        entries += QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    std::vector<Recovered> recovered;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString path = entry.absoluteFilePath();
        if (partialName().match(name).hasMatch()) {
            removeLeftover(path, "a partial file");
            continue;
        }
        const QRegularExpressionMatch match = recordingName().match(name);
        if (!match.hasMatch())
            continue;
        const bool isGIF = match.captured(2) == QLatin1String("gif");
        // The smoothed copy of a movie is made from the raw movie, which
        // is still here.
        if (!isGIF && !match.captured(1).isEmpty()) {
            removeLeftover(path, "a smoothed copy");
            continue;
        }
        const QDateTime date = recordedAt(entry);
        if (!isGIF) {
            try {
                media::FragmentedMovie::makeOrdinary(path);
            } catch (const media::MediaError& error) {
                // Still a movie in pieces, which plays as far as it goes.
                qCWarning(log::Recording).noquote()
                    << "An interrupted recording stays in pieces:" << error.description();
            }
        }
        const std::optional<QSize> size = playableSize(path, isGIF);
        if (!size) {
            removeLeftover(path, "a movie of which nothing plays");
            continue;
        }
        try {
            const QUrl moved = store.moveRecording(QUrl::fromLocalFile(path), date);
            qCInfo(log::Recording).noquote() << "Recovered an interrupted recording as" << moved.toLocalFile();
            recovered.push_back(Recovered{moved, date, *size});
        } catch (const CaptureStore::FileError& error) {
            // It waits for the next start.
            qCWarning(log::Recording).noquote()
                << "An interrupted recording couldn't be recovered:" << error.description();
        }
    }
    return recovered;
}

} // namespace stillwick::RecordingFolder
