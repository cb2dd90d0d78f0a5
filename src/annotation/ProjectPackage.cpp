// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ProjectPackage.h"

#include "foundation/AtomicFile.h"
#include "foundation/SystemError.h"
#include "platform/imageio/PngEncoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {
namespace {

// The flush comes first because fsync covers only bytes already handed to the descriptor, not
// those still in Qt's buffer.
bool syncFile(QFile& file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

} // namespace

// A folder that cannot be opened does not throw here: the descriptor is left invalid, and openFile
// then gives none for each path.
ProjectPackage::ProjectPackage(const QString& path)
    : m_folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

std::optional<ProjectPackage::File> ProjectPackage::openFile(const QString& relativePath) const
{
    if (!m_folder.isValid())
        return std::nullopt;
    const QStringList steps = relativePath.split(QLatin1Char('/'));
    // The split keeps empty steps, so "", "/a", "a//b" and "a/" are refused along with the dot
    // steps.
    for (const QString& step : steps) {
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
            return std::nullopt;
    }
    // Each folder on the way, then the file, is opened relative to the one
    // before and never through a link: what is read lies inside the package.
    std::optional<FileDescriptor> folder;
    // O_NOFOLLOW guards only the last step of a path, so each openat gets a single step.
    // "assets/3.png" takes one turn here, for "assets"; "project.json" takes none and is opened
    // from the package folder.
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        const int parent = folder ? folder->get() : m_folder.get();
        FileDescriptor next(
            ::openat(parent, QFile::encodeName(steps[i]).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isValid())
            return std::nullopt;
        folder = std::move(next);
    }
    // Non-blocking, so that a named pipe planted as a file cannot stall us.
    FileDescriptor file(::openat(folder ? folder->get() : m_folder.get(), QFile::encodeName(steps.back()).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.isValid())
        return std::nullopt;
    // Asking the open descriptor, not the path, makes the type and size those of the very file
    // that will be read.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return File(std::move(file), qint64(info.st_size));
}

std::optional<QByteArray> ProjectPackage::readFile(const QString& relativePath, qint64 maxBytes) const
{
    const std::optional<File> file = openFile(relativePath);
    if (!file || file->size() > maxBytes)
        return std::nullopt;
    QByteArray data;
    data.resize(qsizetype(file->size()));
    qsizetype done = 0;
    // One read may give fewer bytes than asked, and a signal may interrupt it. An end before the
    // expected size gives none, never a partly filled array; an empty file gives an empty array.
    while (done < data.size()) {
        const ssize_t got = ::read(file->descriptor(), data.data() + done, size_t(data.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return data;
}

std::unique_ptr<ImageSource> ProjectPackage::openPicture(const QString& relativePath, qint64 maxPixels) const
{
    std::optional<File> file = openFile(relativePath);
    if (!file)
        throw ImageReadError::unreadable(relativePath, QStringLiteral("it is not a file inside the package"));
    // A compressed picture is not larger than its pixels, give or take the
    // file's own structure.
    return ImageSource::adopt(file->release(), relativePath, {maxPixels, maxPixels * 4 + (1 << 20)});
}

bool ProjectPackage::isAssetName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^assets/[0-9]{1,9}\\.png$"));
    return pattern.match(name).hasMatch();
}

ProjectPackage::Builder::Builder(const QString& target) : m_target(target)
{
    // The upper case is needed: isTemporaryName accepts only A-F, not a-f.
    const QFileInfo info(target);
    m_temporary = info.absolutePath() + QStringLiteral("/.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".stillwick-tmp");
    // Noted before the folder exists, so a run killed right after creating it has already left the
    // note.
    m_note.emplace(m_temporary);
    if (!QDir().mkpath(m_temporary + QStringLiteral("/assets"))) {
        // The destructor does not run when a constructor throws, so what mkpath did create is
        // removed here.
        QDir(m_temporary).removeRecursively();
        throw FileWriteError(target, QStringLiteral("the folder %1 could not be created").arg(info.absolutePath()));
    }
}

ProjectPackage::Builder::~Builder()
{
    if (!m_committed)
        QDir(m_temporary).removeRecursively();
}

bool ProjectPackage::Builder::isTemporaryName(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.stillwick-tmp$"));
    return pattern.match(fileName).hasMatch();
}

bool ProjectPackage::Builder::writePicture(const QString& relativePath, const QImage& image)
{
    if (image.isNull())
        return false;
    // Opening a file does not create its folder, so only names at the top or in "assets" work.
    QFile file(m_temporary + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::WriteOnly) && PngEncoder::write(image, file) && syncFile(file);
}

void ProjectPackage::Builder::writeFile(const QString& relativePath, const QByteArray& data)
{
    QFile file(m_temporary + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !syncFile(file))
        throw FileWriteError(m_target, file.errorString().isEmpty() ? systemError(errno) : file.errorString());
}

void ProjectPackage::Builder::commit()
{
    // If this throws, m_committed stays false and the destructor still removes the temporary
    // folder.
    AtomicFile::replaceFolder(m_temporary, m_target);
    m_committed = true;
}

} // namespace stillwick
