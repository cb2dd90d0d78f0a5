// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ProjectPackage.h"

#include "foundation/AtomicFile.h"
#include "platform/imageio/PngDecoder.h"
#include "platform/imageio/PngEncoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool syncFile(QFile& file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

} // namespace

ProjectPackage::ProjectPackage(const QString& path)
    : m_folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

ProjectPackage::~ProjectPackage()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

std::optional<QByteArray> ProjectPackage::readFile(const QString& relativePath, qint64 maxBytes) const
{
    if (m_folder < 0)
        return std::nullopt;
    const QStringList steps = relativePath.split(QLatin1Char('/'));
    for (const QString& step : steps) {
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
            return std::nullopt;
    }
    // Each folder on the way, then the file, is opened relative to the one
    // before and never through a link: what is read lies inside the package.
    std::optional<Descriptor> folder;
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        const int parent = folder ? folder->get() : m_folder;
        const int fd =
            ::openat(parent, QFile::encodeName(steps[i]).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        folder.emplace(fd);
    }
    // Non-blocking, so that a named pipe planted as a file cannot stall us.
    const Descriptor file(::openat(folder ? folder->get() : m_folder, QFile::encodeName(steps.back()).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.isValid())
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return std::nullopt;
    QByteArray data;
    data.resize(qsizetype(info.st_size));
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(file.get(), data.data() + done, size_t(data.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return data;
}

QImage ProjectPackage::readPicture(const QString& relativePath, qint64 maxPixels) const
{
    // A compressed picture is not larger than its pixels, give or take the
    // file's own structure.
    const std::optional<QByteArray> bytes = readFile(relativePath, maxPixels * 4 + (1 << 20));
    if (!bytes)
        return {};
    return PngDecoder::decode(*bytes, maxPixels);
}

bool ProjectPackage::isAssetName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^assets/[0-9]{1,9}\\.png$"));
    return pattern.match(name).hasMatch();
}

ProjectPackage::Builder::Builder(const QString& target) : m_target(target)
{
    const QFileInfo info(target);
    m_temporary = info.absolutePath() + QStringLiteral("/.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".stillwick-tmp");
    if (!QDir().mkpath(m_temporary + QStringLiteral("/assets"))) {
        QDir(m_temporary).removeRecursively();
        throw FileWriteError(target, QStringLiteral("the folder %1 could not be created").arg(info.absolutePath()));
    }
}

ProjectPackage::Builder::~Builder()
{
    if (!m_committed)
        QDir(m_temporary).removeRecursively();
}

bool ProjectPackage::Builder::writePicture(const QString& relativePath, const QImage& image)
{
    if (image.isNull())
        return false;
    QFile file(m_temporary + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::WriteOnly) && PngEncoder::write(image, file) && syncFile(file);
}

void ProjectPackage::Builder::writeFile(const QString& relativePath, const QByteArray& data)
{
    QFile file(m_temporary + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !syncFile(file))
        throw FileWriteError(m_target, file.errorString().isEmpty() ? systemError() : file.errorString());
}

void ProjectPackage::Builder::commit()
{
    AtomicFile::replaceFolder(m_temporary, m_target);
    m_committed = true;
}

} // namespace stillwick
