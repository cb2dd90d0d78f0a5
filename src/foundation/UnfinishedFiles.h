// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The hidden temporary files and folders our writers make beside what they
// write (an export not yet complete, a project package being built) are
// noted in a folder of ours for as long as they exist. A run that was killed
// leaves its notes behind, and the next start removes what they name, and
// nothing else: a temporary item of ours lies wherever its result goes, so
// the notes are what tells where.
namespace stillwick::UnfinishedFiles {

// Notes `path` until the note goes: made before the item is created, gone
// once it was put in place or removed. A note that cannot be written is
// logged; the work goes on without it.
class Note {
public:
    explicit Note(const QString& path);
    ~Note();
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

private:
    QString m_note;
};

// $XDG_DATA_HOME/local.stillwick.Stillwick/Unfinished.
QString notesFolder();

// The notes earlier runs left; taken at start, before this run notes
// anything.
QStringList leftBehind();

// Removes each item the `notes` name whose file name `isOurs` accepts (a
// link as the link itself, a folder with what it holds), then the notes;
// how many items went. Any thread.
int removeLeftovers(const QStringList& notes, const std::function<bool(const QString& fileName)>& isOurs);

} // namespace stillwick::UnfinishedFiles
