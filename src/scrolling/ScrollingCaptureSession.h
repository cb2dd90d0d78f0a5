// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"
#include "platform/input/PointerInput.h"
#include "platform/screen/ContentFilter.h"
#include "platform/screen/ScreenSource.h"
#include "platform/workspace/Workspace.h"
#include "scrolling/AutoScrollPolicy.h"
#include "scrolling/BrowserPageExpander.h"
#include "scrolling/ScrollEvents.h"
#include "scrolling/ScrollStitcher.h"
#include "scrolling/ScrollingCaptureStatus.h"
#include "shortcuts/HotKeyCenter.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QScreen;

namespace stillwick {

// One area scrolling capture: one fixed rectangle of one display grabbed
// again and again while its content scrolls, stitched into a single tall
// image. The app scrolls the content itself when it can make wheel clicks,
// the user does otherwise. The capture ends with Done or Return (the
// image), Cancel or Esc (nothing), at the end of the content, at 40000
// pixels, or when frames can no longer be grabbed. Used once; main thread.
class ScrollingCaptureSession : public QObject {
    Q_OBJECT
public:
    // Where the capture happens and whose content it shows.
    struct Geometry {
        std::uint32_t displayID = 0;
        // Points from the display's top-left corner.
        QRectF rect;
        // Pixels per point of the display.
        double scaleFactor = 1.0;
        // `rect` in global coordinates (Qt's, points).
        QRectF globalRect;
        // Where scroll events go: the middle of `globalRect`.
        QPointF scrollPoint;
        // The application whose content is in the area.
        std::optional<QString> sourceBundleID;
        // Its process, when known: picks one of several browser instances.
        std::optional<qint64> sourceProcessID;
    };

    // What the session works through; the app gives its screen (without it
    // nothing can be grabbed); each other empty member stands for the
    // session's own (the pointer, the hot keys, real waits, BrowserScripting,
    // the Qt screen of a display).
    struct Environment {
        screen::ScreenSource* screens = nullptr;
        input::PointerInput* pointer = nullptr;
        HotKeyCenter* hotKeys = nullptr;
        ScrollSleep sleep;
        BrowserPageExpander::Runner pageScripts;
        std::function<QScreen*(std::uint32_t displayID)> screenForDisplay;
        // Only asked which application is in front, for the log.
        workspace::Workspace* workspace = nullptr;
    };

    static constexpr int heightLimit = 40000;
    // Grabs tried before a frame counts as lost.
    static constexpr int grabAttempts = 3;
    static constexpr std::uint32_t returnKeyCode = 36;
    static constexpr std::uint32_t escapeKeyCode = 53;

    // `settings` (whether text boxes in a browser grow first) must outlive
    // the session.
    ScrollingCaptureSession(Geometry geometry, const UserDefaults& settings, QObject* parent = nullptr);
    ScrollingCaptureSession(Geometry geometry, Environment environment, const UserDefaults& settings,
                            QObject* parent = nullptr);
    ~ScrollingCaptureSession() override;

    // The whole capture: the stitched image when it ended with success,
    // nothing when cancelled. Throws when nothing could be captured.
    QCoro::Task<std::optional<QImage>> run();

    // Ends the waiting run once, with or without success, and stops the
    // capture loop at its next step; later calls do nothing. What Done and
    // Return, Cancel and Esc do.
    void finish(bool success);
    // Lets go of the hot keys and takes the panels down.
    void stop();
    // Stitches one frame and shows the outcome.
    ScrollStitcher::AddResult add(const QImage& frame, std::optional<int> expectedOffset);
    // Scrolls at `location`, moving the pointer there first; the net wheel
    // clicks made.
    QCoro::Task<int> postScroll(int amount, ScrollEventStyle style, int direction, QPointF location);
    // Moves the scroll point (and the pointer) off an inner scroll view that
    // took the last scroll: `rows` of a frame `frameHeight` pixels high.
    void retarget(RowRange rows, int frameHeight);
    // The border around the area, the control panel and the Return and
    // Esc keys.
    void showPanels();

    const Geometry& geometry() const { return m_geometry; }
    ScrollingCaptureStatus& status() { return m_status; }
    const ScrollStitcher& stitcher() const { return m_stitcher; }
    bool isRunning() const { return m_isRunning; }
    QPointF scrollPoint() const { return m_geometry.scrollPoint; }
    std::optional<QPointF> pointerBeforeWarp() const { return m_pointerBeforeWarp; }
    const std::vector<QPointer<QWidget>>& panels() const { return m_panels; }
    const std::vector<HotKeyToken>& hotKeys() const { return m_hotKeys; }
    // How far one wheel click moved the content, once seen.
    std::optional<double> pixelsPerClick() const { return m_pixelsPerClick; }
    // Set when the capture ended early and kept what it had (frames could
    // no longer be grabbed): a sentence for the user.
    const std::optional<QString>& endNotice() const { return m_endNotice; }

    // The help shown by "Auto-Scroll…" where the app cannot scroll.
    static QString autoScrollHelp();

private:
    QCoro::Task<std::optional<QImage>> capture(bool accessibility);
    QCoro::Task<void> captureLoop(screen::ContentFilter filter, screen::StreamConfiguration configuration);
    QCoro::Task<void> cleanUp(bool expanded);
    QCoro::Task<void> sleep(std::chrono::milliseconds duration);
    screen::ScreenSource& screens() const;
    input::PointerInput& pointer() const;
    HotKeyCenter& hotKeyCenter() const;
    int frameHeight() const;

    Geometry m_geometry;
    Environment m_environment;
    const UserDefaults& m_settings;
    BrowserPageExpander m_expander;
    ScrollingCaptureStatus m_status;
    ScrollStitcher m_stitcher;
    std::optional<Completion<bool>> m_continuation;
    bool m_isRunning = true;
    std::exception_ptr m_loopError;
    std::vector<QPointer<QWidget>> m_panels;
    std::vector<HotKeyToken> m_hotKeys;
    std::optional<QPointF> m_pointerBeforeWarp;
    std::optional<double> m_pixelsPerClick;
    std::optional<QString> m_endNotice;
};

} // namespace stillwick
