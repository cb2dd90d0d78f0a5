// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/x11/X11Connection.h"
#include "platform/screen/x11/X11WindowList.h"

#include <QImage>
#include <QRect>

#include <xcb/render.h>
#include <xcb/shm.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace stillwick::screen::x11 {

// Reads pixels off the X server. One shared-memory segment serves every grab
// for the life of the process: making one costs more than a whole grab. Grabs
// into images of their own pass through a small segment in strips, which
// stays resident; grabs that lend the segment's pixels need a display's
// worth, whose pages are given back a few seconds after the last grab and
// come back, empty, with the next.
class X11Grabber {
public:
    // Where a grab's pixels live: in an image of their own, or lent from
    // the grabber's shared memory until its next grab (a stream that
    // converts each frame at once saves a copy of it).
    enum class Pixels { owned, borrowed };

    // `usage`: how its grabs will mostly be made, so that the segment they
    // need is ready before the first.
    explicit X11Grabber(X11Connection& connection, Pixels usage = Pixels::owned);
    ~X11Grabber();
    X11Grabber(const X11Grabber&) = delete;
    X11Grabber& operator=(const X11Grabber&) = delete;

    // What the screen shows in `area` (root pixels), opaque.
    QImage grabScreen(const QRect& area, Pixels pixels = Pixels::owned);

    // `area` as it would look without the top-level windows in `excluded`:
    // where they were, the windows below them and the wallpaper show.
    // Composed on the server from the windows' Composite pixmaps, bottom to
    // top.
    QImage grabScreenWithout(const QRect& area, const X11Snapshot& snapshot,
                             const std::unordered_set<xcb_window_t>& excluded, Pixels pixels = Pixels::owned);

    // One window alone, also where others cover it: its decorations, and
    // its own drawn shadow unless `ignoreShadow`. Premultiplied; windows
    // without an alpha channel come out opaque. Throws
    // ScreenSourceError(windowGone) when the window can no longer be read.
    QImage grabWindow(const X11Window& window, bool ignoreShadow);

private:
    QImage read(xcb_drawable_t drawable, const QRect& area, std::uint8_t depth, bool opaque,
                Pixels pixels = Pixels::owned);
    bool ensureSegment(size_t bytes);
    void releaseSegment();
    xcb_render_pictformat_t formatFor(xcb_visualid_t visual) const;

    X11Connection& m_connection;
    const xcb_render_query_pict_formats_reply_t* m_formats = nullptr;
    xcb_render_picture_t m_rootPicture = XCB_NONE;

    struct Segment {
        xcb_shm_seg_t id = XCB_NONE;
        void* address = nullptr;
        size_t size = 0;
    } m_segment;
    // The segment's pages, shared with the timer that gives them back once
    // no grab has used them for a while (on the main thread, while a grab
    // may run on another).
    struct Pages {
        std::mutex mutex;
        void* address = nullptr;
        size_t size = 0;
        bool resident = false;
        std::chrono::steady_clock::time_point lastUse;
        void releaseIfIdle();
    };
    std::shared_ptr<Pages> m_pages = std::make_shared<Pages>();
    void scheduleRelease();
    bool m_sharingRefused = false;

    // The composition target around the left-out windows, kept while that
    // part keeps its size.
    struct Canvas {
        xcb_pixmap_t pixmap = XCB_NONE;
        xcb_render_picture_t picture = XCB_NONE;
        QSize size;
    } m_canvas;
};

} // namespace stillwick::screen::x11
