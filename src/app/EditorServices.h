// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "editor/AnnotationEditorController.h"

#include <functional>

namespace stillwick {

// Opens a capture in the annotation editor (in its sensitive-info review
// when asked), a recording in the video window or the default app. What the
// menu, the thumbnail cards, the history and the documents handed to the app
// call.
using EditorOpener = std::function<void(const Capture&, bool findSensitiveInfo)>;
EditorOpener editorOpener(AnnotationEditorController& editor);

// The editor wired to the parts of the app this build has: the clipboard,
// the history, the check before sharing, the file manager.
AnnotationEditorController::Services editorServices();

// Keeps a capture from the unsaved folder: moves it into the save folder
// under a free version of its name, lists it and says so in a toast; none
// (after a "Couldn't save" toast) when the move failed.
std::optional<Capture> persistCapture(const Capture& capture);

} // namespace stillwick
