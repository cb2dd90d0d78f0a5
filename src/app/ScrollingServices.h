// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordination/CaptureSession.h"
#include "scrolling/ScrollingCaptureFlow.h"

namespace stillwick {

class HotKeyCenter;
class ToastController;
class UserDefaults;

// What the scrolling capture is given of the app: the capture session's
// busy guard, save pipeline, screen and application in front, the settings,
// the toasts, and the hot keys its two kinds of capture take. Everything
// given (the toasts and hot keys may be null: none, or the shared keys) must
// outlive it. Main thread.
class ScrollingServices final : public ScrollingCaptureServices {
public:
    ScrollingServices(CaptureSession& session, workspace::Workspace& workspace, const UserDefaults& defaults,
                      ToastController* toasts, HotKeyCenter* hotKeys);

    QCoro::Task<void> captureAndSave(GrabStep grab) override;
    QCoro::Task<ScreenshotService::DisplaysAndWindows> displaysAndWindows() override;
    QCoro::Task<std::optional<CaptureSelection>> select(std::vector<DisplaySnapshot> snapshots,
                                                        std::vector<WindowTarget> windows, SelectionMode mode) override;
    void reactivate(const Frontmost& frontmost) override;
    void showToast(const QString& title, const std::optional<QString>& detail, const QString& systemImage) override;
    std::unique_ptr<BrowserPageCapture> makePageCapture(const WindowTarget& window) override;
    std::unique_ptr<ScrollingCaptureSession> makeSession(const ScrollingCaptureSession::Geometry& geometry) override;

private:
    CaptureSession& m_session;
    workspace::Workspace& m_workspace;
    const UserDefaults& m_defaults;
    ToastController* m_toasts;
    HotKeyCenter* m_hotKeys;
};

} // namespace stillwick
