// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/x11/X11Grabber.h"

#include "platform/screen/ImageBufferPool.h"
#include "platform/screen/ScreenSource.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcb_renderutil.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace stillwick::screen::x11 {

namespace {

ScreenSourceError grabFailed()
{
    return ScreenSourceError(ScreenSourceError::Kind::failed, QStringLiteral("The X server refused the screen grab."));
}

ScreenSourceError windowGone()
{
    return ScreenSourceError(ScreenSourceError::Kind::windowGone,
                             QStringLiteral("The window closed before it could be captured."));
}

// X leaves the padding byte of 24-bit pixels at zero; Qt wants it opaque.
void copyOpaque(std::uint32_t* __restrict target, const std::uint32_t* __restrict source, int count)
{
    for (int i = 0; i < count; ++i)
        target[i] = source[i] | 0xff000000u;
}

// How long a display-sized segment's pages stay after a grab: the grabs of
// one recording come closer together.
constexpr auto kPagesIdle = std::chrono::seconds(3);
// Grabs into images of their own pass through a segment of this size, in
// strips: the server fills one half while the other is copied out. It is
// small enough to stay resident for good, so that no grab, however long
// after the last one, waits for the server to fault in a display's worth of
// fresh shared pages (tens of megabytes: far longer than the copy).
constexpr size_t kStripSegmentBytes = size_t(4) << 20;

xcb_rectangle_t rectangle(const QRect& rect)
{
    return xcb_rectangle_t{static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                           static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())};
}

} // namespace

X11Grabber::X11Grabber(X11Connection& connection, Pixels usage) : m_connection(connection)
{
    xcb_connection_t* c = m_connection.get();
    m_formats = xcb_render_util_query_formats(c);
    if (!m_formats)
        throw ScreenSourceError(ScreenSourceError::Kind::unavailable,
                                QStringLiteral("The X display lacks the RENDER extension."));
    m_rootPicture = xcb_generate_id(c);
    const std::uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_render_create_picture(c, m_rootPicture, m_connection.root(), formatFor(m_connection.screen()->root_visual),
                              XCB_RENDER_CP_SUBWINDOW_MODE, &includeInferiors);
    // Made now, so that the first grab does not pay for the segment: room for
    // the whole root when grabs lend its pixels, else for the strips.
    if (m_connection.hasShm()) {
        const size_t root =
            size_t(m_connection.screen()->width_in_pixels) * m_connection.screen()->height_in_pixels * 4;
        ensureSegment(usage == Pixels::borrowed ? root : std::min(root, kStripSegmentBytes));
    }
}

X11Grabber::~X11Grabber()
{
    xcb_connection_t* c = m_connection.get();
    if (m_canvas.picture)
        xcb_render_free_picture(c, m_canvas.picture);
    if (m_canvas.pixmap)
        xcb_free_pixmap(c, m_canvas.pixmap);
    if (m_rootPicture)
        xcb_render_free_picture(c, m_rootPicture);
    releaseSegment();
    xcb_flush(c);
}

bool X11Grabber::ensureSegment(size_t bytes)
{
    if (m_segment.address && m_segment.size >= bytes)
        return true;
    // A server that cannot share memory with us (another machine, another
    // IPC namespace) refuses once; plain reads serve from then on.
    if (m_sharingRefused)
        return false;
    releaseSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_connection_t* c = m_connection.get();
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0));
    // Marked for removal now: the kernel frees it once both sides detach,
    // also when this process ends without cleaning up.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(address);
        m_sharingRefused = true;
        return false;
    }
    m_segment = Segment{segment, address, bytes};
    std::lock_guard lock(m_pages->mutex);
    m_pages->address = address;
    m_pages->size = bytes;
    m_pages->resident = false;
    return true;
}

void X11Grabber::releaseSegment()
{
    if (!m_segment.address)
        return;
    {
        std::lock_guard lock(m_pages->mutex);
        m_pages->address = nullptr;
        m_pages->size = 0;
        m_pages->resident = false;
    }
    xcb_shm_detach(m_connection.get(), m_segment.id);
    shmdt(m_segment.address);
    m_segment = Segment{};
}

void X11Grabber::Pages::releaseIfIdle()
{
    std::lock_guard lock(mutex);
    if (!resident || !address || std::chrono::steady_clock::now() - lastUse < kPagesIdle)
        return;
    // Shared memory keeps its pages while it stays attached; removing them
    // gives the memory back, and the next grab finds zeroed pages.
    if (::madvise(address, size, MADV_REMOVE) == 0)
        resident = false;
}

void X11Grabber::scheduleRelease()
{
    // The strip segment stays: it is small, and grabs need its pages.
    if (m_segment.size <= kStripSegmentBytes)
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    const std::weak_ptr<Pages> pages = m_pages;
    QMetaObject::invokeMethod(
        application,
        [pages] {
            QTimer::singleShot(kPagesIdle + std::chrono::milliseconds(100), QCoreApplication::instance(), [pages] {
                if (const auto held = pages.lock())
                    held->releaseIfIdle();
            });
        },
        Qt::QueuedConnection);
}

xcb_render_pictformat_t X11Grabber::formatFor(xcb_visualid_t visual) const
{
    const xcb_render_pictvisual_t* format = xcb_render_util_find_visual_format(m_formats, visual);
    return format ? format->format : XCB_NONE;
}

QImage X11Grabber::read(xcb_drawable_t drawable, const QRect& area, std::uint8_t depth, bool opaque, Pixels pixels)
{
    xcb_connection_t* c = m_connection.get();
    const int width = area.width();
    const int height = area.height();
    const bool keepAlpha = depth == 32 && !opaque;
    QImage image;
    auto allocate = [&] {
        image = ImageBufferPool::shared().image(QSize(width, height),
                                                opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            throw grabFailed();
    };
    auto store = [&](int row, const std::uint32_t* source) {
        auto* target = reinterpret_cast<std::uint32_t*>(image.scanLine(row));
        if (keepAlpha)
            std::memcpy(target, source, size_t(width) * 4);
        else
            copyOpaque(target, source, width);
    };

    const size_t rowBytes = size_t(width) * 4;
    const size_t bytes = rowBytes * size_t(height);
    // Lent pixels need the whole area in the segment at once; owned ones go
    // through it two strips at a time.
    const size_t segmentNeeded =
        pixels == Pixels::borrowed ? bytes : std::min(bytes, std::max(kStripSegmentBytes, 2 * rowBytes));
    if (m_connection.hasShm() && ensureSegment(segmentNeeded)) {
        // The pages are not given back while the server writes them or
        // they are copied.
        std::lock_guard pagesLock(m_pages->mutex);
        m_pages->resident = true;
        m_pages->lastUse = std::chrono::steady_clock::now();
        scheduleRelease();
        auto request = [&](int top, int rows, size_t offset) {
            return xcb_shm_get_image(c, drawable, area.x(), area.y() + top, width, rows, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                     m_segment.id, std::uint32_t(offset));
        };
        auto receive = [&](xcb_shm_get_image_cookie_t cookie) {
            xcb_generic_error_t* error = nullptr;
            Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &error));
            const bool ok = !error && reply;
            std::free(error);
            return ok;
        };
        if (pixels == Pixels::borrowed && opaque) {
            if (!receive(request(0, height, 0)))
                throw grabFailed();
            // RGB32 ignores the padding byte X leaves at zero.
            return QImage(static_cast<uchar*>(m_segment.address), width, height, width * 4, QImage::Format_RGB32);
        }
        allocate();
        const size_t half = m_segment.size / 2;
        const int stripRows = bytes <= m_segment.size ? height : int(std::max<size_t>(1, half / rowBytes));
        const auto* shared = static_cast<const std::uint8_t*>(m_segment.address);
        // The next strip is asked for before the last one is copied out, into
        // the other half, so that the server's copy and ours overlap.
        size_t offset = 0;
        xcb_shm_get_image_cookie_t pending = request(0, std::min(stripRows, height), offset);
        for (int top = 0; top < height;) {
            const int rows = std::min(stripRows, height - top);
            const bool received = receive(pending);
            const int next = top + rows;
            const size_t nextOffset = offset == 0 && stripRows < height ? half : 0;
            if (received && next < height)
                pending = request(next, std::min(stripRows, height - next), nextOffset);
            if (!received)
                throw grabFailed();
            const auto* strip = reinterpret_cast<const std::uint32_t*>(shared + offset);
            for (int row = 0; row < rows; ++row)
                store(top + row, strip + size_t(row) * width);
            top = next;
            offset = nextOffset;
        }
        return image;
    }

    // Without shared memory (a display on another machine), in strips so
    // that no single reply grows huge.
    allocate();
    const int stripRows = std::max(1, (4 << 20) / std::max(1, width * 4));
    for (int top = 0; top < height; top += stripRows) {
        const int rows = std::min(stripRows, height - top);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, area.x(), area.y() + top, width, rows, ~0u),
            &error));
        if (error || !reply || xcb_get_image_data_length(reply.get()) < width * rows * 4) {
            std::free(error);
            throw grabFailed();
        }
        const auto* received = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
        for (int row = 0; row < rows; ++row)
            store(top + row, received + size_t(row) * width);
    }
    return image;
}

QImage X11Grabber::grabScreen(const QRect& area, Pixels pixels)
{
    return read(m_connection.root(), area, 24, true, pixels);
}

QImage X11Grabber::grabScreenWithout(const QRect& area, const X11Snapshot& snapshot,
                                     const std::unordered_set<xcb_window_t>& excluded, Pixels pixels)
{
    // Only where excluded windows show does anything need composing again;
    // everywhere else the screen already shows the right windows. A shaped
    // window (a frame around an area, a rounded panel) shows only within its
    // shape, so only that part counts.
    xcb_connection_t* c = m_connection.get();
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    const bool shapes = shape && shape->present;
    std::vector<std::pair<const X11Window*, xcb_shape_get_rectangles_cookie_t>> asked;
    for (const X11Window& window : snapshot.windows) {
        if (!window.viewable || !excluded.contains(window.topLevel) || !window.topLevelRect.intersects(area))
            continue;
        asked.emplace_back(&window,
                           shapes ? xcb_shape_get_rectangles(c, window.topLevel, XCB_SHAPE_SK_BOUNDING)
                                  : xcb_shape_get_rectangles_cookie_t{0});
    }
    std::vector<xcb_rectangle_t> holes;
    for (const auto& [window, cookie] : asked) {
        std::vector<QRect> parts{window->topLevelRect};
        if (shapes) {
            Reply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(c, cookie, nullptr));
            if (reply) {
                parts.clear();
                const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
                const int count = xcb_shape_get_rectangles_rectangles_length(reply.get());
                for (int i = 0; i < count; ++i)
                    parts.emplace_back(window->topLevelRect.x() + rects[i].x, window->topLevelRect.y() + rects[i].y,
                                       rects[i].width, rects[i].height);
            }
        }
        for (const QRect& part : parts) {
            const QRect hole = part.intersected(area);
            if (!hole.isEmpty())
                holes.push_back(rectangle(hole.translated(-area.topLeft())));
        }
    }
    if (holes.empty())
        return grabScreen(area, pixels);
    m_connection.keepWindowContents();

    // Only the box around the holes is composed, on a canvas of its size: a
    // canvas of the whole area is tens of megabytes the server must fault in
    // before its first use (longer than the grab itself) and keep. The rest
    // of the area is read from the screen as it is.
    QRect box;
    for (const xcb_rectangle_t& hole : holes)
        box |= QRect(hole.x, hole.y, hole.width, hole.height);
    // Holes over most of the area: composing all of it is the cheaper way.
    if (qint64(box.width()) * box.height() * 2 > qint64(area.width()) * area.height())
        box = QRect(QPoint(0, 0), area.size());
    const QPoint origin = area.topLeft() + box.topLeft(); // the canvas's corner on the root
    for (xcb_rectangle_t& hole : holes) {
        hole.x = std::int16_t(hole.x - box.x());
        hole.y = std::int16_t(hole.y - box.y());
    }

    const xcb_render_pictformat_t rootFormat = formatFor(m_connection.screen()->root_visual);
    if (m_canvas.size != box.size()) {
        if (m_canvas.picture)
            xcb_render_free_picture(c, m_canvas.picture);
        if (m_canvas.pixmap)
            xcb_free_pixmap(c, m_canvas.pixmap);
        m_canvas.pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, m_connection.screen()->root_depth, m_canvas.pixmap, m_connection.root(), box.width(),
                          box.height());
        m_canvas.picture = xcb_generate_id(c);
        xcb_render_create_picture(c, m_canvas.picture, m_canvas.pixmap, rootFormat, 0, nullptr);
        m_canvas.size = box.size();
    }
    const xcb_render_picture_t canvas = m_canvas.picture;
    const std::uint16_t width = box.width();
    const std::uint16_t height = box.height();

    // The screen as it is, then the holes filled from the bottom up.
    const std::uint32_t noClip = XCB_NONE;
    xcb_render_change_picture(c, canvas, XCB_RENDER_CP_CLIP_MASK, &noClip);
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, m_rootPicture, XCB_NONE, canvas, origin.x(), origin.y(), 0, 0, 0, 0,
                         width, height);
    xcb_render_set_picture_clip_rectangles(c, canvas, 0, 0, holes.size(), holes.data());

    const xcb_render_color_t black{0, 0, 0, 0xffff};
    const xcb_rectangle_t everything{0, 0, width, height};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvas, black, 1, &everything);
    if (snapshot.rootPixmap) {
        // A stale wallpaper id only costs an error event, dropped below.
        const xcb_render_picture_t wallpaper = xcb_generate_id(c);
        const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
        xcb_render_create_picture(c, wallpaper, snapshot.rootPixmap, rootFormat, XCB_RENDER_CP_REPEAT, &repeat);
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, wallpaper, XCB_NONE, canvas, origin.x(), origin.y(), 0, 0, 0, 0,
                             width, height);
        xcb_render_free_picture(c, wallpaper);
    }

    std::vector<QRect> holeRects;
    for (const xcb_rectangle_t& hole : holes)
        holeRects.emplace_back(hole.x + origin.x(), hole.y + origin.y(), hole.width, hole.height);
    // The windows to compose again, with their shapes asked for all at once:
    // a shaped window's pixmap holds undefined pixels outside its shape
    // (black, for a panel cut down to a few marks), which must not cover
    // the holes.
    std::vector<std::pair<const X11Window*, xcb_shape_get_rectangles_cookie_t>> composed;
    for (const X11Window& window : snapshot.windows) {
        if (!window.viewable || excluded.contains(window.topLevel))
            continue;
        const bool touchesHole = std::any_of(holeRects.begin(), holeRects.end(),
                                             [&](const QRect& hole) { return hole.intersects(window.topLevelRect); });
        if (!touchesHole)
            continue;
        composed.emplace_back(&window,
                              shapes ? xcb_shape_get_rectangles(c, window.topLevel, XCB_SHAPE_SK_BOUNDING)
                                     : xcb_shape_get_rectangles_cookie_t{0});
    }
    for (const auto& [windowPointer, shapeCookie] : composed) {
        const X11Window& window = *windowPointer;
        const xcb_render_pictformat_t format = formatFor(window.visual);
        std::optional<std::vector<xcb_rectangle_t>> clip;
        if (shapes) {
            Reply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(c, shapeCookie, nullptr));
            const int count = reply ? xcb_shape_get_rectangles_rectangles_length(reply.get()) : 0;
            const xcb_rectangle_t* rects = reply ? xcb_shape_get_rectangles_rectangles(reply.get()) : nullptr;
            const bool whole = count == 1 && rects[0].x <= 0 && rects[0].y <= 0
                && rects[0].x + rects[0].width >= window.topLevelRect.width()
                && rects[0].y + rects[0].height >= window.topLevelRect.height();
            if (reply && !whole && format) {
                clip.emplace();
                for (int i = 0; i < count; ++i) {
                    const QRect part(window.topLevelRect.x() + rects[i].x - origin.x(),
                                     window.topLevelRect.y() + rects[i].y - origin.y(), rects[i].width,
                                     rects[i].height);
                    for (const xcb_rectangle_t& hole : holes) {
                        const QRect both = part.intersected(QRect(hole.x, hole.y, hole.width, hole.height));
                        if (!both.isEmpty())
                            clip->push_back(rectangle(both));
                    }
                }
                if (clip->empty())
                    continue; // nothing of it shows in the holes
                xcb_render_set_picture_clip_rectangles(c, canvas, 0, 0, clip->size(), clip->data());
            }
        }
        if (!format)
            continue;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_composite_name_window_pixmap(c, window.topLevel, pixmap);
        const xcb_render_picture_t picture = xcb_generate_id(c);
        xcb_render_create_picture(c, picture, pixmap, format, 0, nullptr);
        xcb_render_composite(c, XCB_RENDER_PICT_OP_OVER, picture, XCB_NONE, canvas, 0, 0, 0, 0,
                             window.topLevelRect.x() - origin.x(), window.topLevelRect.y() - origin.y(),
                             window.topLevelRect.width(), window.topLevelRect.height());
        xcb_render_free_picture(c, picture);
        xcb_free_pixmap(c, pixmap);
        if (clip)
            xcb_render_set_picture_clip_rectangles(c, canvas, 0, 0, holes.size(), holes.data());
    }
    xcb_render_change_picture(c, canvas, XCB_RENDER_CP_CLIP_MASK, &noClip);

    if (box.size() == area.size()) {
        QImage image = read(m_canvas.pixmap, QRect(0, 0, width, height), 24, true, pixels);
        m_connection.discardEvents();
        return image;
    }
    // The box first, into an image of its own: the area's read may lend
    // the shared memory the box passes through.
    const QImage patch = read(m_canvas.pixmap, QRect(0, 0, width, height), 24, true);
    m_connection.discardEvents();
    QImage image = grabScreen(area, pixels);
    for (int row = 0; row < patch.height(); ++row)
        std::memcpy(image.scanLine(box.y() + row) + size_t(box.x()) * 4, patch.constScanLine(row),
                    size_t(patch.width()) * 4);
    return image;
}

QImage X11Grabber::grabWindow(const X11Window& window, bool ignoreShadow)
{
    xcb_connection_t* c = m_connection.get();
    // The pixmap includes the top-level's border; its origin is the outer
    // corner.
    const QRect wanted = (ignoreShadow ? window.frameRect() : window.outerRect())
                             .translated(-window.topLevelRect.topLeft())
                             .intersected(QRect(QPoint(0, 0), window.topLevelRect.size()));
    if (wanted.isEmpty())
        throw windowGone();
    m_connection.keepWindowContents();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window.topLevel, pixmap));
    if (error) {
        // Unmapped or destroyed since the window list was read.
        std::free(error);
        throw windowGone();
    }
    QImage image;
    try {
        image = read(pixmap, wanted, window.depth, false);
    } catch (const ScreenSourceError&) {
        xcb_free_pixmap(c, pixmap);
        throw windowGone();
    }
    xcb_free_pixmap(c, pixmap);
    m_connection.discardEvents();
    return image;
}

} // namespace stillwick::screen::x11
