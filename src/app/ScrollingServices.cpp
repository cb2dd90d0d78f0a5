// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ScrollingServices.h"

#include "selection/AreaSelector.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"

namespace stillwick {

namespace {

// The flow's grab step as one of the pipeline's: its image saved without
// decoration.
QCoro::Task<std::optional<CaptureSession::GrabResult>> pipelineGrab(ScrollingCaptureServices::GrabStep grab,
                                                                    CaptureSession::Frontmost frontmost)
{
    // The step is a by-value parameter, so it stays in this coroutine's frame while its own task
    // is suspended.
    std::optional<ScrollingGrab> grabbed = co_await grab(std::move(frontmost));
    if (!grabbed)
        co_return std::nullopt;
    // The members are filled by position, so this order has to follow GrabResult's declaration.
    // The image and window are moved out because the grab is not used again.
    co_return CaptureSession::GrabResult{std::move(grabbed->image), grabbed->scaleFactor, grabbed->displayID,
                                         std::move(grabbed->window), CaptureDecoration()};
}

} // namespace

ScrollingServices::ScrollingServices(CaptureSession& session, workspace::Workspace& workspace, ToastController* toasts,
                                     HotKeyCenter* hotKeys, const UserDefaults& defaults)
    : m_session(session), m_workspace(workspace), m_toasts(toasts), m_hotKeys(hotKeys), m_defaults(defaults)
{
}

QCoro::Task<void> ScrollingServices::captureAndSave(GrabStep grab)
{
    // The lambda is not a coroutine itself: it hands a copy of the grab to pipelineGrab, whose
    // frame then owns it. The step object may therefore go away while a grab is still suspended.
    CaptureSession::GrabStep step = [grab](CaptureSession::Frontmost frontmost) {
        return pipelineGrab(grab, std::move(frontmost));
    };
    co_await m_session.captureAndSave(std::move(step));
}

QCoro::Task<ScreenshotService::DisplaysAndWindows> ScrollingServices::displaysAndWindows()
{
    // Held as a local so that the service stays in the coroutine's frame for the whole await.
    const ScreenshotService screens = m_session.screenshots();
    co_return co_await screens.captureDisplaysAndWindows();
}

QCoro::Task<std::optional<CaptureSelection>> ScrollingServices::select(std::vector<DisplaySnapshot> snapshots,
                                                                       std::vector<WindowTarget> windows,
                                                                       SelectionMode mode)
{
    // A selector of its own: an all-in-one area waiting for its command is
    // not this capture's to take.
    const ScreenLookup screens = m_session.screenshots().screens();
    // The lookup lambda carries its own copy of the screens, and the selector lives in this
    // coroutine's frame, so both last until the selection is made or given up.
    AreaSelector selector([screens](std::uint32_t displayID) { return screens.forDisplay(displayID); }, m_defaults);
    std::optional<CaptureSelection> selection =
        co_await selector.select(std::move(snapshots), std::move(windows), mode);
    co_return selection;
}

void ScrollingServices::reactivate(const Frontmost& frontmost)
{
    m_session.reactivate(frontmost);
}

void ScrollingServices::showToast(const QString& title, const std::optional<QString>& detail,
                                  const QString& systemImage)
{
    // Without toasts the message is dropped and the capture carries on.
    if (m_toasts)
        m_toasts->show(title, detail, systemImage);
}

std::unique_ptr<BrowserPageCapture> ScrollingServices::makePageCapture(const WindowTarget& window)
{
    BrowserPageCapture::Environment environment;
    // Borrowed, not owned: the page capture uses the session's screen source, which has to outlive
    // it.
    environment.screens = &m_session.screenshots().source();
    environment.hotKeys = m_hotKeys;
    // The window itself is asked for, which also brings its browser forward.
    environment.raise = [&workspace = m_workspace](const WindowTarget& target) {
        // The closure binds the workspace object and not this, so a raise that comes late depends
        // on the workspace alone.
        workspace::RunningApplication application;
        application.windowID = target.windowID;
        // The target may not know its process. The field then keeps its default, and the window
        // and bundle ids are left to identify the application.
        if (target.processID)
            application.processID = *target.processID;
        application.bundleIdentifier = target.bundleID;
        workspace.activate(application);
    };
    return BrowserPageCapture::make(window, std::move(environment), m_defaults);
}

// Builds the session for a chosen area. Unlike makePageCapture, it passes the workspace itself and
// not a raise callback, and it constructs the session directly from the geometry.
std::unique_ptr<ScrollingCaptureSession> ScrollingServices::makeSession(
    const ScrollingCaptureSession::Geometry& geometry)
{
    ScrollingCaptureSession::Environment environment;
    environment.screens = &m_session.screenshots().source();
    environment.hotKeys = m_hotKeys;
    environment.workspace = &m_workspace;
    return std::make_unique<ScrollingCaptureSession>(geometry, std::move(environment), m_defaults);
}

} // namespace stillwick
