// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UnfinishedFiles.h"

#include "foundation/BoundedFile.h"
#include "foundation/FileDescriptor.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick::UnfinishedFiles {

namespace {

const QString kNoteSuffix = QStringLiteral(".note");

// A path is far shorter than this; a note that is not is not ours.
constexpr qint64 kMaximumNoteSize = 64 * 1024;

// Whether the user the app runs as owns the item: its effective user, who
// owns what the app creates. What belongs to anyone else is never ours to
// take away, even for an app run as root.
bool ownedByThisUser(const struct stat& info)
{
    return info.st_uid == ::geteuid();
}

// The folder that holds the absolute `path`, reached one name at a time
// from the root, none of them a link; invalid when one is, or when the path
// steps back with "..".
FileDescriptor parentWithoutLinks(const QString& path, QString* name)
{
    QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    steps.removeAll(QStringLiteral("."));
    if (steps.isEmpty() || steps.contains(QStringLiteral("..")))
        return FileDescriptor();
    *name = steps.takeLast();
    FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QString& step : steps) {
        if (!folder.isValid())
            break;
        folder = FileDescriptor(
            ::openat(folder.get(), QFile::encodeName(step).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

// Removes the folder `name` in `parent` with everything in it, each entry
// reached through the descriptor of the folder that holds it: a link inside
// goes as a link, and a folder swapped for a link meanwhile is not entered.
// What another user owns stays, and the folders that hold it.
bool removeFolderAt(int parent, const QByteArray& name)
{
    const int descriptor = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat folderInfo {};
    if (::fstat(descriptor, &folderInfo) != 0 || !ownedByThisUser(folderInfo)) {
        ::close(descriptor);
        return false;
    }
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        ::close(descriptor);
        return false;
    }
    // Read whole before anything goes, so that removing does not disturb
    // the listing.
    std::vector<QByteArray> entries;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray entryName(entry->d_name);
        if (entryName != "." && entryName != "..")
            entries.push_back(entryName);
    }
    bool emptied = true;
    for (const QByteArray& entry : entries) {
        struct stat info {};
        if (::fstatat(descriptor, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!ownedByThisUser(info))
            emptied = false;
        else if (S_ISDIR(info.st_mode))
            emptied = removeFolderAt(descriptor, entry) && emptied;
        else
            emptied = ::unlinkat(descriptor, entry.constData(), 0) == 0 && emptied;
    }
    ::closedir(listing);
    return emptied && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

// Takes away the leftover at `path` when it is of its kind and this user's:
// put back where it was moved from when nothing took that place, else
// removed. False when it stays.
bool takeAway(const QString& path, const Leftover& leftover)
{
    QString fileName;
    const FileDescriptor parent = parentWithoutLinks(path, &fileName);
    if (!parent.isValid())
        return false;
    const QByteArray name = QFile::encodeName(fileName);
    struct stat info {};
    if (::fstatat(parent.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool folder = leftover.kind == Leftover::Kind::folder;
    if ((folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) || !ownedByThisUser(info))
        return false;
    if (!leftover.movedFrom.isEmpty()) {
        const QByteArray former = QFile::encodeName(leftover.movedFrom);
        bool putBack =
            ::renameat2(parent.get(), name.constData(), parent.get(), former.constData(), RENAME_NOREPLACE) == 0;
        // Where that flag is missing, a plain rename after a look.
        if (!putBack && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            && ::fstatat(parent.get(), former.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            putBack = ::renameat(parent.get(), name.constData(), parent.get(), former.constData()) == 0;
        if (putBack) {
            qCInfo(log::App).noquote() << "Put back what an interrupted run had moved aside:" << path;
            return true;
        }
    }
    if (!(folder ? removeFolderAt(parent.get(), name) : ::unlinkat(parent.get(), name.constData(), 0) == 0))
        return false;
    qCInfo(log::App).noquote() << "Removed what an interrupted run left:" << path;
    return true;
}

} // namespace

QString notesFolder()
{
    return Folders::applicationSupport() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/Unfinished");
}

Note::Note(const QString& path)
{
    const QString folder = notesFolder();
    QFile note(folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + kNoteSuffix);
    // The item's folder as it really is: the next start reaches a leftover
    // through no link, so a save folder that is a link to another disk is
    // named by where it leads.
    const QFileInfo item(path);
    const QString real = QFileInfo(item.absolutePath()).canonicalFilePath();
    const QByteArray text =
        QFile::encodeName(real.isEmpty() ? item.absoluteFilePath() : real + QLatin1Char('/') + item.fileName());
    // Private: the notes tell where the user's files are.
    if (!Folders::ensurePrivate(folder) || !note.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || note.write(text) != text.size() || !note.flush()) {
        qCWarning(log::App).noquote() << "A temporary file couldn't be noted; a crash would leave it:" << path
                                      << note.errorString();
        note.remove();
        return;
    }
    m_note = note.fileName();
}

Note::~Note()
{
    if (!m_note.isEmpty())
        QFile::remove(m_note);
}

QStringList leftBehind()
{
    QStringList notes;
    const QDir folder(notesFolder());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        notes.push_back(folder.filePath(name));
    return notes;
}

int removeLeftovers(const QStringList& notes, const LeftoverOfName& leftoverOf)
{
    int removed = 0;
    for (const QString& notePath : notes) {
        // A note is what our writers write: a regular file holding a path. A
        // named pipe under a note's name would keep this waiting for a
        // writer, and a link to a device would feed it without end.
        const BoundedFile::Contents note = notePath.endsWith(kNoteSuffix)
            ? BoundedFile::read(notePath, kMaximumNoteSize, BoundedFile::Links::refuse)
            : BoundedFile::Contents{};
        if (note.state == BoundedFile::Contents::State::read) {
            const QString item = QFile::decodeName(note.bytes);
            const QFileInfo info(item);
            const std::optional<Leftover> leftover = info.isAbsolute() ? leftoverOf(info.fileName()) : std::nullopt;
            if (leftover && takeAway(item, *leftover))
                ++removed;
        } else if (note.state != BoundedFile::Contents::State::missing) {
            qCWarning(log::App).noquote() << "Dropped a note that is none of ours:" << notePath << note.problem;
        }
        QFile::remove(notePath);
    }
    return removed;
}

} // namespace stillwick::UnfinishedFiles
