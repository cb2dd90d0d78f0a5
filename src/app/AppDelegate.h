// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/EditorServices.h"
#include "capture/Capture.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

#include <optional>

// Documents the desktop hands to the app (files on the command line, the
// bus's Open with file addresses): project packages and pictures open in the
// editor; anything else is passed over without a word.
namespace stillwick::AppDelegate {

// The capture record for a handed file: a package dated by its
// modification (now when unreadable), a picture dated now, a movie (mp4,
// mov, m4v) as a recording dated now; none for any other file. Scale
// factor 2, sizes 0, not in the history.
std::optional<Capture> captureForFile(const QUrl& url, const QDateTime& now);

// Opens each acceptable file in order.
void openFiles(const QList<QUrl>& urls, const EditorOpener& open);

} // namespace stillwick::AppDelegate
