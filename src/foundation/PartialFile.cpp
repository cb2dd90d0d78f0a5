// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/PartialFile.h"

#include "foundation/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>

namespace stillwick {

// Picks a hidden name beside the destination and notes it before a writer can create the file.
// Either commit moves the file and then sets the flag that keeps the destructor from removing it.
PartialFile::PartialFile(const QString& destination) : m_destination(destination)
{
    const QFileInfo info(destination);
    // Twelve hex digits keep runs apart: "clip.mp4" may become ".clip.mp4.0123456789ab.partial".
    m_path = info.dir().filePath(
        QStringLiteral(".%1.%2.partial").arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(12)));
    m_note.emplace(m_path);
}

PartialFile::~PartialFile()
{
    if (!m_committed)
        QFile::remove(m_path);
    // Only now: the file is gone or has its real name.
    m_note.reset();
}

bool PartialFile::isPartialName(const QString& fileName)
{
    // Must match the names the constructor builds; a change to one needs the other.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{12}\\.partial$"));
    return pattern.match(fileName).hasMatch();
}

void PartialFile::commit()
{
    // rename() replaces an existing file in one step.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_destination).constData()) != 0)
        throw CommitError(QStringLiteral("The file couldn't be saved: %1").arg(systemError(errno)));
    m_committed = true;
}

QString PartialFile::commit(const std::function<QString(const QString& finished)>& place)
{
    // If place throws, the flag stays unset and the destructor removes the temporary file.
    QString placed = place(m_path);
    m_committed = true;
    return placed;
}

} // namespace stillwick
