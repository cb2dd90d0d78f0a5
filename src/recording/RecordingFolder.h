// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureStore.h"

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace stillwick::RecordingFolder {

// Where a running recording writes its movie: a private folder (rwx------)
// on the save folder's file system, so that keeping the recording is a
// rename and a long recording fills that disk, never the memory a
// RAM-backed runtime or temporary folder would take. The app's caches
// folder when it lies on that file system, else a hidden folder inside the
// save folder. Created when missing (the save folder too). Throws
// CaptureStore::FileError when neither can be made private to the user.
QString forSaveFolder(const QString& saveFolder);

// The folders a recording of an earlier run may have been left in: the two
// places above, and the private temporary folder earlier versions wrote to.
// Only those that exist.
QStringList leftBehindIn(const QString& saveFolder);

// A recording an earlier run never finished, now in the capture folder.
struct Recovered {
    QUrl fileURL;
    // When it was recorded: the movie's creation date where the file
    // system keeps one, else its last change.
    QDateTime recordedAt;
    QSize pixelSize;
};

// Every movie a running recording had written in `folders` (the app was
// killed, crashed or lost its power) made a whole movie again and moved
// into `store`'s folder under the name of a recording of its time. A movie
// of which not one picture can be played is removed, as is what the
// finishing of a recording leaves there on the way. Blocking file work;
// call it before any recording starts.
std::vector<Recovered> recoverInterrupted(const QStringList& folders, const CaptureStore& store);

} // namespace stillwick::RecordingFolder
