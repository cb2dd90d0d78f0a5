// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ScreenshotService.h"

#include "capture/CaptureBlocklist.h"
#include "capture/CaptureError.h"
#include "capture/PixelBuffer.h"
#include "foundation/UserDefaults.h"
#include "platform/screen/ContentFilter.h"
#include "platform/screen/ScreenSource.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace stillwick {

using screen::ContentFilter;
using screen::ScreenSource;
using screen::ScreenSourceError;
using screen::ShareableContent;
using screen::ShareableDisplay;
using screen::ShareableWindow;
using screen::StreamConfiguration;

namespace {

// Grabs displays and single windows through the screen backend and lists the windows that can be
// picked. The public capture methods hand the backend, and the settings where needed, to free
// coroutines, which read the shareable content first, then build a filter, size the grab from it
// and await the image. Every display capture ends in snapshotScreensOn, which pairs Qt screens
// with the content's displays by display ID. ScreenLookup supplies that ID and also finds screens
// by ID, pointer or rectangle.
constexpr double minimumWindowSide = 40.0;

// A grab at the filter's full resolution.
StreamConfiguration fullResolution(const ContentFilter& filter)
{
    // Size and scale come from the same filter, so the requested pixels fit exactly what that
    // filter covers.
    const QSize size = ScreenshotService::pixelSize(filter.contentRect(), filter.pointPixelScale());
    StreamConfiguration configuration;
    configuration.width = size.width();
    configuration.height = size.height();
    return configuration;
}

} // namespace

QSize ScreenshotService::pixelSize(const QRectF& contentRect, double scale)
{
    // A fraction of a pixel is dropped: 1280.5 by 800 points at scale 1.25 gives 1600.625 by 1000,
    // so 1600 by 1000 pixels.
    const double width = std::trunc(contentRect.width() * scale);
    const double height = std::trunc(contentRect.height() * scale);
    constexpr double limit = std::numeric_limits<int>::max();
    // This has to run before the casts, since converting a double outside int's range is undefined
    // behaviour. NaN would slip through the plain comparisons, hence isfinite. A zero side passes.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0 || width > limit || height > limit)
        throw MessageError(QStringLiteral("The screen's size could not be turned into pixels."));
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

// The work of the service's tasks. They take the backend and the settings
// themselves, which outlive them, rather than the service, which a caller may
// have made for one call only.
namespace {

// Source and defaults are references used after suspension points, so both must live until the
// task ends. The content is taken by value, which keeps it in the coroutine's own frame, where the
// display iterator below points into it.
QCoro::Task<std::vector<DisplaySnapshot>> snapshotScreensOn(ScreenSource& source, const UserDefaults& defaults,
                                                            ShareableContent content,
                                                            std::optional<std::uint32_t> displayID)
{
    const std::vector<screen::RunningApplication> excluded =
        co_await CaptureBlocklist::excludedApplications(source, true, defaults);
    const bool hideDesktop = defaults.boolForKey(SettingsKey::hideDesktopIconsAndWidgets);
    const ScreenLookup lookup(source);
    std::vector<DisplaySnapshot> snapshots;
    // Copied as guarded pointers: a screen may go away while a grab runs.
    std::vector<QPointer<QScreen>> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.emplace_back(screen);
    for (const QPointer<QScreen>& screen : screens) {
        if (!screen)
            continue;
        // A screen the backend cannot identify yields no ID and is skipped, so it does not fail
        // the other displays.
        const std::optional<std::uint32_t> id = lookup.displayID(screen);
        if (!id || (displayID && *id != *displayID))
            continue;
        const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                          [&](const ShareableDisplay& d) { return d.displayID == *id; });
        // Qt's screen list and the content are read at different moments, so a screen may have no
        // matching display. It is left out.
        if (display == content.displays.end())
            continue;
        // Read before the grab suspends: afterwards the guarded pointer may be null, and nothing
        // below touches the screen again.
        const QRectF screenFrame = screen->geometry();

        // One look at the screen serves every display: the applications to
        // leave out were found above.
        const ContentFilter filter = hideDesktop
            ? CaptureBlocklist::contentFilter(*display, excluded, true, {}, defaults)
            : ContentFilter::display(*display, excluded, {});
        const StreamConfiguration configuration = fullResolution(filter);
        // Displays are grabbed one after another. An error thrown here ends the whole task, and
        // the snapshots already made are dropped with it.
        QImage image = co_await source.captureImage(filter, configuration);

        DisplaySnapshot snapshot;
        snapshot.displayID = *id;
        snapshot.screenFrame = screenFrame;
        snapshot.displayBounds = display->frame;
        snapshot.image = std::move(image);
        // The scale that sized the grab travels with the image, so points in the display can be
        // turned into its pixels.
        snapshot.scaleFactor = filter.pointPixelScale();
        snapshots.push_back(std::move(snapshot));
    }
    // Reached with no usable screen or with a displayID that matched none. Throwing here means
    // callers never receive an empty list, which captureDisplayOn depends on.
    if (snapshots.empty())
        throw CaptureError::noDisplay();
    co_return snapshots;
}

QCoro::Task<ScreenshotService::DisplaysAndWindows> captureDisplaysAndWindowsOn(ScreenSource& source,
                                                                               const UserDefaults& defaults)
{
    ShareableContent content = co_await source.shareableContent(false, true);
    ScreenshotService::DisplaysAndWindows result;
    // The content is copied rather than moved, because the window list below is built from it too.
    result.snapshots = co_await snapshotScreensOn(source, defaults, content, std::nullopt);
    // The stacking order is read after the grabs, later than the content. A window opened in
    // between is in the order but not in the content, so it is not listed; one closed in between
    // stays in the list and sorts last.
    result.windows = ScreenshotService::windowTargets(content, source.onScreenWindowsFrontToBack());
    co_return result;
}

QCoro::Task<DisplaySnapshot> captureDisplayOn(ScreenSource& source, const UserDefaults& defaults,
                                              std::uint32_t displayID)
{
    ShareableContent content = co_await source.shareableContent(false, true);
    std::vector<DisplaySnapshot> snapshots =
        co_await snapshotScreensOn(source, defaults, std::move(content), displayID);
    // front() needs at least one element, which holds because snapshotScreensOn throws instead of
    // returning none. If two screens share the ID, the first in screen order is returned.
    co_return std::move(snapshots.front());
}

QCoro::Task<std::vector<DisplaySnapshot>> captureAllDisplaysOn(ScreenSource& source, const UserDefaults& defaults)
{
    ShareableContent content = co_await source.shareableContent(false, true);
    co_return co_await snapshotScreensOn(source, defaults, std::move(content), std::nullopt);
}

QCoro::Task<ScreenshotService::WindowImage> captureWindowOn(ScreenSource& source, std::uint32_t windowID)
{
    const ShareableContent content = co_await source.shareableContent(false, true);
    const auto window = std::find_if(content.windows.begin(), content.windows.end(),
                                     [&](const ShareableWindow& w) { return w.windowID == windowID; });
    // The ID may come from an older window list, so a window that has vanished since then is an
    // expected failure with its own error.
    if (window == content.windows.end())
        throw CaptureError::windowUnavailable();
    const ContentFilter filter = ContentFilter::desktopIndependentWindow(*window);
    StreamConfiguration configuration = fullResolution(filter);
    configuration.ignoreShadowsSingleWindow = true;
    ScreenshotService::WindowImage result;
    try {
        result.image = co_await source.captureImage(filter, configuration);
    } catch (const ScreenSourceError& error) {
        // Closed or hidden between the look-up and the grab.
        if (error.kind() == ScreenSourceError::Kind::windowGone)
            throw CaptureError::windowUnavailable();
        // A bare throw passes on the same exception object, so other backend errors reach the
        // caller with their type and kind intact.
        throw;
    }
    result.scaleFactor = filter.pointPixelScale();
    co_return result;
}

} // namespace

QCoro::Task<std::vector<DisplaySnapshot>> ScreenshotService::snapshotScreens(
    ShareableContent content, std::optional<std::uint32_t> displayID) const
{
    // This wrapper is a plain function, not a coroutine, so no coroutine frame holds `this`. The
    // members are dereferenced now, and a temporary service may be gone before the task finishes.
    return snapshotScreensOn(*m_source, *m_defaults, std::move(content), displayID);
}

std::vector<WindowTarget> ScreenshotService::windowTargets(const ShareableContent& content,
                                                           const std::vector<std::uint32_t>& frontToBack)
{
    std::unordered_map<std::uint32_t, size_t> rank;
    for (size_t i = 0; i < frontToBack.size(); ++i)
        rank[frontToBack[i]] = i; // a number listed twice keeps its later place
    const auto ownProcessID = static_cast<std::int32_t>(QCoreApplication::applicationPid());

    // Pointers into content.windows, so sorting moves no whole windows. They stay valid because
    // content is not changed while this runs.
    std::vector<const ShareableWindow*> windows;
    for (const ShareableWindow& window : content.windows) {
        if (!window.isOnScreen || window.windowLayer != screen::WindowLayer::normal)
            continue;
        // One short side is enough to drop a window: 300 by 39 goes, 40 by 40 stays.
        if (window.frame.width() < minimumWindowSide || window.frame.height() < minimumWindowSide)
            continue;
        // Must come before the checks below and the copy loop further down, which both dereference
        // the owner without testing it.
        if (!window.owningApplication)
            continue;
        // Our own panels and overlays: by application id, and by process,
        // since an X11 window's class says little about who made it.
        if (window.owningApplication->bundleIdentifier == QLatin1String(STILLWICK_APP_ID)
            || window.owningApplication->processID == ownProcessID)
            continue;
        windows.push_back(&window);
    }
    auto rankOf = [&](const ShareableWindow* window) {
        const auto found = rank.find(window->windowID);
        return found == rank.end() ? std::numeric_limits<size_t>::max() : found->second;
    };
    // Unlisted windows all share the highest rank, and the stable sort keeps them in content
    // order. With frontToBack 7, 3 and content 3, 9, 5, 7 the result is 7, 3, 9, 5.
    std::stable_sort(windows.begin(), windows.end(),
                     [&](const ShareableWindow* a, const ShareableWindow* b) { return rankOf(a) < rankOf(b); });

    std::vector<WindowTarget> targets;
    targets.reserve(windows.size());
    for (const ShareableWindow* window : windows) {
        WindowTarget target;
        target.windowID = window->windowID;
        target.frame = window->frame;
        target.title = window->title;
        const screen::RunningApplication& application = *window->owningApplication;
        target.appName = application.applicationName;
        // An empty application id leaves bundleID unset, so readers have just one form of
        // "unknown" to test for.
        if (!application.bundleIdentifier.isEmpty())
            target.bundleID = application.bundleIdentifier;
        target.processID = application.processID;
        targets.push_back(std::move(target));
    }
    return targets;
}

QCoro::Task<ScreenshotService::DisplaysAndWindows> ScreenshotService::captureDisplaysAndWindows() const
{
    return captureDisplaysAndWindowsOn(*m_source, *m_defaults);
}

QCoro::Task<DisplaySnapshot> ScreenshotService::captureDisplay(std::uint32_t displayID) const
{
    return captureDisplayOn(*m_source, *m_defaults, displayID);
}

QCoro::Task<std::vector<DisplaySnapshot>> ScreenshotService::captureAllDisplays() const
{
    return captureAllDisplaysOn(*m_source, *m_defaults);
}

QCoro::Task<ScreenshotService::WindowImage> ScreenshotService::captureWindow(std::uint32_t windowID) const
{
    return captureWindowOn(*m_source, windowID);
}

QScreen* ScreenLookup::forDisplay(std::uint32_t displayID) const
{
    for (QScreen* screen : QGuiApplication::screens()) {
        // An ID that could not be read is an empty optional, which equals no number, so such a
        // screen never matches, not even for 0.
        if (displayID == this->displayID(screen))
            return screen;
    }
    return nullptr;
}

QScreen* ScreenLookup::underMouse()
{
    const QPoint pointer = QCursor::pos();
    for (QScreen* screen : QGuiApplication::screens()) {
        // Left and top edges belong to a screen, right and bottom edges to
        // its neighbour.
        if (screen->geometry().contains(pointer))
            return screen;
    }
    return nullptr;
}

QScreen* ScreenLookup::forRect(const QRectF& rect)
{
    // The list is fetched once and the frames are appended in its order, so the index found among
    // the frames also fits the screens.
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRectF> frames;
    for (const QScreen* screen : screens)
        frames.append(screen->geometry());
    const std::optional<std::int64_t> index = indexOfLargestOverlap(frames, rect);
    return index ? screens[static_cast<qsizetype>(*index)] : nullptr;
}

std::optional<std::uint32_t> ScreenLookup::displayID(const QScreen* screen) const
{
    // Turns the backend's own error into "no ID", which lets the loops over screens carry on.
    // Exceptions of other types still pass through.
    try {
        return m_source->displayID(screen);
    } catch (const ScreenSourceError&) {
        return std::nullopt;
    }
}

} // namespace stillwick
