// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordination/CaptureSession.h"
#include "coordination/CountdownController.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace stillwick {

class UserDefaults;

// The screenshot commands: an area or window, the display under the pointer
// or every display, the last area again, and the timed captures. Each runs
// through the session's one pipeline. Main thread.
class ScreenshotFlows : public QObject {
    Q_OBJECT
public:
    using Frontmost = CaptureSession::Frontmost;
    using GrabResult = CaptureSession::GrabResult;

    // The settings (decoration, all displays) are read from `defaults`,
    // which outlives the flows; the countdowns of the timed captures take
    // Escape through `globalKey`.
    ScreenshotFlows(CaptureSession& session, const UserDefaults& defaults, CountdownController::GlobalKey globalKey,
                    QObject* parent = nullptr);

    QCoro::Task<void> captureArea(bool startInWindowMode);
    // The display under the pointer, or every display when
    // "fullscreenAllDisplays" is on.
    QCoro::Task<void> captureFullscreen();
    QCoro::Task<void> repeatLastArea();
    QCoro::Task<void> delayedFullscreenCapture(qint64 seconds);
    // Select first, capture afresh after the countdown.
    QCoro::Task<void> delayedCapture(qint64 seconds);

private:
    // A whole display's image, decorated as other than a window.
    QCoro::Task<GrabResult> wholeDisplay(DisplaySnapshot snapshot) const;
    // The area cut out of the display's image; throws when nothing of it is
    // on that display.
    QCoro::Task<GrabResult> areaGrab(const DisplaySnapshot& snapshot, const QRect& pixelRect) const;
    // A fresh image of the window, its thumbnail for `displayID`'s screen.
    QCoro::Task<GrabResult> windowGrab(WindowTarget target, std::uint32_t displayID);
    QCoro::Task<std::optional<GrabResult>> grabSelection(Frontmost frontmost, bool startInWindowMode);
    QCoro::Task<std::optional<GrabResult>> grabDisplayUnderMouse();
    QCoro::Task<std::optional<GrabResult>> grabAllDisplays(std::shared_ptr<std::vector<DisplaySnapshot>> snapshots);
    QCoro::Task<std::optional<GrabResult>> grabLastArea(CaptureSession::LastArea area);
    QCoro::Task<std::optional<GrabResult>> grabAfterCountdown(Frontmost frontmost, qint64 seconds);
    // One further display of an all-displays capture, saved while the flag
    // is still held for the whole capture.
    QCoro::Task<void> saveAdditionalDisplay(DisplaySnapshot snapshot);

    CaptureSession& m_session;
    const UserDefaults& m_defaults;
    CountdownController::GlobalKey m_globalKey;
};

// The part of `rect` inside the image; nothing when they do not overlap.
std::optional<QImage> cropImage(const QImage& image, const QRect& rect);

} // namespace stillwick
