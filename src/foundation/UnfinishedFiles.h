// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The hidden temporary files and folders our writers make beside what they
// write (an export not yet complete, a project package being built) are
// noted in a folder of ours for as long as they exist. A run that was killed
// leaves its notes behind, and the next start removes what they name, and
// nothing else: a temporary item of ours lies wherever its result goes, so
// the notes are what tells where.
namespace stillwick::UnfinishedFiles {

// Notes `path` until the note goes: made before the item is created, gone
// once it was put in place or removed. The note names the item in its
// folder's real place, past any link on the way. A note that cannot be
// written is logged; the work goes on without it.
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

// What a writer of ours leaves under a name that only it gives.
struct Leftover {
    enum class Kind { file, folder };
    // A regular file, or a real folder with what it holds: an item of
    // another kind under that name is not one of ours.
    Kind kind = Kind::file;
    // For an item moved aside from this name in the same folder while
    // something took its place: it goes back there when nothing did, and
    // goes otherwise.
    QString movedFrom = {};
};

// The leftover a writer of ours makes under `fileName`; nothing when none of
// them gives that name.
using LeftoverOfName = std::function<std::optional<Leftover>(const QString& fileName)>;

// Removes each item the `notes` name that is a leftover of ours (under a
// name `leftoverOf` knows, of the kind made under it, and owned by the user
// the app runs as, as is all a leftover folder holds), then the notes; how
// many items went (or went back). A note is read only when it is a regular
// file of a path's size reached without a link, and never waited for; any
// other goes unread. An item is reached, and a folder emptied, without
// going through a symbolic link anywhere: a link in its path, or in the
// folder, leaves what lies behind it alone. Any thread.
int removeLeftovers(const QStringList& notes, const LeftoverOfName& leftoverOf);

} // namespace stillwick::UnfinishedFiles
