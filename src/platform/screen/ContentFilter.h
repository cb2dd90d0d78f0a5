// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ShareableContent.h"

#include <functional>
#include <memory>

namespace stillwick::screen {

// What one grab shows: a whole display with some windows left out, or one
// window on its own. Which windows are left out is decided again at every
// grab from the windows present then, so that a window opened after the
// filter was made obeys the same rules as the ones that existed.
class ContentFilter {
public:
    // True for a window that must not appear.
    using WindowRule = std::function<bool(const ShareableWindow&)>;

    // The display without the windows of `excludingApplications`, except the
    // windows listed in `exceptingWindows`, which stay visible.
    static ContentFilter display(const ShareableDisplay& display, std::vector<RunningApplication> excludingApplications,
                                 std::vector<ShareableWindow> exceptingWindows = {});
    // The display without the windows `excludes` picks.
    static ContentFilter display(const ShareableDisplay& display, WindowRule excludes);
    // One window alone, whatever covers it.
    static ContentFilter desktopIndependentWindow(const ShareableWindow& window);

    bool isWindow() const { return m_window.has_value(); }
    const ShareableDisplay& targetDisplay() const { return m_display; }
    const ShareableWindow& targetWindow() const { return *m_window; }

    // The content's size in points, at the origin.
    QRectF contentRect() const;
    // Pixels per point of the content.
    double pointPixelScale() const { return m_scale; }

    // Whether a display grab leaves this window out.
    bool excludes(const ShareableWindow& window) const;

    // Whether `window` belongs to `application`: the same process, or the
    // same application id.
    static bool belongsTo(const ShareableWindow& window, const RunningApplication& application);

private:
    ShareableDisplay m_display;
    std::optional<ShareableWindow> m_window;
    WindowRule m_excludes;
    double m_scale = 1.0;
};

// How a grab, or the frames of a stream, are delivered.
struct StreamConfiguration {
    // The image's size in pixels; the content is scaled to fill it.
    int width = 0;
    int height = 0;
    // For one window: leave out the shadow the window draws around itself.
    bool ignoreShadowsSingleWindow = false;
    // For a display: only this part of it, in points from the display's top
    // left corner. Only that part is read from the screen.
    std::optional<QRectF> sourceRect;

    // Streams only.
    // At most this many frames a second.
    double framesPerSecond = 30;
    // The pointer drawn into the frames.
    bool showsCursor = true;
    // Frames waiting for the consumer; a frame that finds the queue full is
    // dropped.
    int queueDepth = 6;
};

} // namespace stillwick::screen
