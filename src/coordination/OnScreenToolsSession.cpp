// SPDX-License-Identifier: GPL-3.0-or-later
// The colour pick, measuring and all-in-one commands: their flows live with
// the selection; here they are given what they need of this coordinator (the
// busy flag, the permission check, frozen screens, the clipboard, toasts and
// the hand-off of an all-in-one selection to the chosen command).
#include "coordination/CaptureCoordinator.h"

#include "capture/ScreenshotService.h"
#include "coordination/CountdownController.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/ToastController.h"
#include "selection/ColorInspectorController.h"
#include "selection/AllInOneFlow.h"
#include "selection/ColorPickFlow.h"
#include "selection/MeasureFlow.h"

namespace stillwick {

// Adapts the coordinator to the interface the tool flows call, so that a flow can claim the busy
// flag, get frozen screens, run a selector and report back without knowing the coordinator itself.
// The coordinator methods further down first call makeTools, which builds the adapter and the
// flows once, and then await the matching flow. An all-in-one selection travels back through
// setPreselection and runAllInOneAction, which starts one of the coordinator's ordinary commands.
class CaptureCoordinator::ToolServices final : public OnScreenToolServices {
public:
    explicit ToolServices(CaptureCoordinator& coordinator) : m_coordinator(coordinator) {}

    // A true result has to be paired with endCapture: the flag is set and cleared by separate
    // calls here, with no guard object to release it.
    bool beginCapture() override { return m_coordinator.beginCapture(); }
    void endCapture() override { m_coordinator.setIsCapturing(false); }
    bool isBusy() const override
    {
        // isRecording is a callback that may be empty, so it is tested before it is called;
        // without one, only the capture flag counts.
        return m_coordinator.isCapturing()
            || (m_coordinator.services().isRecording && m_coordinator.services().isRecording());
    }
    bool checkScreenAccess() override { return m_coordinator.hasScreenAccess(); }

    std::function<void()> noteFrontmostApplication() override
    {
        // The application is noted now and copied into the returned closure, so calling that later
        // brings back whichever one was in front at this moment, not at the time of the call.
        const Frontmost frontmost = workspace::frontmostApplication();
        return [frontmost] { reactivate(frontmost); };
    }

    QCoro::Task<FrozenScreens> frozenScreens() override
    {
        ScreenshotService::DisplaysAndWindows content = co_await ScreenshotService::captureDisplaysAndWindows();
        co_return FrozenScreens{std::move(content.snapshots), std::move(content.windows)};
    }

    void reportFailure(std::exception_ptr error) override
    {
        const QString text = failureText(error);
        qCWarning(log::Capture).noquote() << QStringLiteral("Capture failed: %1").arg(text);
        m_coordinator.setLastErrorMessage(text);
    }

    QCoro::Task<std::optional<CaptureSelection>> select(FrozenScreens screens, SelectionMode mode) override
    {
        // The selector is a local of this coroutine and must live until the user has chosen.
        // Awaiting here, instead of returning the selector's task, keeps it alive that long.
        AreaSelector selector(screenForDisplay);
        co_return co_await selector.select(std::move(screens.snapshots), std::move(screens.windows), mode);
    }

    QCoro::Task<AreaSelector::AllInOneResult> selectAllInOne(FrozenScreens screens) override
    {
        AreaSelector selector(screenForDisplay);
        co_return co_await selector.selectAllInOne(std::move(screens.snapshots), std::move(screens.windows));
    }

    void copyText(const QString& text) override { copyTextToPasteboard(text); }

    void showToast(const QString& title, const QString& symbol) override
    {
        ToastController::shared().show(title, std::nullopt, symbol);
    }

    void setPreselection(std::optional<std::pair<FrozenScreens, CaptureSelection>> preselection) override
    {
        // An empty value clears what was preselected; otherwise the frozen pictures, the window
        // list and the selection are moved over together as one Preselection.
        if (!preselection) {
            m_coordinator.setPreselected(std::nullopt);
            return;
        }
        auto& [screens, selection] = *preselection;
        m_coordinator.setPreselected(
            Preselection{std::move(screens.snapshots), std::move(screens.windows), std::move(selection)});
    }

    QCoro::Task<void> runAllInOneAction(AllInOneAction action) override
    {
        // Each command is awaited, so the caller's await ends only when the chosen command has
        // ended. The timer's delay is read when the action runs.
        switch (action) {
        case AllInOneAction::screenshot:
            co_await m_coordinator.captureArea(false);
            break;
        case AllInOneAction::record:
            co_await m_coordinator.recordScreen();
            break;
        case AllInOneAction::text:
            co_await m_coordinator.captureText(TextFormat::plain);
            break;
        case AllInOneAction::timer:
            co_await m_coordinator.delayedCapture(CountdownController::timerDelay());
            break;
        }
    }

private:
    static QScreen* screenForDisplay(std::uint32_t displayID) { return ScreenLookup::forDisplay(displayID); }

    CaptureCoordinator& m_coordinator;
};

void CaptureCoordinator::makeTools()
{
    // The services object doubles as the mark that everything below exists, so repeated calls keep
    // the same flows.
    if (m_toolServices)
        return;
    // Made before the flows because each of them is handed a reference to it.
    m_toolServices = std::make_shared<ToolServices>(*this);
    // The flows are this object's children: they never outlive it.
    m_colorPick = new ColorPickFlow(*m_toolServices, UserDefaults::standard(), colorInspector(), this);
    m_measure = new MeasureFlow(*m_toolServices, this);
    m_allInOne = new AllInOneFlow(*m_toolServices, this);
}

ColorInspectorController& CaptureCoordinator::colorInspector()
{
    // Created on first use, either by a direct call or by makeTools, and then shared; the
    // coordinator is its parent and deletes it.
    if (!m_colorInspector)
        m_colorInspector = new ColorInspectorController(UserDefaults::standard(), this);
    return *m_colorInspector;
}

QCoro::Task<void> CaptureCoordinator::allInOne()
{
    // makeTools comes first because it is what fills in the flow pointer used on the next line.
    makeTools();
    co_await m_allInOne->allInOne();
}

QCoro::Task<std::optional<SRGBColor>> CaptureCoordinator::pickColor()
{
    makeTools();
    co_return co_await m_colorPick->pickColor();
}

QCoro::Task<void> CaptureCoordinator::pickAndCopyColor()
{
    makeTools();
    co_await m_colorPick->pickAndCopyColor();
}

QCoro::Task<void> CaptureCoordinator::measure()
{
    makeTools();
    co_await m_measure->measure();
}

} // namespace stillwick
