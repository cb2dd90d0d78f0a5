// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/DisplaySnapshot.h"
#include "capture/WindowTarget.h"
#include "selection/AllInOneAction.h"
#include "selection/AreaSelector.h"
#include "selection/CaptureSelection.h"

#include <QString>

#include <exception>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace stillwick {

// What the on-screen tools (colour pick, measuring, the all-in-one
// selection) need of the capture session they run in. The app hands them an
// adapter of its session; tests give them their own.
class OnScreenToolServices {
public:
    // Every display frozen, and the windows that can be picked on them,
    // front to back.
    struct FrozenScreens {
        std::vector<DisplaySnapshot> snapshots;
        std::vector<WindowTarget> windows;
    };

    virtual ~OnScreenToolServices() = default;

    // The busy guard: false when another capture runs or screen access is
    // missing (then access is asked for and the reason recorded); true when
    // this capture may go on and now counts as running.
    virtual bool beginCapture() = 0;
    // This capture has ended.
    virtual void endCapture() = 0;
    // Whether a capture runs or a recording is running or being finished.
    virtual bool isBusy() const = 0;
    // The screen-access check alone, recording the reason when it fails.
    virtual bool checkScreenAccess() = 0;

    // Notes the application in front; calling the result gives it the
    // keyboard back (not when it is this application).
    virtual std::function<void()> noteFrontmostApplication() = 0;

    // Freezes the displays; throws what stopped it.
    virtual QCoro::Task<FrozenScreens> frozenScreens() = 0;
    // Records a failure's description as the session's last error message.
    virtual void reportFailure(std::exception_ptr error) = 0;

    // The user's choice on the frozen displays; nothing when cancelled.
    virtual QCoro::Task<std::optional<CaptureSelection>> select(FrozenScreens screens, SelectionMode mode) = 0;
    // The same with the all-in-one toolbar above the displays.
    virtual QCoro::Task<AreaSelector::AllInOneResult> selectAllInOne(FrozenScreens screens) = 0;

    // Replaces the clipboard with plain text.
    virtual void copyText(const QString& text) = 0;
    // A short toast with a title and a symbol id.
    virtual void showToast(const QString& title, const QString& symbol) = 0;

    // Hands a selection to the next command's selection step, or drops it.
    virtual void setPreselection(std::optional<std::pair<FrozenScreens, CaptureSelection>> preselection) = 0;
    // Runs the command of an all-in-one action, which takes the preselection
    // instead of asking again: a screenshot, a recording, text, or a timed
    // screenshot after the countdown the settings choose.
    virtual QCoro::Task<void> runAllInOneAction(AllInOneAction action) = 0;
};

// The frozen displays, or nothing once the failure to freeze them has been
// recorded.
QCoro::Task<std::optional<OnScreenToolServices::FrozenScreens>> freezeScreens(OnScreenToolServices& services);

// How the colour pick and measuring open: the busy guard, the frozen
// displays without their windows, the selector in `mode`, then the keyboard
// back to the application in front. Nothing when the tool did not start;
// otherwise the selection (nothing when cancelled), with the capture still
// counted as running: the caller ends it.
QCoro::Task<std::optional<std::optional<CaptureSelection>>> selectOnFrozenScreens(OnScreenToolServices& services,
                                                                                  SelectionMode mode);

} // namespace stillwick
