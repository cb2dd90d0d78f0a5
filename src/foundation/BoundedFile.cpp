// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/BoundedFile.h"

#include "foundation/SystemError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick::BoundedFile {
namespace {

// Reads a file whole into memory up to a size limit, or says why it did not. The path is opened
// once and the checks are made on that descriptor: the kind of file first, then its size, then the
// limit again as bytes arrive. The outcome is returned as a state with the bytes or a reason in
// words, not thrown.
QString tooLarge(qint64 maximumSize)
{
    return QStringLiteral("it is larger than %1 bytes").arg(maximumSize);
}

} // namespace

Contents read(const QString& path, qint64 maximumSize, Links links)
{
    Contents result;
    // Without blocking: opening a named pipe would wait for a writer.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(),
               O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        // O_NOFOLLOW gives ELOOP when the last part of the path is a link; links among the folders
        // above it are still followed.
        if (errno == ELOOP && links == Links::refuse) {
            result.state = Contents::State::refused;
            result.problem = QStringLiteral("it is a link");
        } else if (errno != ENOENT) {
            result.state = Contents::State::unreadable;
            result.problem = systemError(errno);
        }
        // For a missing file this is still the fresh Contents, with no problem text.
        return result;
    }
    struct stat info {};
    // Asked of the open descriptor, so the answers hold for the file being read even if the path
    // comes to name another.
    if (::fstat(descriptor, &info) != 0) {
        result.state = Contents::State::unreadable;
        result.problem = systemError(errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.state = Contents::State::refused;
        result.problem = QStringLiteral("it is not a regular file");
    } else if (info.st_size > maximumSize) {
        result.state = Contents::State::refused;
        result.problem = tooLarge(maximumSize);
    } else {
        // One byte more than the size says, so that a file that grew
        // meanwhile is still caught at the limit.
        QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        int error = 0;
        for (;;) {
            const ssize_t count = ::read(descriptor, bytes.data() + filled, std::size_t(bytes.size() - filled));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                error = errno;
                break;
            }
            if (count == 0)
                break;
            filled += count;
            if (filled > maximumSize)
                break;
            // A full buffer must grow, as a read into no space returns 0 and would pass for the
            // end. With a limit of 10 and a size of 4 the buffer goes 5, 10, 11; the eleventh
            // byte, if there is one, proves the file too large.
            if (filled == bytes.size())
                bytes.resize(qsizetype(std::min<qint64>(qint64(bytes.size()) * 2, maximumSize + 1)));
        }
        if (error != 0) {
            result.state = Contents::State::unreadable;
            result.problem = systemError(error);
        } else if (filled > maximumSize) {
            result.state = Contents::State::refused;
            result.problem = tooLarge(maximumSize);
        } else {
            // Cuts off the spare tail, which was never initialised.
            bytes.resize(filled);
            result.state = Contents::State::read;
            result.bytes = std::move(bytes);
        }
    }
    ::close(descriptor);
    return result;
}

} // namespace stillwick::BoundedFile
