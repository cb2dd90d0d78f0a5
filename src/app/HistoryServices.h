// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/EditorServices.h"

#include "history/HistoryView.h"

namespace stillwick {

class PinnedImageController;
class UserDefaults;

// What the history window's actions lead to in this build: copy and share
// through the check before sharing (reading `defaults`), pins through
// `pins`, Show in Folder through the file manager, web pages in the
// browser. Opening a capture stays off while the app has no editor.
HistoryView::Actions historyActions(PinnedImageController& pins, const EditorOpener& open,
                                    const UserDefaults& defaults);

} // namespace stillwick
