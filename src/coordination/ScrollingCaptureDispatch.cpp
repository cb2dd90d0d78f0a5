// SPDX-License-Identifier: GPL-3.0-or-later
// The scrolling capture command, run by the scrolling subsystem's flow on the
// coordinator's busy guard, selection and save pipeline.
#include "coordination/CaptureCoordinator.h"

#include "capture/ScreenshotService.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/ToastController.h"
#include "scrolling/ScrollingCaptureFlow.h"
#include "selection/AreaSelector.h"

namespace stillwick {

namespace {

using Frontmost = CaptureCoordinator::Frontmost;

// The flow's grab step as one of the pipeline's: its image saved without
// decoration.
QCoro::Task<std::optional<CaptureCoordinator::GrabResult>> pipelineGrab(ScrollingCaptureServices::GrabStep grab,
                                                                        Frontmost frontmost)
{
    // Both arguments are held by value in this coroutine's frame, so the flow's step stays alive
    // while it runs, even after the lambda that passed it has returned.
    std::optional<ScrollingGrab> grabbed = co_await grab(std::move(frontmost));
    if (!grabbed)
        co_return std::nullopt;
    co_return CaptureCoordinator::GrabResult{std::move(grabbed->image), grabbed->scaleFactor, grabbed->displayID,
                                             std::move(grabbed->window), CaptureDecoration()};
}

// Lets the scrolling flow work through the coordinator: its grab step is wrapped by pipelineGrab
// and goes into the common capture and save path, while selection, reactivation and toasts are
// forwarded. It holds only a reference to the coordinator, so it must not outlive it.
class CoordinatorScrollingServices final : public ScrollingCaptureServices {
public:
    CoordinatorScrollingServices(CaptureCoordinator& coordinator, std::function<void(const Frontmost&)> reactivate)
        : m_coordinator(coordinator), m_reactivate(std::move(reactivate))
    {
    }

    QCoro::Task<void> captureAndSave(GrabStep grab) override
    {
        // The flow's step is copied into the pipeline's step, which translates its result on the
        // way back; an empty result passes through as empty.
        CaptureCoordinator::GrabStep step = [grab](Frontmost frontmost) {
            return pipelineGrab(grab, std::move(frontmost));
        };
        co_await m_coordinator.captureAndSave(std::move(step));
    }

    QCoro::Task<ScreenshotService::DisplaysAndWindows> displaysAndWindows() override
    {
        // Hands the service's task straight on; nothing local has to survive until it finishes.
        return ScreenshotService::captureDisplaysAndWindows();
    }

    QCoro::Task<std::optional<CaptureSelection>> select(std::vector<DisplaySnapshot> snapshots,
                                                        std::vector<WindowTarget> windows, SelectionMode mode) override
    {
        // The selector lives in this coroutine's frame and so lasts until the user has chosen or
        // given up.
        AreaSelector selector([](std::uint32_t displayID) { return ScreenLookup::forDisplay(displayID); });
        std::optional<CaptureSelection> selection =
            co_await selector.select(std::move(snapshots), std::move(windows), mode);
        co_return selection;
    }

    void reactivate(const Frontmost& frontmost) override { m_reactivate(frontmost); }

    void showToast(const QString& title, const std::optional<QString>& detail, const QString& systemImage) override
    {
        ToastController::shared().show(title, detail, systemImage);
    }

private:
    CaptureCoordinator& m_coordinator;
    std::function<void(const Frontmost&)> m_reactivate;
};

} // namespace

QCoro::Task<void> CaptureCoordinator::captureScrolling(ScrollingCaptureTarget target)
{
    // The services are declared before the flow, which keeps a reference to them, and so are
    // destroyed after it. Both stay in this frame until the run has ended.
    CoordinatorScrollingServices services(*this, [](const Frontmost& frontmost) { reactivate(frontmost); });
    ScrollingCaptureFlow flow(services);
    co_await flow.run(target);
}

} // namespace stillwick
