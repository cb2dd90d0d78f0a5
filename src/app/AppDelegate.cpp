// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "annotation/ProjectFile.h"
#include "platform/imageio/ImageDecoder.h"

#include <QFileInfo>

namespace stillwick::AppDelegate {

// Turns file addresses handed to the app into new capture records and passes them to the opener.
// openFiles() asks captureForFile() about one address at a time; the file's extension picks the
// branch there, and an empty result makes openFiles() skip that file and go on with the next.
std::optional<Capture> captureForFile(const QUrl& url, const QDateTime& now)
{
    if (!url.isLocalFile())
        return std::nullopt;
    Capture capture;
    capture.kind = Capture::Kind::screenshot;
    // Lowercased, so "Clip.MOV" gives "mov" and counts as a movie.
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    const bool movie =
        extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("m4v");
    if (movie) {
        // A movie handed to the app opens in its video window.
        if (!QFileInfo(url.toLocalFile()).isFile())
            return std::nullopt;
        capture.kind = Capture::Kind::recording;
        capture.createdAt = now;
    } else if (extension == QLatin1String(ProjectFile::fileExtension)) {
        // No presence check in this branch: a package whose date cannot be read still gets a
        // record.
        capture.createdAt = ProjectFile::modificationDate(url).value_or(now);
    } else {
        // There is no list of picture extensions: ImageDecoder decides.
        const QFileInfo file(url.toLocalFile());
        if (!file.isFile() || !ImageDecoder::canRead(file.filePath()))
            return std::nullopt;
        capture.createdAt = now;
    }
    capture.id = QUuid::createUuid();
    capture.fileURL = url;
    capture.context.pixelWidth = 0;
    capture.context.pixelHeight = 0;
    capture.context.scaleFactor = 2.0;
    return capture;
}

void openFiles(const QList<QUrl>& urls, const EditorOpener& open)
{
    for (const QUrl& url : urls) {
        if (const std::optional<Capture> capture = captureForFile(url, QDateTime::currentDateTime()); capture && open)
            open(*capture, false);
    }
}

} // namespace stillwick::AppDelegate
