// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/FileDescriptor.h"
#include "foundation/UnfinishedFiles.h"
#include "platform/imageio/ImageSource.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace stillwick {

// The files of one project package on disk, for the project reader and
// writer. Reading treats the package as untrusted: a file is opened only as
// a regular file reached inside the package folder without following any
// symbolic link, and sizes are capped before anything is allocated.
class ProjectPackage {
public:
    // The largest base image and overlay picture read, in pixels, and the
    // most pixels the pictures of one package may hold together: a base at
    // its largest and one overlay at its largest (1.25 GB of 32-bit pixels).
    static constexpr qint64 maxBasePixels = 16384ll * 16384;
    static constexpr qint64 maxAssetPixels = 8192ll * 8192;
    static constexpr qint64 maxTotalPixels = maxBasePixels + maxAssetPixels;
    // The most distinct overlay pictures one package may name.
    static constexpr int maxAssets = 1000;
    // A sidecar's note of the capture it belongs to (its cleaned path, UTF-8).
    static inline const QString capturePathName = QStringLiteral("capture-path");

    // Opens the package folder itself (which may be reached through a link,
    // as the user chose it); nothing inside it is followed.
    explicit ProjectPackage(const QString& path);

    // A file of the package opened for reading; closed when it goes.
    class File {
    public:
        File(FileDescriptor descriptor, qint64 size) : m_descriptor(std::move(descriptor)), m_size(size) {}
        int descriptor() const { return m_descriptor.get(); }
        qint64 size() const { return m_size; }
        // Hands the descriptor over: the file no longer closes it.
        int release() { return m_descriptor.release(); }

    private:
        FileDescriptor m_descriptor;
        qint64 m_size;
    };

    // The file at `relativePath` ("project.json", "assets/3.png"), or none
    // when it is missing, not a regular file, or reached through a link or a
    // "." or ".." step.
    std::optional<File> openFile(const QString& relativePath) const;
    // The whole file, or none as openFile, or when longer than `maxBytes`.
    std::optional<QByteArray> readFile(const QString& relativePath, qint64 maxBytes) const;
    // The picture in that file, whatever its actual format, to be read
    // within `maxPixels` (and a file no larger than such a picture stored
    // without compression). Throws ImageReadError.
    std::unique_ptr<ImageSource> openPicture(const QString& relativePath, qint64 maxPixels) const;

    // "assets/" + decimal digits + ".png": the only overlay names read.
    static bool isAssetName(const QString& name);

    struct ExtraFile {
        QString name;
        QByteArray data;
    };

    // Builds a package in a hidden temporary folder beside `target`
    // (".<UUID>.stillwick-tmp") and swaps it into place on commit. Until
    // then the target is untouched; a builder that is not committed removes
    // its temporary folder, and one a killed run left is noted for the next
    // start to remove.
    class Builder {
    public:
        // Creates the temporary folder with its "assets" folder. Throws
        // FileWriteError.
        explicit Builder(const QString& target);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;

        // Writes the picture as PNG; false when it cannot be encoded or written.
        bool writePicture(const QString& relativePath, const QImage& image);
        // Throws FileWriteError.
        void writeFile(const QString& relativePath, const QByteArray& data);
        // Replaces whatever is at the target with the package in one step.
        // Throws FileWriteError.
        void commit();

        QString temporaryPath() const { return m_temporary; }

        // Whether `fileName` is a name builders give their folders.
        static bool isTemporaryName(const QString& fileName);

    private:
        QString m_target;
        QString m_temporary;
        bool m_committed = false;
        std::optional<UnfinishedFiles::Note> m_note;
    };

private:
    FileDescriptor m_folder;
};

} // namespace stillwick
