// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/DisplaySnapshot.h"
#include "capture/ScreenshotService.h"
#include "capture/WindowTarget.h"
#include "foundation/preferences/SettingsEnums.h"
#include "platform/workspace/Workspace.h"
#include "scrolling/BrowserPageCapture.h"
#include "scrolling/ScrollingCaptureSession.h"
#include "selection/CaptureSelection.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace stillwick {

// A finished scrolling capture, to be saved like a screenshot but never
// decorated.
struct ScrollingGrab {
    QImage image;
    double scaleFactor = 1.0;
    std::uint32_t displayID = 0;
    // The selected window, when one was selected.
    std::optional<WindowTarget> window;
};

// What a scrolling capture needs of the rest of the app.
class ScrollingCaptureServices {
public:
    using Frontmost = std::optional<workspace::RunningApplication>;
    using GrabStep = std::function<QCoro::Task<std::optional<ScrollingGrab>>(Frontmost frontmost)>;

    virtual ~ScrollingCaptureServices() = default;

    // Under the busy guard and after the screen-permission check: notes the
    // application in front, runs `grab` and saves the image it gives (file,
    // clipboard, history, thumbnail), or reports its failure.
    virtual QCoro::Task<void> captureAndSave(GrabStep grab) = 0;
    // Frozen displays and the windows that can be picked on them.
    virtual QCoro::Task<ScreenshotService::DisplaysAndWindows> displaysAndWindows() = 0;
    // A new selection on these displays; one made beforehand elsewhere is
    // neither used nor cleared.
    virtual QCoro::Task<std::optional<CaptureSelection>> select(std::vector<DisplaySnapshot> snapshots,
                                                                std::vector<WindowTarget> windows,
                                                                SelectionMode mode) = 0;
    // Gives the keyboard back to the application that was in front, unless
    // that was this one.
    virtual void reactivate(const Frontmost& frontmost) = 0;
    virtual void showToast(const QString& title, const std::optional<QString>& detail, const QString& systemImage) = 0;

    // The two kinds of capture, on the app's screen (a test hands in its
    // own).
    virtual std::unique_ptr<BrowserPageCapture> makePageCapture(const WindowTarget& window) = 0;
    virtual std::unique_ptr<ScrollingCaptureSession> makeSession(const ScrollingCaptureSession::Geometry& geometry) = 0;
};

// The scrolling capture command: the user picks a browser window (its whole
// page is captured) or an area (stitched while it scrolls), and the image is
// saved like a screenshot.
class ScrollingCaptureFlow {
public:
    using Frontmost = ScrollingCaptureServices::Frontmost;

    explicit ScrollingCaptureFlow(ScrollingCaptureServices& services) : m_services(services) {}

    QCoro::Task<void> run(ScrollingCaptureTarget target);
    // The grab step: selection, then the page capture or the area session.
    QCoro::Task<std::optional<ScrollingGrab>> grab(Frontmost frontmost, ScrollingCaptureTarget target);

    // The area session's geometry for a selected area, or for the part of a
    // selected window on its display; nothing when less than a point is left.
    static std::optional<ScrollingCaptureSession::Geometry> geometry(const CaptureSelection& selection,
                                                                     const Frontmost& frontmost);

private:
    ScrollingCaptureServices& m_services;
    std::optional<QString> m_endNotice;
};

} // namespace stillwick
