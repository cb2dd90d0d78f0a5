// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "history/HistoryView.h"

namespace stillwick {

// What the history window's actions lead to in this build: copy and share
// through the check before sharing, Show in Folder through the file
// manager, web pages in the browser. Opening in the editor and pinning wait
// for their subsystems and stay off until then.
HistoryView::Actions historyActions();

// Puts a capture on the clipboard: a recording as its file, a screenshot as
// its image at the capture's scale. Beeps when the image cannot be read
// (and leaves the clipboard as it was).
void copyCapture(const Capture& capture);

} // namespace stillwick
