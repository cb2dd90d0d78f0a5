// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "foundation/Error.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace stillwick {

class UserDefaults;

// The extension the save steps give a file of this format ("jpg" for jpeg).
QString pathExtension(ImageFormat format);

// The format of an existing file by its extension, in any letter case: "jpg"
// and "jpeg" give jpeg, "heic" gives heic, anything else png.
ImageFormat imageFormatFromPathExtension(const QString& extension);

// Where capture files go, what they are called and how images are encoded.
// A store is a folder fixed at construction, with the time zone it names
// recordings in; the save steps make a fresh one for every capture so that a
// settings change applies to the next capture. Folders and files are local
// file URLs.
class CaptureStore {
public:
    // A failed folder creation or move; the text carries the system's reason.
    class FileError : public Error {
    public:
        FileError(QString description, int code) : m_description(std::move(description)), m_code(code) {}
        QString description() const override { return m_description; }
        // The errno value behind it.
        int code() const { return m_code; }

    private:
        QString m_description;
        int m_code;
    };

    // A store on the current folder, as `defaults` say at this moment, in
    // the system's time zone.
    explicit CaptureStore(const UserDefaults& defaults);
    explicit CaptureStore(QUrl directory, QTimeZone timeZone = currentTimeZone());

    const QUrl& directory() const { return m_directory; }
    const QTimeZone& timeZone() const { return m_timeZone; }

    // The folder stored under "saveDirectory" when it holds text, else the
    // Pictures folder's "Stillwick" subfolder. Nothing is created.
    static QUrl saveDirectory(const UserDefaults& defaults);
    // Caches/local.stillwick.Stillwick/Unsaved: captures made while saving to
    // a folder is off. Nothing is created.
    static QUrl unsavedDirectory();
    // The save folder when "saveToFolder" is true (or not a Bool), else the
    // unsaved folder.
    static QUrl currentDirectory(const UserDefaults& defaults);
    static ImageFormat imageFormat(const UserDefaults& defaults);
    static bool copyToClipboard(const UserDefaults& defaults);

    // "Stillwick 2026-03-07 at 09.05.02.png": the date's components in
    // `timeZone`, then the extension (when none is given, "mp4" for a
    // recording and "png" for a screenshot).
    static QString fileName(const QDateTime& date, Capture::Kind kind, const std::optional<QString>& extension,
                            const QTimeZone& timeZone);

    // The first name in `folder` at which nothing exists: `fileName`, then
    // "stem 2.ext", "stem 3.ext" … Nothing is reserved; writeUnique and the
    // moves claim their names atomically instead.
    static QUrl uniqueURL(const QUrl& folder, const QString& fileName);
    // Gives the finished file at `from` the first free name of that
    // sequence for `wanted` (its folder and name, on the file system of
    // `from`), taken in one step that never replaces anything; the URL it
    // took. Throws FileError.
    static QUrl claimUniqueURL(const QString& from, const QUrl& wanted);

    // Encodes `image` and puts it at `fileURL`, replacing what is there. The
    // file is written under a temporary name in the same folder and renamed
    // into place when complete: on failure nothing is left behind and a file
    // that was there stays as it was. Runs on any thread; HEIC takes about a
    // second at 4K, so the main thread uses writeInBackground.
    static bool write(const QImage& image, const QUrl& fileURL, ImageFormat format);

    // Encodes `image` into `folder` under the first free name of the
    // uniqueURL sequence and returns the file's URL. The name is claimed only
    // with the finished file and never replaces anything, so two captures in
    // the same second always get two files. The folder must exist.
    static std::optional<QUrl> writeUnique(const QImage& image, const QUrl& folder, const QString& fileName,
                                           ImageFormat format);

    // A file writeUnique made, with the bytes it holds: whoever needs the
    // encoded image too (the clipboard's PNG) takes them instead of encoding
    // it again.
    struct WrittenFile {
        QUrl url;
        QByteArray bytes;
    };
    static std::optional<WrittenFile> writeUniqueFile(const QImage& image, const QUrl& folder, const QString& fileName,
                                                      ImageFormat format);

    // The same, encoding on the thread pool.
    static QCoro::Task<bool> writeInBackground(QImage image, QUrl fileURL, ImageFormat format);
    static QCoro::Task<std::optional<WrittenFile>> writeUniqueInBackground(QImage image, QUrl folder, QString fileName,
                                                                           ImageFormat format);

    // The image drawn over opaque white, without alpha: what JPEG gets.
    // Nothing for an image without pixels.
    static std::optional<QImage> flattenOnWhite(const QImage& image);

    // Whether the file lies in the unsaved folder or below it, by its path
    // with dot and dot-dot segments resolved. No file-system access.
    static bool isUnsaved(const QUrl& fileURL);

    // Creates the folder with the folders above it: never writable by others,
    // and private to the user inside the caches folder. Throws FileError
    // with the file system's reason.
    static void createFolder(const QUrl& folder);

    // Removes the direct entries of the unsaved folder last modified more than
    // `maximumAge` seconds before `now`. Never fails: a missing folder, an
    // unreadable date (the entry stays) and a failed removal are passed over.
    static void purgeUnsaved(const QDateTime& now, double maximumAge);

    // Moves a finished recording into this store's folder under the capture
    // name for `date` (in the store's time zone) with the file's own
    // extension, made unique. Throws FileError; the file then stays put.
    QUrl moveRecording(const QUrl& temporaryFile, const QDateTime& date) const;

    // Moves a capture file into this store's folder under its own name, made
    // unique. Throws FileError; the file then stays put.
    QUrl move(const QUrl& fileURL) const;

    // The system's clock and time zone, which the capture flows name files
    // by unless they are given others.
    static QDateTime now();
    static QTimeZone currentTimeZone();

private:
    QUrl moveInto(const QString& source, const QString& name) const;

    QUrl m_directory;
    QTimeZone m_timeZone;
};

} // namespace stillwick
