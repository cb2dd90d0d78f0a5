// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/x11/X11ScreenStream.h"

#include "platform/screen/FrameClock.h"
#include "platform/screen/ScreenSource.h"
#include "platform/screen/x11/X11Connection.h"
#include "platform/screen/x11/X11Grabber.h"
#include "platform/screen/x11/X11ScreenSource.h"

#include <QPainter>

#include <xcb/xfixes.h>

#include <sys/prctl.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace stillwick::screen::x11 {

namespace {

ScreenSourceError displayGone()
{
    return ScreenSourceError(ScreenSourceError::Kind::failed,
                             QStringLiteral("The display was disconnected during the recording."));
}

ScreenSourceError windowGoneWhileRecording()
{
    return ScreenSourceError(ScreenSourceError::Kind::windowGone,
                             QStringLiteral("The window closed during the recording."));
}

} // namespace

X11ScreenStream::X11ScreenStream(ContentFilter filter, StreamConfiguration configuration, Handlers handlers,
                                 QHash<std::uint32_t, double> scales)
    : m_filter(std::move(filter)),
      m_configuration(configuration),
      m_handlers(std::move(handlers)),
      m_scales(std::move(scales))
{
}

X11ScreenStream::~X11ScreenStream()
{
    stop();
}

void X11ScreenStream::prepare()
{
    if (m_connection)
        return;
    if (m_configuration.width < 2 || m_configuration.height < 2)
        throw ScreenSourceError(ScreenSourceError::Kind::failed, QStringLiteral("The recording has no size."));
    // Opened here, so that a display that cannot be reached fails the start.
    m_connection = X11Connection::open();
    m_windowList = std::make_unique<X11WindowList>(*m_connection);
    m_grabber = std::make_unique<X11Grabber>(*m_connection, X11Grabber::Pixels::borrowed);
    xcb_connection_t* c = m_connection->get();

    // Windows coming, going, moving and restacking: the list is read again.
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, m_connection->root(), XCB_CW_EVENT_MASK, &events);

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        m_hasCursor = version != nullptr;
    }
    refreshWindows();

    // The first grab pays for what later ones find ready: the shared
    // memory's pages on both sides, the composition's pixmaps on the server,
    // the pointer's image. Paid now, it cannot make the first frames late.
    std::optional<QImage> frame = grabOnce();
    if (frame) {
        if (m_configuration.showsCursor)
            drawCursor(*frame, m_origin);
        // Our side's page tables for the lent pixels.
        volatile std::uint8_t touched = 0;
        const uchar* bits = frame->constBits();
        for (qsizetype at = 0; at < frame->sizeInBytes(); at += 4096)
            touched = touched + bits[at];
        if (m_handlers.firstGrab)
            m_handlers.firstGrab(*frame);
    }
}

void X11ScreenStream::start(Clock::time_point firstFrame)
{
    if (m_thread.joinable())
        return;
    prepare();
    m_thread = std::thread([this, firstFrame] { run(firstFrame); });
}

void X11ScreenStream::stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    m_grabber.reset();
    m_windowList.reset();
    m_connection.reset();
}

void X11ScreenStream::refreshWindows()
{
    m_connection->takeWindowChanges();
    m_snapshot = m_windowList->snapshot();
    m_excluded.clear();
    if (m_filter.isWindow())
        return;
    const std::vector<ShareableDisplay> displays = X11ScreenSource::displays(m_snapshot.monitors, m_scales);
    for (const X11Window& window : m_snapshot.windows) {
        if (window.viewable && m_filter.excludes(X11ScreenSource::shareable(window, displays)))
            m_excluded.insert(window.topLevel);
    }
}

QImage X11ScreenStream::fitted(const QImage& image) const
{
    const QSize size(m_configuration.width, m_configuration.height);
    if (image.size() == size)
        return image;
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    const QSize difference = image.size() - size;
    if (std::abs(difference.width()) <= 1 && std::abs(difference.height()) <= 1) {
        // Rounding to even sizes: the content stays pixel for pixel.
        painter.drawImage(QPoint(0, 0), image);
    } else {
        // A window that changed its size: shown whole, in the middle.
        const QSize scaled = image.size().scaled(size, Qt::KeepAspectRatio);
        const QRect target(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    return frame;
}

QImage X11ScreenStream::grabArea()
{
    const ShareableDisplay& display = m_filter.targetDisplay();
    const auto monitor = std::find_if(m_snapshot.monitors.begin(), m_snapshot.monitors.end(),
                                      [&](const X11Monitor& m) { return m.name == display.displayID; });
    if (monitor == m_snapshot.monitors.end())
        throw displayGone();
    const double scale = m_scales.value(display.displayID, 1.0);
    const QRectF source = !m_configuration.sourceRect || m_configuration.sourceRect->isEmpty()
        ? QRectF(QPointF(0, 0), display.frame.size())
        : *m_configuration.sourceRect;
    const QPoint origin =
        monitor->rect.topLeft() + QPoint(int(std::lround(source.x() * scale)), int(std::lround(source.y() * scale)));
    const QRect wanted(origin, QSize(m_configuration.width, m_configuration.height));
    const QRect area = wanted.intersected(monitor->rect);
    if (area.isEmpty())
        throw displayGone();
    m_origin = wanted.topLeft();
    // Lent from the grabber: the consumer converts each frame at once.
    const X11Grabber::Pixels lent = X11Grabber::Pixels::borrowed;
    QImage image = m_excluded.empty() ? m_grabber->grabScreen(area, lent)
                                      : m_grabber->grabScreenWithout(area, m_snapshot, m_excluded, lent);
    if (area == wanted)
        return image;
    // Part of the area lies off the display: black there.
    QImage frame(wanted.size(), QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter(&frame).drawImage(area.topLeft() - wanted.topLeft(), image);
    return frame;
}

std::optional<QImage> X11ScreenStream::grabWindow()
{
    const X11Window* window = m_snapshot.find(m_filter.targetWindow().windowID);
    if (!window)
        throw windowGoneWhileRecording();
    if (!window->viewable)
        return std::nullopt;
    QImage image;
    try {
        image = m_grabber->grabWindow(*window, m_configuration.ignoreShadowsSingleWindow);
    } catch (const ScreenSourceError&) {
        // Unmapped since the list was read: the next frame tells.
        m_connection->takeWindowChanges();
        refreshWindows();
        return std::nullopt;
    }
    const QRect shown = m_configuration.ignoreShadowsSingleWindow ? window->frameRect() : window->outerRect();
    m_origin = shown.topLeft();
    // Windows carry their own transparency; a movie has none.
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::black);
        QPainter(&opaque).drawImage(0, 0, image);
        image = std::move(opaque);
    }
    return fitted(image);
}

std::optional<QImage> X11ScreenStream::grabOnce()
{
    if (m_connection->takeWindowChanges())
        refreshWindows();
    std::optional<QImage> frame = m_filter.isWindow() ? grabWindow() : std::optional<QImage>(grabArea());
    // A window that appeared while the pixels were read may be in them
    // although the rules leave it out: read the list and grab again.
    if (m_connection->takeWindowChanges()) {
        refreshWindows();
        frame = m_filter.isWindow() ? grabWindow() : std::optional<QImage>(grabArea());
    }
    return frame;
}

void X11ScreenStream::drawCursor(QImage& frame, QPoint origin)
{
    if (!m_hasCursor)
        return;
    xcb_connection_t* c = m_connection->get();
    Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply || reply->width == 0 || reply->height == 0)
        return;
    if (reply->cursor_serial != m_cursor.serial || m_cursor.image.isNull()) {
        // Premultiplied ARGB, as RENDER keeps it.
        QImage image(reply->width, reply->height, QImage::Format_ARGB32_Premultiplied);
        const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
        for (int row = 0; row < image.height(); ++row)
            std::memcpy(image.scanLine(row), pixels + size_t(row) * reply->width, size_t(reply->width) * 4);
        m_cursor = Cursor{reply->cursor_serial, std::move(image), QPoint(reply->xhot, reply->yhot)};
    }
    const QRect place(QPoint(reply->x, reply->y) - m_cursor.hotSpot - origin, m_cursor.image.size());
    if (!place.intersects(frame.rect()))
        return;
    QPainter painter(&frame);
    painter.drawImage(place, m_cursor.image);
}

bool X11ScreenStream::sleepUntil(Clock::time_point deadline) const
{
    // The steady clock is CLOCK_MONOTONIC: absolute deadlines on it cannot
    // drift however late a wake-up comes. Slept in short stretches, so that
    // a stop at a low frame rate is not kept waiting.
    constexpr auto stretch = std::chrono::milliseconds(25);
    for (;;) {
        if (m_stopping)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return true;
        const Clock::time_point until = std::min(deadline, now + stretch);
        const auto since = until.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        timespec wake{};
        wake.tv_sec = time_t(seconds.count());
        wake.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {}
    }
}

void X11ScreenStream::run(Clock::time_point firstFrame)
{
    // Wake-ups as close to the deadlines as the kernel can make them, not
    // up to the default 50 µs after.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const double fps = m_configuration.framesPerSecond > 0 ? m_configuration.framesPerSecond : 30;
    const FrameClock clock(firstFrame, fps);
    std::int64_t expected = 0;
    while (sleepUntil(clock.due(expected))) {
        const Clock::time_point capturedAt = Clock::now();
        // A grab less than an interval late keeps its slot; one later than
        // that takes the slot of now, and those passed are lost.
        const std::int64_t slot = std::max(expected, clock.slotAt(capturedAt));
        m_dropped += int(slot - expected);
        expected = slot + 1;
        try {
            std::optional<QImage> frame = grabOnce();
            if (frame) {
                if (m_configuration.showsCursor)
                    drawCursor(*frame, m_origin);
                if (m_handlers.frame)
                    m_handlers.frame(*frame, slot, capturedAt);
            }
        } catch (const ScreenSourceError& error) {
            if (m_handlers.stopped)
                m_handlers.stopped(error.description());
            return;
        }
    }
}

} // namespace stillwick::screen::x11
