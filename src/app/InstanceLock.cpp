// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InstanceLock.h"

#include "foundation/Folders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace stillwick {

InstanceLock::~InstanceLock()
{
    ::close(m_descriptor);
}

QString InstanceLock::defaultPath()
{
    return Folders::applicationSupport() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/instance.lock");
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString& path, QString* problem)
{
    const auto fail = [problem](const QString& text) {
        if (problem)
            *problem = text;
        return nullptr;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!Folders::ensurePrivate(folder))
        return fail(QStringLiteral("The folder %1 can't be created.").arg(folder));
    const QByteArray native = QFile::encodeName(path);
    // Not inherited by the programs the app starts, so that none of them
    // keeps the lock after the app has ended.
    const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return fail(QStringLiteral("%1 can't be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // The holder wrote its process id into the file when it took it.
        char text[32] = {};
        const ssize_t count = ::pread(descriptor, text, sizeof text - 1, 0);
        ::close(descriptor);
        if (error != EWOULDBLOCK)
            return fail(
                QStringLiteral("%1 can't be locked: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
        const QByteArray holder = count > 0 ? QByteArray(text, count).trimmed() : QByteArray();
        return fail(holder.isEmpty() ? QStringLiteral("Stillwick is already running for this user in another session.")
                                     : QStringLiteral("Stillwick is already running for this user in another session "
                                                      "(process %1).")
                                           .arg(QString::fromLatin1(holder)));
    }
    // Only for the message a second instance shows: a failure changes nothing.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(descriptor, 0) == 0) {
        const ssize_t written = ::pwrite(descriptor, pid.constData(), std::size_t(pid.size()), 0);
        Q_UNUSED(written);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(descriptor));
}

} // namespace stillwick
