// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordination/CaptureSession.h"
#include "selection/OnScreenToolServices.h"

#include <optional>

namespace stillwick {

class RecordingFlow;
class ScreenshotFlows;
class TextCapture;
class ToastController;
class UserDefaults;

// What the colour pick, measuring and all-in-one flows are given of the
// app's capture session: its busy flag, screens, clipboard and failures,
// the toasts, and the commands an all-in-one selection hands its area to.
// Main thread.
class OnScreenToolSession final : public OnScreenToolServices {
public:
    struct Commands {
        ScreenshotFlows* screenshots = nullptr;
        TextCapture* text = nullptr;
        RecordingFlow* recording = nullptr;
    };

    // Everything given must outlive this object.
    OnScreenToolSession(CaptureSession& session, const UserDefaults& defaults, ToastController* toasts,
                        Commands commands);

    bool beginCapture() override;
    void endCapture() override;
    bool isBusy() const override;
    bool checkScreenAccess() override;
    std::function<void()> noteFrontmostApplication() override;
    QCoro::Task<FrozenScreens> frozenScreens() override;
    void reportFailure(std::exception_ptr error) override;
    QCoro::Task<std::optional<CaptureSelection>> select(FrozenScreens screens, SelectionMode mode) override;
    QCoro::Task<AreaSelector::AllInOneResult> selectAllInOne(FrozenScreens screens) override;
    void copyText(const QString& text) override;
    void showToast(const QString& title, const QString& symbol) override;
    void setPreselection(std::optional<std::pair<FrozenScreens, CaptureSelection>> preselection) override;
    QCoro::Task<void> runAllInOneAction(AllInOneAction action) override;

private:
    AreaSelector::ScreenForDisplay screenForDisplay() const;

    CaptureSession& m_session;
    const UserDefaults& m_defaults;
    ToastController* m_toasts;
    Commands m_commands;
    // The busy flag while a pick or a measurement runs: one at a time.
    CaptureSession::HeldCapture m_busy;
};

} // namespace stillwick
