// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"
#include "foundation/Async.h"
#include "foundation/AtomicFile.h"
#include "foundation/Error.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Project packages: a folder named "*.stillwick" that keeps an annotated
// capture editable, holding
//   project.json   the manifest (version, pointScale, crop, captureModified,
//                  annotations), UTF-8 JSON
//   base.png       the base image without annotations
//   assets/N.png   one PNG per distinct overlay picture, N = 0, 1, 2 …
// and sidecar projects: one package per plain capture saved from the editor,
// in a private folder, named by a digest of the capture's path and trusted
// only while the capture's modification date still matches.
//
// All operations are synchronous, keep no state and run on any thread. A
// package is read as untrusted input: only regular files inside the package
// are opened, overlay names must be "assets/<digits>.png", the manifest is
// read as a stream without building what it holds beyond the format, and
// record counts, the pictures' sizes (each, and all of them together, from
// their headers before anything is decoded) and the values of the
// geometry are checked.
namespace stillwick::ProjectFile {

// What a project holds.
struct Contents {
    QImage image; // the base image, without annotations
    QList<Annotation> annotations; // in layer order
    std::optional<QRectF> crop; // image pixels
    double pointScale = 1; // the document's pixels per point
    std::optional<QDateTime> captureModified; // sidecars only: the capture's date when written
};

// A failure with its user-facing text.
class Failure : public Error {
public:
    enum class Kind {
        unreadable, // "The project's <what> couldn't be read."
        unwritable, // "The project's <what> couldn't be written."
        newerVersion, // "This project was made by a newer version of Stillwick."
    };
    // The parts named by `what`.
    static constexpr const char* data = "data";
    static constexpr const char* image = "image";
    static constexpr const char* overlayImage = "overlay image";
    static constexpr const char* annotations = "annotations";

    static Failure unreadable(const QString& what) { return Failure(Kind::unreadable, what); }
    static Failure unwritable(const QString& what) { return Failure(Kind::unwritable, what); }
    static Failure newerVersion() { return Failure(Kind::newerVersion, {}); }

    Kind kind() const { return m_kind; }
    // The part that failed ("data", "image", …); empty for newerVersion.
    QString part() const { return m_what; }
    QString description() const override;

private:
    Failure(Kind kind, QString what) : m_kind(kind), m_what(std::move(what)) {}
    Kind m_kind;
    QString m_what;
};

// The manifest is not valid project JSON: malformed, a required key missing,
// or a value of the wrong type. Its text says which of the first two.
class DecodingError : public Error {
public:
    enum class Kind { malformed, missing };
    DecodingError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    // The key or position at fault, for logs.
    QString detail() const { return m_detail; }
    QString description() const override;

private:
    Kind m_kind;
    QString m_detail;
};

// The package's type and file name extension.
inline constexpr const char* contentType = "local.stillwick.project";
inline constexpr const char* fileExtension = "stillwick";

// How a caller follows a read and stops it.
struct ReadObserver {
    // Told how far the read has come (0 to 1), on the reading thread.
    std::function<void(double)> progress;
    // Checked as the read goes on: a cancelled read throws CancelledError.
    std::optional<CancellationToken> cancellation;
};

// Reads the package at `packageURL`. Throws Failure (unreadable data, image,
// overlay image or annotations; newerVersion for a version above 1) or
// DecodingError for a manifest that does not decode. Hostile packages (links,
// names leaving the package, oversized pictures or lists, values no project
// holds) fail as unreadable: a pointScale that is not above 0, a coordinate,
// size or date beyond what any image has, a line width or size scale that is
// negative or not finite. Colour components are kept within 0…1 and line
// widths within the side of the largest image.
Contents read(const QUrl& packageURL);
Contents read(const QUrl& packageURL, const ReadObserver& observer);

// Writes `contents` as a package at `packageURL`, replacing whatever is
// there whole or not at all: the package is built in a hidden temporary
// folder beside the target and swapped into place in one step. Throws
// Failure (unwritable image, overlay image, or annotations holding numbers
// JSON cannot express) or FileWriteError for the file system; the target
// is untouched then, and no temporary folder is left behind.
void write(const Contents& contents, const QUrl& packageURL);

// <sidecarFolder>/<first 12 bytes of SHA-256 of the capture's cleaned path,
// in lower-case hex>.stillwick
QUrl sidecarURL(const QUrl& captureURL, const QUrl& sidecarFolder);

// Creates the folder, stamps the capture's modification date into the
// contents and writes the sidecar of the capture. Throws as write() does.
void saveSidecar(Contents contents, const QUrl& captureURL, const QUrl& sidecarFolder);

// The sidecar's contents when it exists, reads, carries a stamp, and the
// stamp lies less than one second from the capture's modification date;
// else none. Never throws.
std::optional<Contents> restoreSidecar(const QUrl& captureURL, const QUrl& sidecarFolder);

// The file's modification date; none when it cannot be read.
std::optional<QDateTime> modificationDate(const QUrl& fileURL);

} // namespace stillwick::ProjectFile
