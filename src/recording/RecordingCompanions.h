// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recording/RecordingSession.h"

namespace stillwick {

class FocusShortcuts;
class UserDefaults;

// What the app's recordings show and run besides the movie: the click and
// keystroke overlay, the webcam bubble with its camera check, and the
// Focus shortcuts at the start and the end, as the settings in `defaults`
// ask. `defaults` and `focus` must outlive the sessions.
void addRecordingCompanions(RecordingSession::Environment& environment, UserDefaults& defaults, FocusShortcuts& focus);

} // namespace stillwick
