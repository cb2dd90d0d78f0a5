// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingCompanions.h"

#include "recording/FocusShortcuts.h"
#include "recording/RecordingOverlay.h"
#include "recording/WebcamOverlay.h"

#include <QPointer>

namespace stillwick {

// Fills in the hooks through which a recording session asks for camera access, makes its overlays
// and reports its start and stop. The overlay factories hold a reference to the defaults and pass
// it on when they are called. The focus shortcuts are watched through a QPointer, so both calls do
// nothing once that object is gone.
void addRecordingCompanions(RecordingSession::Environment& environment, UserDefaults& defaults, FocusShortcuts& focus)
{
    environment.requestCameraAccess = [] { return WebcamOverlay::requestAccess(); };
    environment.makeOverlay = [&defaults](QRectF area) -> std::unique_ptr<RecordingCompanion> {
        return RecordingOverlay::make(area, defaults);
    };
    environment.makeWebcam = [&defaults](QRectF area) -> std::unique_ptr<RecordingCompanion> {
        return WebcamOverlay::make(area, defaults);
    };
    QPointer<FocusShortcuts> shortcuts(&focus);
    environment.recordingStarted = [shortcuts] {
        if (shortcuts)
            shortcuts->recordingStarted();
    };
    environment.recordingStopped = [shortcuts] {
        if (shortcuts)
            shortcuts->recordingStopped();
    };
}

} // namespace stillwick
