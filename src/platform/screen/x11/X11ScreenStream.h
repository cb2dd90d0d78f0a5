// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ScreenStream.h"
#include "platform/screen/x11/X11WindowList.h"

#include <QHash>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace stillwick::screen::x11 {

class X11Connection;
class X11Grabber;

// The frames of a display area or a window: shared-memory grabs of the
// area, composed again on the server without the windows the filter leaves
// out wherever they lie over it, or a window's own Composite pixmap; with
// the pointer drawn in from the server's cursor image. The window list is
// read again whenever the server reports a window change, also during a
// grab, so that a window of a left-out application never shows in a frame.
class X11ScreenStream final : public ScreenStream {
public:
    X11ScreenStream(ContentFilter filter, StreamConfiguration configuration, Handlers handlers,
                    QHash<std::uint32_t, double> scales);
    ~X11ScreenStream() override;

    void start(Clock::time_point firstFrame) override;
    void stop() override;
    int droppedFrames() const override { return m_dropped.load(); }

private:
    void run(Clock::time_point firstFrame);
    void refreshWindows();
    // One frame; nothing when the window is hidden for now. Throws
    // ScreenSourceError when the content is gone.
    std::optional<QImage> grabOnce();
    QImage grabArea();
    std::optional<QImage> grabWindow();
    // Draws the pointer as the server shows it; `origin` is the frame's
    // top-left corner on the root.
    void drawCursor(QImage& frame, QPoint origin);
    QImage fitted(const QImage& image) const;

    ContentFilter m_filter;
    StreamConfiguration m_configuration;
    Handlers m_handlers;
    QHash<std::uint32_t, double> m_scales;

    std::unique_ptr<X11Connection> m_connection;
    std::unique_ptr<X11WindowList> m_windowList;
    std::unique_ptr<X11Grabber> m_grabber;
    bool m_hasCursor = false;
    X11Snapshot m_snapshot;
    std::unordered_set<xcb_window_t> m_excluded;
    // Where the last frame came from on the root, for the pointer.
    QPoint m_origin;

    struct Cursor {
        std::uint32_t serial = 0;
        QImage image;
        QPoint hotSpot;
    } m_cursor;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::atomic<int> m_dropped{0};
};

} // namespace stillwick::screen::x11
