// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

namespace stillwick::workspace {

// Shows the files selected in the user's file manager (the freedesktop
// FileManager1 service's ShowItems). Where no file manager offers that, the
// folder of the first file is opened instead. Returns at once; the file
// manager answers in its own time.
void activateFileViewerSelecting(const QList<QUrl>& fileURLs);

} // namespace stillwick::workspace
