// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/UpdateInstaller.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/SystemError.h"
#include "platform/archive/ArchiveExtraction.h"
#include "platform/archive/Ed25519Signature.h"
#include "updates/TransferFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopedPointer>
#include <QStorageInfo>
#include <QThreadPool>
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {

namespace {

// A download that stalls this long fails, as the platform's sessions do.
constexpr int kTransferTimeoutMilliseconds = 60000;

QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Why a file or folder couldn't be made: a disk out of room or out of
// inodes is full.
QString creationError(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk is full.");
    return systemError(error) + QLatin1Char('.');
}

// The words of a transfer that broke off, as a sentence.
QString asSentence(QString text)
{
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) && !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

bool pathExists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool renamePath(const QString& from, const QString& to, int* error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = errno;
    return false;
}

void removePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Removes the update folder when the installation stops early, so nothing
// of a failed update is left beside the user's copy of the app.
class FolderGuard {
public:
    explicit FolderGuard(QString path) : m_path(std::move(path)) {}
    ~FolderGuard()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    void keep() { m_path.clear(); }

private:
    QString m_path;
};

// Writes the downloaded archive on a thread of its own: a disk that is slow
// to take a hundred megabytes must not hold up the interface. It takes the
// reply's bytes a chunk at a time and stops taking them while too many wait
// to be written, so that the transfer slows down instead of memory filling
// up.
class ArchiveSink : public std::enable_shared_from_this<ArchiveSink> {
public:
    static constexpr qint64 chunkBytes = 1 << 20;
    static constexpr qint64 maximumPending = 16 * chunkBytes;

    ArchiveSink(const QString& path, QNetworkReply* reply) : m_file(path), m_reply(reply)
    {
        m_pool.setMaxThreadCount(1);
    }
    ~ArchiveSink() { m_pool.waitForDone(); }

    // Unbuffered: a write the disk cuts short shows in the write itself,
    // where the system says why. The file is made with the system's own
    // call, whose error tells a full disk from others.
    bool open()
    {
        const int fd =
            ::open(QFile::encodeName(m_file.fileName()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_openError = creationError(errno);
            return false;
        }
        if (m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
            return true;
        m_openError = m_file.errorString();
        ::close(fd);
        return false;
    }
    QString openError() const { return m_openError; }

    // Hands what the reply holds to the writing thread, up to the limit;
    // with `all`, everything it holds. Nothing once the reply is closed: an
    // aborted reply may still count bytes as waiting, but gives none.
    // Main thread.
    void take(bool all)
    {
        while (m_reply && m_reply->isOpen() && m_reply->bytesAvailable() > 0 && (all || m_pending < maximumPending)) {
            QByteArray bytes = m_reply->read(chunkBytes);
            if (bytes.isEmpty())
                break;
            m_pending += bytes.size();
            m_taken += bytes.size();
            std::weak_ptr<ArchiveSink> weak = weak_from_this();
            m_pool.start([this, weak, bytes] {
                bool written = true;
                {
                    std::lock_guard lock(m_mutex);
                    if (m_error.isEmpty())
                        m_error = writeAll(bytes);
                    written = m_error.isEmpty();
                }
                const qint64 size = bytes.size();
                QMetaObject::invokeMethod(
                    qApp,
                    [weak, size, written] {
                        if (const std::shared_ptr<ArchiveSink> sink = weak.lock()) {
                            sink->m_pending -= size;
                            if (!written && sink->m_reply)
                                sink->m_reply->abort();
                            else
                                sink->take(false);
                        }
                    },
                    Qt::QueuedConnection);
            });
        }
    }

    // The bytes that arrived so far, taken or still in the reply. Main
    // thread.
    qint64 received() const { return m_taken + (m_reply ? m_reply->bytesAvailable() : 0); }

    // Once every chunk is written: the file flushed and closed, and the
    // first write error, if any.
    // The caller keeps the sink until this ends.
    QCoro::Task<QString> finish()
    {
        Completion<QString> done;
        m_pool.start([this, done] {
            QString error;
            {
                std::lock_guard lock(m_mutex);
                if (m_error.isEmpty() && !m_file.flush())
                    m_error = failure();
                m_file.close();
                error = m_error;
            }
            // The last touch of the sink: the caller may let go of it once
            // this resumes it.
            done.resolve(error);
        });
        co_return co_await done;
    }

private:
    // Writes all of `bytes`: the rest of a write cut short is tried again,
    // and that attempt fails with the reason. The reason, or nothing.
    QString writeAll(const QByteArray& bytes)
    {
        for (qint64 done = 0; done < bytes.size();) {
            const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
            if (written <= 0)
                return failure();
            done += written;
        }
        return {};
    }
    QString failure() const
    {
        if (m_file.error() == QFileDevice::ResourceError)
            return QStringLiteral("the disk is full.");
        return m_file.errorString();
    }

    QFile m_file;
    QString m_openError;
    QPointer<QNetworkReply> m_reply;
    QThreadPool m_pool;
    std::mutex m_mutex;
    QString m_error;
    // Bytes handed to the thread and not yet written; main thread.
    qint64 m_pending = 0;
    // Bytes taken from the reply; main thread.
    qint64 m_taken = 0;
};

} // namespace

UpdateInstaller::Failure UpdateInstaller::Failure::wrongSize(qint64 expected, qint64 got)
{
    Failure failure(Kind::wrongSize, QString());
    failure.m_expected = expected;
    failure.m_got = got;
    return failure;
}

QString UpdateInstaller::Failure::description() const
{
    switch (m_kind) {
    case Kind::download:
        return QStringLiteral("Couldn't download the update: ") + m_message;
    case Kind::wrongSize:
        return QStringLiteral("The download was %1 bytes, not the %2 the feed lists.").arg(m_got).arg(m_expected);
    case Kind::unpack:
        return QStringLiteral("Couldn't unpack the update: ") + m_message;
    case Kind::notSigned:
        return QStringLiteral("The update isn't signed by Stillwick: ") + m_message;
    case Kind::install:
        return QStringLiteral("Couldn't put the update in place: ") + m_message;
    }
    return {};
}

UpdateInstaller::UpdateInstaller(Configuration configuration, QNetworkAccessManager& network)
    : m_configuration(std::move(configuration)), m_network(network)
{
}

bool UpdateInstaller::isAllowedSource(const QUrl& url, bool allowsLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http" || !allowsLoopbackHttp)
        return false;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QString UpdateInstaller::findApp(const QString& folder, UpdateInstallation::Kind kind)
{
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        switch (kind) {
        case UpdateInstallation::Kind::folder:
            if (entry.isDir() && UpdateInstallation::isSelfContained(entry.absoluteFilePath()))
                return entry.absoluteFilePath();
            break;
        case UpdateInstallation::Kind::appImage:
            if (entry.isFile() && entry.fileName().endsWith(QStringLiteral(".AppImage")))
                return entry.absoluteFilePath();
            break;
        case UpdateInstallation::Kind::managedElsewhere:
            break;
        }
    }
    return {};
}

QCoro::Task<QString> UpdateInstaller::download(const Release& chosen, const Progress& progress)
{
    // Copies of what the caller passed, taken before the first suspension.
    const Release release = chosen;
    const Progress report = progress;
    const Configuration configuration = m_configuration;
    QNetworkAccessManager* network = &m_network;

    if (!configuration.installation.updatesItself())
        throw Failure::install(QStringLiteral("this copy of Stillwick is updated by whatever installed it."));
    if (!isAllowedSource(release.downloadURL, configuration.allowsLoopbackHttp))
        throw Failure::download(QStringLiteral("the address doesn't use https."));

    // A private folder beside the installation: the swap is then a rename
    // on one file system, and nobody else can change what was checked.
    const QString parent = QFileInfo(configuration.installation.path).absolutePath();
    const QString folder = QDir(parent).filePath(QStringLiteral(".Stillwick-update-") + uuidText());
    // A disk too full for it has no room for the download; a parent folder
    // that can't take it won't take the new copy either.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        const int error = errno;
        if (error == ENOSPC || error == EDQUOT)
            throw Failure::download(creationError(error));
        throw Failure::install(systemError(error) + QLatin1Char('.'));
    }
    FolderGuard guard(folder);

    const QString archivePath = QDir(folder).filePath(QStringLiteral("update.zip"));
    QNetworkRequest request(release.downloadURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMilliseconds);
    QPointer<QNetworkReply> reply = network->get(request);
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> owned(reply.data());
    // The transfer waits while the writing thread is behind.
    reply->setReadBufferSize(ArchiveSink::maximumPending);
    auto sink = std::make_shared<ArchiveSink>(archivePath, reply);
    if (!sink->open())
        throw Failure::download(sink->openError());
    auto refusal = std::make_shared<std::optional<Failure>>();
    const bool loopback = configuration.allowsLoopbackHttp;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refusal, loopback](const QUrl& target) {
        if (isAllowedSource(target, loopback)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            *refusal = Failure::download(QStringLiteral("the server sent it to an address that doesn't use https."));
            reply->abort();
        }
    });
    // The transfer stops once it passes the length the feed states, or what
    // any update could take when it states none: a server can't fill the
    // disk.
    const std::optional<qint64> declared = release.size;
    const qint64 limit = declared.value_or(configuration.archiveSizeLimit);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink, refusal, declared, limit] {
        const QVariant header = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 announced = header.isValid() ? header.toLongLong() : -1;
        if (!refusal->has_value() && (sink->received() > limit || announced > limit)) {
            if (declared && announced > limit)
                *refusal = Failure::wrongSize(*declared, announced);
            else if (declared)
                *refusal = Failure::download(
                    QStringLiteral("the server sent more than the %1 bytes the feed lists.").arg(limit));
            else
                *refusal = Failure::download(
                    QStringLiteral("the server sent more than the %1 MB an update may take.").arg(limit >> 20));
            reply->abort();
            return;
        }
        sink->take(false);
    });
    co_await reply.data();
    if (!reply)
        throw Failure::download(QStringLiteral("the transfer was cancelled."));
    // A refused transfer was aborted: what it holds is not wanted.
    if (!refusal->has_value())
        sink->take(true);
    const QString writeError = co_await sink->finish();
    if (refusal->has_value())
        throw **refusal;
    if (!writeError.isEmpty())
        throw Failure::download(writeError);

    if (const std::optional<QString> broken = transferFailure(*reply))
        throw Failure::download(asSentence(*broken));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        throw Failure::download(QStringLiteral("the server answered %1.").arg(status.toInt()));

    const qint64 got = QFileInfo(archivePath).size();
    if (release.size && *release.size != got)
        throw Failure::wrongSize(*release.size, got);

    // Nothing is unpacked before the archive is known to be ours.
    if (!release.signature || release.signature->isEmpty())
        throw Failure::notSigned(QStringLiteral("the feed gives no signature."));
    const auto decoded =
        QByteArray::fromBase64Encoding(release.signature->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray key = configuration.publicKey;
    const QByteArray signature = decoded ? *decoded : QByteArray();
    // The work is a named local, not a temporary of the co_await: GCC 12
    // destroys such temporaries twice.
    auto verify = [archivePath, signature, key] { return archive::verifyFileSignature(archivePath, signature, key); };
    const bool signedByUs = co_await runInBackground(std::move(verify));
    if (!signedByUs)
        throw Failure::notSigned(QStringLiteral("the signature doesn't match."));
    report(0.7);

    auto extract = [archivePath, folder] {
        // A disk that fills up halfway would leave a damaged copy: the
        // room is checked first.
        const QStorageInfo disk(folder);
        const qint64 needed = archive::unpackedSize(archivePath, disk.blockSize());
        if (disk.bytesAvailable() >= 0 && needed > disk.bytesAvailable()) {
            const qint64 megabytes = (needed + (1 << 20) - 1) >> 20;
            throw archive::ExtractionError("the disk doesn't have the " + std::to_string(megabytes) + " MB it needs.");
        }
        archive::extractArchive(archivePath, folder);
        return true;
    };
    BackgroundOutcome<bool> unpacked = co_await runCatchingInBackground(std::move(extract));
    try {
        unpacked.take();
    } catch (const archive::ExtractionError& failure) {
        throw Failure::unpack(QString::fromStdString(failure.what()));
    }
    report(0.9);

    const QString app = findApp(folder, configuration.installation.kind);
    if (app.isEmpty())
        throw Failure::unpack(QStringLiteral("the download contains no app."));
    // The signature says the copy is ours, not that it is newer: an older
    // release, whatever build the feed calls it, never replaces this one.
    // The build comes from the signed archive, never from running the copy.
    const std::optional<qint64> build = configuration.installation.kind == UpdateInstallation::Kind::appImage
        ? UpdateInstallation::buildOfAppImage(app)
        : UpdateInstallation::buildOf(app);
    if (!build)
        throw Failure::install(QStringLiteral("the download doesn't say which build it is."));
    if (*build <= configuration.runningBuild)
        throw Failure::install(QStringLiteral("the download is build %1, not newer than this copy's build %2.")
                                   .arg(*build)
                                   .arg(configuration.runningBuild));
    if (configuration.installation.kind == UpdateInstallation::Kind::appImage)
        QFile::setPermissions(app,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QFile::remove(archivePath);
    report(1.0);
    guard.keep();
    co_return app;
}

void UpdateInstaller::replace(const QString& newApp)
{
    const UpdateInstallation& installation = m_configuration.installation;
    const QString target = installation.path;
    // Only a folder this installer made is removed with what is left in it.
    QString updateFolder = QFileInfo(newApp).absolutePath();
    if (!QFileInfo(updateFolder).fileName().startsWith(QStringLiteral(".Stillwick-update-")))
        updateFolder.clear();
    const QString parking =
        QDir(QFileInfo(target).absolutePath()).filePath(QStringLiteral(".Stillwick-old-") + uuidText());
    int error = 0;
    bool swapped = !pathExists(target) || renamePath(target, parking, &error);
    swapped = swapped && renamePath(newApp, target, &error);
    if (!swapped) {
        if (pathExists(parking) && !pathExists(target)) {
            int ignored = 0;
            renamePath(parking, target, &ignored);
        }
        if (!updateFolder.isEmpty())
            QDir(updateFolder).removeRecursively();
        throw Failure::install(systemError(error) + QLatin1Char('.'));
    }
    removePath(parking);
    if (!updateFolder.isEmpty())
        QDir(updateFolder).removeRecursively();
    qCInfo(log::Updates) << "Update installed; relaunching";
    if (m_configuration.relaunch)
        m_configuration.relaunch(installation.program);
}

} // namespace stillwick
