// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OnScreenToolSession.h"

#include "coordination/CountdownController.h"
#include "coordination/ScreenshotFlows.h"
#include "coordination/TextCapture.h"
#include "foundation/Log.h"
#include "recording/RecordingFlow.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"

namespace stillwick {

// Connects the on-screen tools to the capture session, mostly by passing each call on. A tool
// takes the busy flag with beginCapture, gets frozen pictures and windows from frozenScreens,
// hands them to a selector, and gives the flag back with endCapture. An all-in-one area can be
// stored through setPreselection before runAllInOneAction starts the matching flow. The coroutines
// use this object after they resume, so it must outlive them.
OnScreenToolSession::OnScreenToolSession(CaptureSession& session, const UserDefaults& defaults, ToastController* toasts,
                                         Commands commands)
    : m_session(session), m_defaults(defaults), m_toasts(toasts), m_commands(commands), m_busy(session)
{
}

bool OnScreenToolSession::beginCapture()
{
    return m_busy.begin();
}

void OnScreenToolSession::endCapture()
{
    m_busy.end();
}

bool OnScreenToolSession::isBusy() const
{
    // Without a recording flow only the session's own flag counts. A recording that has stopped
    // but is still being finished also counts as busy.
    const RecordingFlow* recording = m_commands.recording;
    return m_session.isCapturing()
        || (recording && (recording->activeRecording() || recording->isFinishingRecording()));
}

bool OnScreenToolSession::checkScreenAccess()
{
    return m_session.hasScreenAccess();
}

std::function<void()> OnScreenToolSession::noteFrontmostApplication()
{
    // The frontmost application is read now, before a tool covers the screen, and brought back
    // when the returned function runs. That function holds `this` and must not outlive it.
    return [this, frontmost = m_session.frontmostApplication()] { m_session.reactivate(frontmost); };
}

QCoro::Task<OnScreenToolServices::FrozenScreens> OnScreenToolSession::frozenScreens()
{
    ScreenshotService::DisplaysAndWindows content = co_await m_session.screenshots().captureDisplaysAndWindows();
    co_return FrozenScreens{std::move(content.snapshots), std::move(content.windows)};
}

void OnScreenToolSession::reportFailure(std::exception_ptr error)
{
    const QString text = CaptureSession::failureText(error);
    qCWarning(log::Capture).noquote() << QStringLiteral("Capture failed: %1").arg(text);
    m_session.setLastErrorMessage(text);
}

AreaSelector::ScreenForDisplay OnScreenToolSession::screenForDisplay() const
{
    // The screens are looked up once and kept inside the returned function, so one selection works
    // with one list throughout.
    return [screens = m_session.screenshots().screens()](std::uint32_t displayID) {
        return screens.forDisplay(displayID);
    };
}

// The selector is a local of the coroutine and so lives until the selection is finished. `screens`
// is taken by value and emptied into it.
QCoro::Task<std::optional<CaptureSelection>> OnScreenToolSession::select(FrozenScreens screens, SelectionMode mode)
{
    // A selector of its own: an all-in-one area waiting for its command is
    // not this tool's to take.
    AreaSelector selector(screenForDisplay(), m_defaults);
    co_return co_await selector.select(std::move(screens.snapshots), std::move(screens.windows), mode);
}

QCoro::Task<AreaSelector::AllInOneResult> OnScreenToolSession::selectAllInOne(FrozenScreens screens)
{
    AreaSelector selector(screenForDisplay(), m_defaults);
    co_return co_await selector.selectAllInOne(std::move(screens.snapshots), std::move(screens.windows));
}

void OnScreenToolSession::copyText(const QString& text)
{
    CaptureSession::copyTextToPasteboard(text);
}

void OnScreenToolSession::showToast(const QString& title, const QString& symbol)
{
    // Toasts are optional; without a controller the message is dropped.
    if (m_toasts)
        m_toasts->show(title, std::nullopt, symbol);
}

void OnScreenToolSession::setPreselection(std::optional<std::pair<FrozenScreens, CaptureSelection>> preselection)
{
    // No value clears the stored area, so that it isn't kept for a later capture.
    if (!preselection) {
        m_session.setPreselected(std::nullopt);
        return;
    }
    // These names refer into the parameter itself, so the moves below empty it without copying the
    // snapshots.
    auto& [screens, selection] = *preselection;
    m_session.setPreselected(
        CaptureSession::Preselection{std::move(screens.snapshots), std::move(screens.windows), std::move(selection)});
}

QCoro::Task<void> OnScreenToolSession::runAllInOneAction(AllInOneAction action)
{
    // An action whose flow was not given finishes at once without doing anything. The timer takes
    // its delay from the defaults.
    switch (action) {
    case AllInOneAction::screenshot:
        if (m_commands.screenshots)
            co_await m_commands.screenshots->captureArea(false);
        break;
    case AllInOneAction::record:
        if (m_commands.recording)
            co_await m_commands.recording->recordScreen();
        break;
    case AllInOneAction::text:
        if (m_commands.text)
            co_await m_commands.text->captureText(TextFormat::plain);
        break;
    case AllInOneAction::timer:
        if (m_commands.screenshots)
            co_await m_commands.screenshots->delayedCapture(CountdownController::timerDelay(m_defaults));
        break;
    }
}

} // namespace stillwick
