// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureStore.h"

#include "foundation/Async.h"
#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/SystemError.h"
#include "foundation/UserDefaults.h"
#include "platform/imageio/HeicCodec.h"
#include "platform/imageio/JpegEncoder.h"
#include "platform/imageio/PngEncoder.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {
namespace {

// The lossy quality of JPEG and HEIC captures.
constexpr int lossyQuality = 90;
// Past this many taken names something other than collisions is wrong.
constexpr int maximumNameAttempts = 100000;

// The system calls below take bytes in the file system's encoding. The result has to outlive every
// use of its constData() pointer.
QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Splits at the last dot; a leading dot starts a hidden name, not an extension.
std::pair<QString, QString> stemAndExtension(const QString& name)
{
    // "archive.tar.gz" splits into "archive.tar" and "gz". A dot at 0 (".hidden") and no dot at
    // all (-1) both leave the whole name as the stem.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

// The n-th candidate for `name`: the name itself, then "stem n.ext" (the dot
// is written even without an extension).
QString candidateName(const QString& name, int n)
{
    if (n == 1)
        return name;
    // For n = 2, "shot.png" becomes "shot 2.png". The number goes before the extension, so the
    // file keeps its type.
    const auto [stem, extension] = stemAndExtension(name);
    return stem + QLatin1Char(' ') + QString::number(n) + QLatin1Char('.') + extension;
}

// Anything at all, a dangling link included, takes a name.
bool entryExists(const QString& path)
{
    struct stat info {};
    return ::lstat(nativePath(path).constData(), &info) == 0;
}

// Renames `from` to `to` unless something exists at `to`. Returns 0 or an
// errno value (EEXIST when the name is taken).
int renameWithoutReplacing(const QString& from, const QString& to)
{
    // Named locals, because their pointers are handed to several calls in a row.
    const QByteArray source = nativePath(from);
    const QByteArray target = nativePath(to);
    // The kernel checks the name and renames in one step, so two writers can't both win the same
    // name, as they could if the check were a separate call.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // errno is copied at once, before another call can overwrite it.
    int error = errno;
    // These three codes say that the flag or the call is not supported, so the next way is tried.
    // Every other code is final, among them EEXIST, which makes claimUniqueName try the next
    // number, and EXDEV, which makes moveInto copy instead.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // File systems without RENAME_NOREPLACE: a hard link fails on a taken name.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    // EPERM is what link() reports on a file system without hard links. A taken name gives EEXIST
    // and is returned here like any other real failure.
    error = errno;
    if (error != EPERM && error != ENOTSUP && error != ENOSYS)
        return error;
    // Nor links: reserve the name with an exclusive create, then rename over
    // our own placeholder.
    const int descriptor = ::open(target.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return errno;
    ::close(descriptor);
    // This rename may replace its target, which by now is the empty placeholder created above.
    if (::rename(source.constData(), target.constData()) == 0)
        return 0;
    // Kept before the unlink, which may set errno itself. The placeholder is removed so that a
    // failed claim leaves no empty file under the wanted name.
    error = errno;
    ::unlink(target.constData());
    return error;
}

// Gives `from` the first free name of the uniqueURL sequence in `folder`.
// Returns the new path, or nothing with `error` set.
std::optional<QString> claimUniqueName(const QString& from, const QString& folder, const QString& name, int& error)
{
    // Each round attempts the rename itself rather than looking first, so a name taken in the
    // meantime only costs one more round.
    for (int n = 1; n <= maximumNameAttempts; ++n) {
        const QString target = folder + QLatin1Char('/') + candidateName(name, n);
        error = renameWithoutReplacing(from, target);
        if (error == 0)
            return target;
        // Only a taken name is worth another number; a full disk or a missing folder would fail
        // the same way for each one.
        if (error != EEXIST)
            return std::nullopt;
    }
    // All the numbers were taken; `error` still holds EEXIST from the last round.
    return std::nullopt;
}

// The order matters: flush() hands Qt's own buffer to the kernel, and fsync() can only force out
// what the kernel already has.
bool syncToDisk(QFileDevice& file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

// Gives nothing when the encoder fails and also when it returns no bytes, so callers never write
// an empty capture.
std::optional<QByteArray> encode(const QImage& image, ImageFormat format)
{
    std::optional<QByteArray> data;
    switch (format) {
    case ImageFormat::png:
        data = PngEncoder::encode(image);
        break;
    case ImageFormat::jpeg:
        // JPEG has no alpha channel, so transparent parts are laid on white first. If no flattened
        // copy can be made, the image is encoded as it is.
        data = JpegEncoder::encode(CaptureStore::flattenOnWhite(image).value_or(image), lossyQuality);
        break;
    case ImageFormat::heic:
        data = HeicCodec::encode(image, lossyQuality);
        break;
    }
    if (!data || data->isEmpty())
        return std::nullopt;
    return data;
}

// A short write counts as a failure, just as a failed encoding does.
bool encodeInto(const QImage& image, ImageFormat format, QIODevice& device)
{
    const std::optional<QByteArray> data = encode(image, format);
    return data && device.write(*data) == data->size();
}

// Marked noreturn because callers go on to use the result whose absence led them here. The three
// values go into one arg() call, so a file name that itself contains "%2" is not filled in again.
[[noreturn]] void throwMoveError(const QString& source, const QString& folder, int code)
{
    throw CaptureStore::FileError(QStringLiteral("“%1” couldn't be moved to “%2”: %3")
                                      .arg(QFileInfo(source).fileName(), folder, systemError(code)),
                                  code);
}

// Copies a file into `folder` under a hidden temporary name, with its
// permissions and modification date, for a move across file systems.
std::unique_ptr<QTemporaryFile> copyIntoFolder(const QString& source, const QString& folder, int& error)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        error = EIO;
        return nullptr;
    }
    // The copy is made in the target folder, so that giving it its final name is a rename within
    // one file system. The object deletes the file on every early return below.
    auto copy = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.") + QFileInfo(source).fileName()
                                                 + QStringLiteral(".XXXXXX"));
    if (!copy->open()) {
        error = EACCES;
        return nullptr;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 count = input.read(buffer.data(), buffer.size());
        // A negative count is a read error, zero the end of the file. The buffer of 1 << 20 bytes
        // keeps memory use at 1 MiB however long the recording is.
        if (count < 0 || (count > 0 && copy->write(buffer.constData(), count) != count)) {
            error = EIO;
            return nullptr;
        }
        if (count == 0)
            break;
    }
    if (!syncToDisk(*copy)) {
        // flush() can fail inside Qt without setting errno; EIO then stands in, since 0 would read
        // as success.
        error = errno ? errno : EIO;
        return nullptr;
    }
    // Set after the last write, because writing would move the modification time on again. A plain
    // rename keeps both attributes, so a file moved either way looks the same, and purgeUnsaved
    // can still judge it by its real age.
    copy->setPermissions(input.permissions());
    copy->setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
    return copy;
}

} // namespace

// The value written into file names; imageFormatFromPathExtension turns it back into the same
// format. The last return is reached only by a value outside the enum.
QString pathExtension(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return QStringLiteral("png");
    case ImageFormat::jpeg:
        return QStringLiteral("jpg");
    case ImageFormat::heic:
        return QStringLiteral("heic");
    }
    return QStringLiteral("png");
}

// Case is ignored and both JPEG spellings are accepted, so "JPG" and "jpeg" give the same format.
// Anything else, an empty extension included, counts as PNG.
ImageFormat imageFormatFromPathExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return ImageFormat::jpeg;
    if (lower == QLatin1String("heic"))
        return ImageFormat::heic;
    return ImageFormat::png;
}

// Folder and time zone are settled here once. A later change of the settings reaches only stores
// built after it, while the static readers below look at `defaults` on each call.
CaptureStore::CaptureStore(const UserDefaults& defaults)
    : m_directory(currentDirectory(defaults)), m_timeZone(currentTimeZone())
{
}

CaptureStore::CaptureStore(QUrl directory, QTimeZone timeZone)
    : m_directory(std::move(directory)), m_timeZone(std::move(timeZone))
{
}

QUrl CaptureStore::saveDirectory(const UserDefaults& defaults)
{
    const QVariant stored = defaults.object(SettingsKey::saveDirectory);
    // A stored value of another type is ignored rather than converted, and the folder inside
    // Pictures is used.
    if (stored.typeId() == QMetaType::QString)
        return QUrl::fromLocalFile(stored.toString());
    return QUrl::fromLocalFile(Folders::pictures() + QStringLiteral("/Stillwick"));
}

// Lies below the caches folder, which is what makes createFolder give it owner-only permissions.
// isUnsaved and purgeUnsaved both go by this path.
QUrl CaptureStore::unsavedDirectory()
{
    return QUrl::fromLocalFile(Folders::caches() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/Unsaved"));
}

// With saving switched off, captures still become files, but in the unsaved folder, where
// purgeUnsaved can clear them by age. An absent setting means saving is on.
QUrl CaptureStore::currentDirectory(const UserDefaults& defaults)
{
    const bool saveToFolder = defaults.boolValue(SettingsKey::saveToFolder).value_or(true);
    return saveToFolder ? saveDirectory(defaults) : unsavedDirectory();
}

ImageFormat CaptureStore::imageFormat(const UserDefaults& defaults)
{
    // An absent or unknown name falls back to PNG.
    return enumFromRaw<ImageFormat>(defaults.stringForKey(SettingsKey::imageFormat)).value_or(ImageFormat::png);
}

bool CaptureStore::copyToClipboard(const UserDefaults& defaults)
{
    return defaults.boolValue(SettingsKey::copyToClipboard).value_or(true);
}

// A screenshot taken at 14:07:09 in `timeZone` ends in "at 14.07.09.png". The stamp is no finer
// than a second, so two captures can get the same name; the numbering of candidateName tells them
// apart.
QString CaptureStore::fileName(const QDateTime& date, Capture::Kind kind, const std::optional<QString>& extension,
                               const QTimeZone& timeZone)
{
    // An invalid date or zone gives invalid components, which count as 0.
    const QDateTime local = date.toTimeZone(timeZone);
    const QDate day = local.date();
    const QTime time = local.time();
    const QString stamp = QString::asprintf("%04d-%02d-%02d at %02d.%02d.%02d", day.isValid() ? day.year() : 0,
                                            day.isValid() ? day.month() : 0, day.isValid() ? day.day() : 0,
                                            time.isValid() ? time.hour() : 0, time.isValid() ? time.minute() : 0,
                                            time.isValid() ? time.second() : 0);
    // The kind decides only when no extension is passed; an extension that is present but empty is
    // used as it is.
    const QString suffix =
        extension.value_or(kind == Capture::Kind::recording ? QStringLiteral("mp4") : QStringLiteral("png"));
    return QStringLiteral("Stillwick ") + stamp + QLatin1Char('.') + suffix;
}

// Only looks and reserves nothing: the name may be taken before the caller uses it. claimUniqueURL
// settles it with a rename. The last candidate is returned without regard to whether it is taken,
// so the loop ends.
QUrl CaptureStore::uniqueURL(const QUrl& folder, const QString& fileName)
{
    const QString base = folder.toLocalFile();
    for (int n = 1;; ++n) {
        const QString candidate = base + QLatin1Char('/') + candidateName(fileName, n);
        if (!entryExists(candidate) || n == maximumNameAttempts)
            return QUrl::fromLocalFile(candidate);
    }
}

// The file may end up under a numbered name, so callers must use the returned URL, not `wanted`.
// Nothing is copied here: a `from` on another file system throws with EXDEV, unlike in moveInto.
QUrl CaptureStore::claimUniqueURL(const QString& from, const QUrl& wanted)
{
    const QFileInfo target(wanted.toLocalFile());
    int error = 0;
    if (const auto claimed = claimUniqueName(from, target.absolutePath(), target.fileName(), error))
        return QUrl::fromLocalFile(*claimed);
    throw FileError(QStringLiteral("“%1” couldn't be saved: %2").arg(target.fileName(), systemError(error)), error);
}

// Writes to exactly this path, without numbering. Both families of exceptions are logged and
// turned into false, so callers need no try block.
bool CaptureStore::write(const QImage& image, const QUrl& fileURL, ImageFormat format)
{
    const QString path = fileURL.toLocalFile();
    if (path.isEmpty())
        return false;
    try {
        AtomicFile::write(path, [&](QFileDevice& file) { return encodeInto(image, format, file); });
        return true;
    } catch (const Error& error) {
        qCWarning(log::Capture) << "Writing" << path << "failed:" << error.description();
    } catch (const std::exception& error) {
        qCWarning(log::Capture) << "Writing" << path << "failed:" << error.what();
    }
    return false;
}

std::optional<QUrl> CaptureStore::writeUnique(const QImage& image, const QUrl& folder, const QString& fileName,
                                              ImageFormat format)
{
    std::optional<WrittenFile> written = writeUniqueFile(image, folder, fileName, format);
    if (!written)
        return std::nullopt;
    return written->url;
}

// Writes the complete image under a hidden temporary name first and claims the visible name last,
// so nobody sees a half-written capture. The folder must already exist. Each failure is logged and
// gives nothing.
std::optional<CaptureStore::WrittenFile> CaptureStore::writeUniqueFile(const QImage& image, const QUrl& folder,
                                                                       const QString& fileName, ImageFormat format)
{
    const QString folderPath = folder.toLocalFile();
    if (folderPath.isEmpty() || fileName.isEmpty())
        return std::nullopt;
    // In the target folder itself, because the rename that claims the name can't cross file
    // systems.
    QTemporaryFile temporary(folderPath + QStringLiteral("/.") + fileName + QStringLiteral(".XXXXXX"));
    if (!temporary.open()) {
        qCWarning(log::Capture) << "Writing into" << folderPath << "failed:" << temporary.errorString();
        return std::nullopt;
    }
    std::optional<QByteArray> encoded;
    try {
        encoded = encode(image, format);
    } catch (const std::exception& error) {
        qCWarning(log::Capture) << "Encoding" << fileName << "failed:" << error.what();
    }
    if (!encoded) {
        qCWarning(log::Capture).noquote() << QStringLiteral("“%1” couldn't be encoded").arg(fileName);
        return std::nullopt; // the temporary file removes itself
    }
    // Why the bytes did not reach the disk (a full disk, a failing one).
    QString failure;
    // The bytes are forced to the disk before the file gets its name, so a crash should not leave
    // the final name on an incomplete file.
    if (temporary.write(*encoded) != encoded->size() || !temporary.flush())
        failure = temporary.errorString();
    else if (::fsync(temporary.handle()) != 0)
        failure = systemError(errno);
    if (!failure.isNull()) {
        qCWarning(log::Capture).noquote()
            << QStringLiteral("Writing “%1” into “%2” failed: %3").arg(fileName, folderPath, failure);
        return std::nullopt;
    }
    // QTemporaryFile creates its file readable by the owner alone, and a rename keeps the mode, so
    // it is widened to 0644 here.
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                             | QFileDevice::ReadOther);
    temporary.close();

    int error = 0;
    const auto claimed = claimUniqueName(temporary.fileName(), folderPath, fileName, error);
    if (!claimed) {
        qCWarning(log::Capture) << "Naming" << fileName << "in" << folderPath << "failed:" << systemError(error);
        return std::nullopt;
    }
    // Up to here each early return relies on the automatic removal. Now the file is the finished
    // capture, and the temporary object has to let go of it.
    temporary.setAutoRemove(false);
    // The encoded bytes go along, so a caller that needs them doesn't have to read the file back
    // or encode again.
    return WrittenFile{QUrl::fromLocalFile(*claimed), std::move(*encoded)};
}

// The work is a named local holding copies, as the coroutine rule in
// foundation/Async.h asks (QImage copies share their pixels).
QCoro::Task<bool> CaptureStore::writeInBackground(QImage image, QUrl fileURL, ImageFormat format)
{
    auto work = [image, fileURL, format] { return write(image, fileURL, format); };
    const bool written = co_await runInBackground(std::move(work));
    co_return written;
}

// The arguments are taken by value, so they live in the coroutine itself and the caller's own
// objects may be gone before the write ends.
QCoro::Task<std::optional<CaptureStore::WrittenFile>> CaptureStore::writeUniqueInBackground(QImage image, QUrl folder,
                                                                                            QString fileName,
                                                                                            ImageFormat format)
{
    auto work = [image, folder, fileName, format] { return writeUniqueFile(image, folder, fileName, format); };
    std::optional<WrittenFile> written = co_await runInBackground(std::move(work));
    co_return written;
}

std::optional<QImage> CaptureStore::flattenOnWhite(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    QImage flattened(image.width(), image.height(), QImage::Format_RGB32);
    // Qt gives a null image when the pixels can't be allocated.
    if (flattened.isNull())
        return std::nullopt;
    flattened.fill(Qt::white);
    {
        // The inner block ends the painter before the image is changed and returned.
        QPainter painter(&flattened);
        const QRectF pixels(0, 0, image.width(), image.height());
        // Both rectangles are in pixels. Without them an image with a device pixel ratio of 2
        // would be drawn at half its width and height.
        painter.drawImage(pixels, image, pixels);
    }
    // Set only after painting. On a 200 × 100 image of ratio 2 the painter would otherwise map the
    // target to 400 × 200 pixels, and only the top-left quarter would fit.
    flattened.setDevicePixelRatio(image.devicePixelRatio());
    return flattened;
}

bool CaptureStore::isUnsaved(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile())
        return false;
    const QString path = QDir::cleanPath(fileURL.toLocalFile());
    // The closing slash keeps a neighbour such as "Unsaved2" from matching. Cleaning resolves ".."
    // and doubled slashes in the text of the path, but follows no links.
    const QString folder = QDir::cleanPath(unsavedDirectory().toLocalFile()) + QLatin1Char('/');
    return path.startsWith(folder);
}

void CaptureStore::createFolder(const QUrl& folder)
{
    const QString path = QDir::cleanPath(folder.toLocalFile());
    // Captures may be shared as the user's umask says, but nobody else may
    // put files among them; what waits in the caches is the user's alone.
    const bool cached = path.startsWith(QDir::cleanPath(Folders::caches()) + QLatin1Char('/'));
    std::optional<QFileDevice::Permissions> mode;
    if (cached)
        mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // makePath returns 0 on success, otherwise an error code, which the exception carries on to
    // the caller.
    if (const int error = Folders::makePath(path, mode))
        throw FileError(QStringLiteral("The folder “%1” couldn't be created: %2").arg(path, systemError(error)), error);
}

// `maximumAge` is in seconds. A missing folder means there is nothing to do, and an entry that
// can't be removed is logged without stopping the rest.
void CaptureStore::purgeUnsaved(const QDateTime& now, double maximumAge)
{
    const QString folder = unsavedDirectory().toLocalFile();
    const QDir directory(folder);
    if (!directory.exists())
        return;
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    // Hidden brings in temporary files left by an interrupted write, whose names start with a dot;
    // System brings in dangling links, which Qt otherwise leaves out.
    const QStringList entries =
        directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString path = folder + QLatin1Char('/') + name;
        // The entry's own date: a link is judged, and removed, as a link.
        struct stat info {};
        if (::lstat(nativePath(path).constData(), &info) != 0)
            continue; // no date: it counts as made now
        const double modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
        // With a maximum of 86400, an entry 90000 seconds old goes and one of exactly 86400 stays.
        // A date in the future gives a negative age and stays too.
        if (!(nowSeconds - modified > maximumAge))
            continue;
        // The mode comes from lstat, so a link to a folder is not taken for a folder: the link is
        // removed and what it points to is left alone.
        const bool removed = S_ISDIR(info.st_mode) ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed)
            qCInfo(log::Capture) << "Could not remove the old unsaved capture" << path;
    }
}

// Names the recording by `date` in the store's time zone and keeps the extension of the temporary
// file.
QUrl CaptureStore::moveRecording(const QUrl& temporaryFile, const QDateTime& date) const
{
    const QString source = temporaryFile.toLocalFile();
    const QString name =
        fileName(date, Capture::Kind::recording, stemAndExtension(QFileInfo(source).fileName()).second, m_timeZone);
    return moveInto(source, name);
}

QUrl CaptureStore::move(const QUrl& fileURL) const
{
    const QString source = fileURL.toLocalFile();
    return moveInto(source, QFileInfo(source).fileName());
}

QUrl CaptureStore::moveInto(const QString& source, const QString& name) const
{
    const QString folder = m_directory.toLocalFile();
    // Created before the first attempt, since a rename into a missing folder fails. This call may
    // throw as well; the source has not been touched by then.
    createFolder(m_directory);

    int error = 0;
    if (const auto moved = claimUniqueName(source, folder, name, error))
        return QUrl::fromLocalFile(*moved);
    // Only EXDEV, the sign of another file system, is worth a copy. Folders are not copied, so for
    // them it is an error like the others.
    if (error != EXDEV || QFileInfo(source).isDir())
        throwMoveError(source, folder, error);

    // Another file system: copy under a hidden name, claim the name with the
    // complete copy, and only then let go of the original.
    std::unique_ptr<QTemporaryFile> copy = copyIntoFolder(source, folder, error);
    if (!copy)
        throwMoveError(source, folder, error);
    copy->close();
    // Numbering starts again at the plain name, and a name taken during the copy is stepped over.
    // If no name can be claimed, the copy deletes itself and the original stays.
    const auto claimed = claimUniqueName(copy->fileName(), folder, name, error);
    if (!claimed)
        throwMoveError(source, folder, error);
    copy->setAutoRemove(false);
    // The complete copy already has its name, so a source that can't be removed is only logged:
    // the move counts as done and both files remain.
    if (!QFile::remove(source))
        qCWarning(log::Capture) << "Moved" << source << "to" << *claimed << "but could not remove the original";
    return QUrl::fromLocalFile(*claimed);
}

// In UTC; fileName converts to the time zone it is given.
QDateTime CaptureStore::now()
{
    return QDateTime::currentDateTimeUtc();
}

QTimeZone CaptureStore::currentTimeZone()
{
    return QTimeZone::systemTimeZone();
}

} // namespace stillwick
