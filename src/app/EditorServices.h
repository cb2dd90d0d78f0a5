// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "editor/AnnotationEditorController.h"

#include <functional>

namespace stillwick {

struct AppServices;

// Opens a capture in the annotation editor (in its sensitive-info review
// when asked), a recording in the video window or the default app. What the
// menu, the thumbnail cards, the history and the documents handed to the app
// call.
using EditorOpener = std::function<void(const Capture&, bool findSensitiveInfo)>;
EditorOpener editorOpener(AnnotationEditorController& editor);

// The editor wired to the parts of the app this build has: the clipboard,
// the app's history and defaults, the check before sharing, the file manager.
AnnotationEditorController::Services editorServices(const AppServices& app);

} // namespace stillwick
