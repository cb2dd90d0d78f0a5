// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UnfinishedFiles.h"

#include "foundation/Folders.h"
#include "foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

namespace stillwick::UnfinishedFiles {

namespace {

const QString kNoteSuffix = QStringLiteral(".note");

// A path is far shorter than this; a note that is not is not ours.
constexpr qint64 kMaximumNoteSize = 64 * 1024;

bool removeItem(const QString& path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0)
        return false;
    // A folder of ours is a real folder; what a link points to is never
    // touched.
    if (S_ISDIR(info.st_mode))
        return QDir(path).removeRecursively();
    return QFile::remove(path);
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
    const QByteArray text = QFile::encodeName(QFileInfo(path).absoluteFilePath());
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

int removeLeftovers(const QStringList& notes, const std::function<bool(const QString& fileName)>& isOurs)
{
    int removed = 0;
    for (const QString& notePath : notes) {
        QFile note(notePath);
        if (notePath.endsWith(kNoteSuffix) && note.size() <= kMaximumNoteSize && note.open(QIODevice::ReadOnly)) {
            const QString item = QFile::decodeName(note.readAll());
            note.close();
            const QFileInfo info(item);
            if (info.isAbsolute() && isOurs(info.fileName()) && removeItem(item)) {
                qCInfo(log::App).noquote() << "Removed what an interrupted run left:" << item;
                ++removed;
            }
        }
        note.remove();
    }
    return removed;
}

} // namespace stillwick::UnfinishedFiles
