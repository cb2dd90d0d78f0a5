// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/x11/X11ScreenSource.h"

#include "foundation/Async.h"
#include "platform/screen/x11/X11Connection.h"
#include "platform/screen/x11/X11Grabber.h"
#include "platform/screen/x11/X11ScreenStream.h"
#include "platform/screen/x11/X11WindowList.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <unordered_set>

namespace stillwick::screen::x11 {

namespace {

// Lists the displays and windows of an X server and grabs their pixels over one connection that
// the first call needing it opens. Work on the server goes under m_mutex: open(), then a fresh
// list of monitors or windows from m_windowList, then, for a grab, m_grabber. Windows and displays
// are described in points, which takes Qt's scale for each monitor. Those scales are read on the
// main thread and kept in m_scales, from where grabs on the m_grabs thread take them. Streams get
// a copy of the scales and run apart from this object.
bool belongsToDesktop(int layer)
{
    return layer == WindowLayer::desktop || layer == WindowLayer::desktopIcons;
}

// Qt keeps each screen's top-left corner where the window system has it and
// divides the size by the screen's scale.
QRect nativeGeometry(const QScreen* screen)
{
    const QRect geometry = screen->geometry();
    const double scale = screen->devicePixelRatio();
    // Rounded, as the size in points may itself have been rounded: 1093x614 at scale 1.25 gives
    // 1366.25x767.5 and so 1366x768.
    return QRect(geometry.topLeft(), QSize(qRound(geometry.width() * scale), qRound(geometry.height() * scale)));
}

// Null when Qt does not run on this window system, since its screens then say nothing about X
// monitors. Names are tried on all screens before any geometry, so that of two mirrored monitors
// with the same rectangle each still finds its own screen.
const QScreen* qtScreenFor(const X11Monitor& monitor)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (screen->name() == monitor.nameText)
            return screen;
    }
    for (const QScreen* screen : screens) {
        if (nativeGeometry(screen) == monitor.rect)
            return screen;
    }
    return nullptr;
}

} // namespace

X11ScreenSource::X11ScreenSource()
{
    // One grab at a time, on a thread that the pool's other work (reading a
    // capture's text) never holds up.
    m_grabs.setMaxThreadCount(1);
}

X11ScreenSource::~X11ScreenSource()
{
    // Queued work uses `this` and the members below, so it has to end first. The grabber and the
    // window list were made from the connection, which therefore goes last.
    m_grabs.waitForDone();
    m_grabber.reset();
    m_windowList.reset();
    m_connection.reset();
}

void X11ScreenSource::open()
{
    // The caller holds m_mutex. m_connection doubles as the sign that all three parts exist, so it
    // is set last: if a step before throws, it stays null and the next call starts over. Moving
    // the pointers leaves the objects where they are, so the references to the connection stay
    // valid.
    if (m_connection)
        return;
    auto connection = X11Connection::open();
    auto grabber = std::make_unique<X11Grabber>(*connection);
    m_windowList = std::make_unique<X11WindowList>(*connection);
    m_grabber = std::move(grabber);
    m_connection = std::move(connection);
}

void X11ScreenSource::prepare()
{
    // On the grabs' thread: the server copies every window when it starts
    // keeping their contents, hundreds of milliseconds on large displays.
    // Windows covered at that moment reach their copies only once their
    // programs have drawn them again, so this is done well before the first
    // grab that composes windows rather than by it.
    m_grabs.start([this] {
        // Held until the server has been asked for the copies, so a grab that arrives meanwhile
        // waits here instead of composing windows too early.
        std::lock_guard lock(m_mutex);
        try {
            open();
            m_connection->keepWindowContents();
        } catch (const ScreenSourceError&) {
            // The first grab says why.
        }
    });
}

std::vector<ShareableDisplay> X11ScreenSource::displaysOf(const std::vector<X11Monitor>& monitors)
{
    // Qt's screens are read on the main thread only; grabs on other threads
    // use the scales seen there last.
    const bool onMainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // Writes m_scales, so the caller holds m_mutex. A monitor that has not yet been seen on the
    // main thread counts as scale 1 in displays().
    if (onMainThread) {
        for (const X11Monitor& monitor : monitors) {
            const QScreen* screen = qtScreenFor(monitor);
            m_scales[monitor.name] = screen ? screen->devicePixelRatio() : 1.0;
        }
    }
    return displays(monitors, m_scales);
}

std::vector<ShareableDisplay> X11ScreenSource::displays(const std::vector<X11Monitor>& monitors,
                                                        const QHash<std::uint32_t, double>& scales)
{
    std::vector<ShareableDisplay> displays;
    for (const X11Monitor& monitor : monitors) {
        ShareableDisplay display;
        display.displayID = monitor.name;
        display.name = monitor.nameText;
        display.nativeFrame = monitor.rect;
        display.pointPixelScale = scales.value(monitor.name, 1.0);
        // Only the size is divided; the corner stays in root pixels, as Qt has it. A 3840x2160
        // monitor at (1920, 0) with scale 2 becomes 1920x1080 points at (1920, 0).
        display.frame = QRectF(monitor.rect.topLeft(), QSizeF(monitor.rect.size()) / display.pointPixelScale);
        displays.push_back(display);
    }
    return displays;
}

ShareableWindow X11ScreenSource::shareable(const X11Window& window, const std::vector<ShareableDisplay>& displays)
{
    ShareableWindow result;
    result.windowID = window.client;
    result.title = window.title;
    result.isOnScreen = window.viewable;
    result.windowLayer = window.layer;
    if (window.hasApplication())
        result.owningApplication = RunningApplication{window.processID, window.applicationID, window.applicationName};

    // Points of the display that holds most of the window.
    const QRect native = window.frameRect();
    const ShareableDisplay* home = nullptr;
    qint64 bestArea = 0;
    for (const ShareableDisplay& display : displays) {
        const QRect overlap = display.nativeFrame.intersected(native);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        // Strictly larger, so a window split evenly between two displays belongs to the one listed
        // first.
        if (!overlap.isEmpty() && area > bestArea) {
            bestArea = area;
            home = &display;
        }
    }
    if (!home) {
        // Off every display there is no scale to apply: the frame stays in root pixels.
        result.frame = QRectF(native);
        return result;
    }
    const double scale = home->pointPixelScale;
    result.pointPixelScale = scale;
    // Only the offset within the display is scaled. On a display at (1920, 0) with scale 2, an
    // 800x600 window at (2120, 100) lies (200, 100) pixels in, which makes 400x300 points at
    // (2020, 50).
    result.frame = QRectF(home->frame.topLeft() + QPointF(native.topLeft() - home->nativeFrame.topLeft()) / scale,
                          QSizeF(native.size()) / scale);
    return result;
}

ShareableContent X11ScreenSource::content(bool excludingDesktopWindows, bool onScreenWindowsOnly)
{
    std::lock_guard lock(m_mutex);
    open();
    const X11Snapshot snapshot = m_windowList->snapshot();
    ShareableContent content;
    content.displays = displaysOf(snapshot.monitors);
    // The snapshot runs from bottom to top; read backwards, it gives the windows front to back.
    for (auto it = snapshot.windows.rbegin(); it != snapshot.windows.rend(); ++it) {
        if (onScreenWindowsOnly && !it->viewable)
            continue;
        if (excludingDesktopWindows && belongsToDesktop(it->layer))
            continue;
        ShareableWindow window = shareable(*it, content.displays);
        // Each application is listed once, at the place of its frontmost listed window. One whose
        // windows were all filtered out does not appear.
        if (window.owningApplication
            && std::find(content.applications.begin(), content.applications.end(), *window.owningApplication)
                == content.applications.end())
            content.applications.push_back(*window.owningApplication);
        content.windows.push_back(std::move(window));
    }
    return content;
}

QImage X11ScreenSource::grab(const ContentFilter& filter, const StreamConfiguration& configuration)
{
    if (configuration.width <= 0 || configuration.height <= 0)
        throw ScreenSourceError(ScreenSourceError::Kind::failed, QStringLiteral("The grab has no size."));
    std::lock_guard lock(m_mutex);
    open();
    const X11Snapshot snapshot = m_windowList->snapshot();
    QImage image;
    if (filter.isWindow()) {
        const X11Window* window = snapshot.find(filter.targetWindow().windowID);
        // A window that exists but is not viewable, a minimized one for instance, is reported as
        // gone too.
        if (!window || !window->viewable)
            throw ScreenSourceError(ScreenSourceError::Kind::windowGone,
                                    QStringLiteral("The window closed before it could be captured."));
        image = m_grabber->grabWindow(*window, configuration.ignoreShadowsSingleWindow);
    } else {
        const auto monitor = std::find_if(snapshot.monitors.begin(), snapshot.monitors.end(), [&](const X11Monitor& m) {
            return m.name == filter.targetDisplay().displayID;
        });
        if (monitor == snapshot.monitors.end())
            throw ScreenSourceError(ScreenSourceError::Kind::failed,
                                    QStringLiteral("The display was disconnected before it could be captured."));
        // The rules see the windows present now, not those of the moment
        // the filter was made.
        const std::vector<ShareableDisplay> displays = displaysOf(snapshot.monitors);
        QRect area = monitor->rect;
        if (configuration.sourceRect) {
            const double scale = m_scales.value(monitor->name, 1.0);
            // sourceRect is in points from the display's corner. With scale 1.5 and a monitor at
            // (1920, 0), (10, 10) 101x51 becomes (1935, 15) 151.5x76.5, which is widened to whole
            // pixels, 152x77, and then cut to the monitor.
            const QRectF part(QPointF(monitor->rect.topLeft()) + configuration.sourceRect->topLeft() * scale,
                              configuration.sourceRect->size() * scale);
            area = part.toAlignedRect().intersected(monitor->rect);
            if (area.isEmpty())
                throw ScreenSourceError(ScreenSourceError::Kind::failed,
                                        QStringLiteral("The area to capture lies outside the display."));
        }
        std::unordered_set<xcb_window_t> excluded;
        for (const X11Window& window : snapshot.windows) {
            // Windows outside the area are passed over before the rules are asked, so an excluded
            // window elsewhere does not force a composed grab. The set holds top-level windows
            // rather than clients, because that is what the grabber leaves out.
            if (window.viewable && window.topLevelRect.intersects(area) && filter.excludes(shareable(window, displays)))
                excluded.insert(window.topLevel);
        }
        // The pixels are owned, not borrowed: the image outlives the lock, and the next grab would
        // overwrite lent ones.
        image = excluded.empty() ? m_grabber->grabScreen(area) : m_grabber->grabScreenWithout(area, snapshot, excluded);
    }
    const QSize size(configuration.width, configuration.height);
    // Callers get exactly the configured size, even where widening to whole pixels added one.
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

ScreenSourceCapabilities X11ScreenSource::capabilities() const
{
    // Composite gives every window's own pixels, EWMH the stacking, and
    // display grabs are composed without the excluded windows.
    return ScreenSourceCapabilities{.displayGrabs = true, .windowGrabs = true, .windowList = true, .exclusion = true};
}

QCoro::Task<ShareableContent> X11ScreenSource::shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly)
{
    // Runs on the caller's thread, unlike captureImage; on the main thread this also refreshes the
    // scales.
    co_return content(excludingDesktopWindows, onScreenWindowsOnly);
}

QCoro::Task<QImage> X11ScreenSource::captureImage(const ContentFilter& filter, const StreamConfiguration& configuration)
{
    // Copies: the caller's objects may be gone once it is resumed.
    const ContentFilter ownFilter = filter;
    const StreamConfiguration ownConfiguration = configuration;
    // The scales of the displays are read here, where Qt's screens may be.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The lock ends with this block, before the coroutine suspends: grab() takes the same
        // mutex on the other thread.
        std::lock_guard lock(m_mutex);
        open();
        // Called for its effect on m_scales; the list itself is not needed.
        displaysOf(m_windowList->monitors());
    }
    auto work = [this, ownFilter, ownConfiguration] {
        BackgroundOutcome<QImage> outcome;
        try {
            outcome.value = grab(ownFilter, ownConfiguration);
        } catch (...) {
            // Carried back as a value, so that the failure reaches the awaiting caller rather than
            // ending on the pool's thread.
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    // With a single thread in the pool, captures queue behind one another and behind prepare().
    QFuture<BackgroundOutcome<QImage>> grabbing = QtConcurrent::run(&m_grabs, std::move(work));
    BackgroundOutcome<QImage> outcome = co_await grabbing;
    co_return outcome.take();
}

std::unique_ptr<ScreenStream> X11ScreenSource::makeStream(const ContentFilter& filter,
                                                          const StreamConfiguration& configuration,
                                                          ScreenStream::Handlers handlers)
{
    // The stream's thread sees the scales of this moment.
    QHash<std::uint32_t, double> scales;
    {
        std::lock_guard lock(m_mutex);
        open();
        displaysOf(m_windowList->monitors());
        scales = m_scales;
    }
    // The stream opens a connection, window list and grabber of its own when it prepares, so its
    // frames do not wait for m_mutex. Its scales are a copy and do not follow later changes.
    return std::make_unique<X11ScreenStream>(filter, configuration, std::move(handlers), std::move(scales));
}

std::vector<std::uint32_t> X11ScreenSource::onScreenWindowsFrontToBack()
{
    std::lock_guard lock(m_mutex);
    open();
    const X11Snapshot snapshot = m_windowList->snapshot();
    std::vector<std::uint32_t> order;
    for (auto it = snapshot.windows.rbegin(); it != snapshot.windows.rend(); ++it) {
        // Gives the same windows in the same order as content(true, true), as bare client IDs.
        if (it->viewable && !belongsToDesktop(it->layer))
            order.push_back(it->client);
    }
    return order;
}

std::optional<std::uint32_t> X11ScreenSource::displayID(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    open();
    // The reverse of qtScreenFor, with the same order of tests: the name on all monitors first,
    // then the exact rectangle in pixels.
    const std::vector<X11Monitor> monitors = m_windowList->monitors();
    for (const X11Monitor& monitor : monitors) {
        if (monitor.nameText == screen->name())
            return monitor.name;
    }
    const QRect native = nativeGeometry(screen);
    for (const X11Monitor& monitor : monitors) {
        if (monitor.rect == native)
            return monitor.name;
    }
    return std::nullopt;
}

} // namespace stillwick::screen::x11
