// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandRouter.h"

#include "app/OnScreenToolSession.h"
#include "app/RecordingServices.h"
#include "app/ScrollingServices.h"
#include "coordination/CaptureCoordinator.h"
#include "coordination/ScreenshotFlows.h"
#include "coordination/TextCapture.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/StoredSettings.h"
#include "recording/FocusShortcuts.h"
#include "recording/RecordingCompanions.h"
#include "recording/RecordingFlow.h"
#include "recording/RecordingSession.h"
#include "scrolling/ScrollingCaptureFlow.h"
#include "selection/AllInOneFlow.h"
#include "selection/ColorInspectorController.h"
#include "selection/ColorPickFlow.h"
#include "selection/MeasureFlow.h"

namespace stillwick {

// Builds the app's capture flows from the shared services and runs the one that a shortcut or a
// parsed command asks for. perform and run first turn their argument into an Operation through the
// two static tables, and execute then awaits the matching flow, so both entrances end in one
// switch. The constructor makes the coordinator first, because the flows reach it directly or
// through a service object built on it. Flows held as raw pointers are children of the router,
// while the service objects are members, and this split decides what the destructor has to delete
// by hand.
CommandRouter::CommandRouter(AppServices services, PermissionsManager& permissions, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Q_ASSERT checks nothing in a build with QT_NO_DEBUG, so the precondition rests on the
    // caller: all three pointers are dereferenced further down.
    Q_ASSERT(m_services.screenSource && m_services.workspace && m_services.toasts);
    UserDefaults& defaults = m_services.settings();
    m_coordinator =
        new CaptureCoordinator(permissions, *m_services.screenSource, *m_services.workspace, defaults, this);
    m_coordinator->setServices(m_services.coordinatorServices());
    m_screenshots = new ScreenshotFlows(*m_coordinator, defaults, m_services.countdownKeys(), this);
    m_text = new TextCapture(*m_coordinator, *m_services.toasts, m_services.openURL, this);

    // The recording keeps its state with the recorder; its sessions record
    // the session's screen.
    m_recordingServices = std::make_unique<RecordingServices>(*m_coordinator, m_services.toasts);
    m_focusShortcuts = new FocusShortcuts(defaults, FocusShortcuts::standardFolder(), this);
    // Each call builds a fresh environment and session. The factory shares ownership of the screen
    // source, but holds only plain pointers to the defaults and the focus shortcuts, which must
    // outlive it.
    RecordingFlow::SessionFactory makeSession = [screen = m_services.screenSource, store = &defaults,
                                                 focus = m_focusShortcuts](RecordingSession::Target target) {
        RecordingSession::Environment environment = RecordingSession::Environment::system(*screen, *store);
        // Has to come before the environment is moved into the session on the next line.
        addRecordingCompanions(environment, *store, *focus);
        return std::make_shared<RecordingSession>(std::move(target), std::move(environment), *store);
    };
    m_recording = new RecordingFlow(*m_recordingServices, defaults, std::move(makeSession), this);

    // The colour pick, measuring and the all-in-one selection, which hands
    // its area to the command the user picks.
    m_toolSession = std::make_unique<OnScreenToolSession>(
        *m_coordinator, defaults, m_services.toasts, OnScreenToolSession::Commands{m_screenshots, m_text, m_recording});
    // This call already makes the inspector, so later calls of colorInspector() return the same
    // object.
    m_colorPick = new ColorPickFlow(*m_toolSession, defaults, colorInspector(), this);
    m_measure = new MeasureFlow(*m_toolSession, this);
    m_allInOne = new AllInOneFlow(*m_toolSession, this);

    m_scrollingServices = std::make_unique<ScrollingServices>(*m_coordinator, *m_services.workspace, m_services.toasts,
                                                              m_services.hotKeys, defaults);
    m_scrolling = std::make_unique<ScrollingCaptureFlow>(*m_scrollingServices);
}

// Members are destroyed before ~QObject deletes the children, so flows left to their parent would
// outlive m_toolSession and m_recordingServices, which they were built on. Deleting a child by
// hand also takes it off the parent's list, so it is not deleted twice. m_scrolling needs no line
// here: it is declared after m_scrollingServices and so goes first.
CommandRouter::~CommandRouter()
{
    // The flows go before the services they were given.
    delete m_allInOne;
    delete m_measure;
    delete m_colorPick;
    // Last of the four, because the tool session behind the other three holds a pointer to the
    // recording among its commands.
    delete m_recording;
}

ColorInspectorController& CommandRouter::colorInspector()
{
    if (!m_colorInspector) {
        UserDefaults& defaults = m_services.settings();
        m_colorInspector = new ColorInspectorController(defaults, this);
    }
    return *m_colorInspector;
}

// Both are asked so that the answer stays true while a recording is being finished, even if no
// session is active any more.
bool CommandRouter::isRecording() const
{
    return m_recording->activeRecording() || m_recording->isFinishingRecording();
}

// Being static, the table can't reach m_services, so the delay and the target come from
// UserDefaults::standard(), not from the store the router was given. Fields that a kind doesn't
// use keep their defaults, so two operations of the same kind compare equal whichever table made
// them.
CommandRouter::Operation CommandRouter::operation(GlobalShortcut shortcut)
{
    using Kind = Operation::Kind;
    switch (shortcut) {
    case GlobalShortcut::allInOne:
        return {Kind::allInOne};
    case GlobalShortcut::captureArea:
        return {Kind::captureArea, false};
    // A window capture has no kind of its own: it is an area capture with startInWindowMode set.
    case GlobalShortcut::captureWindow:
        return {Kind::captureArea, true};
    case GlobalShortcut::captureFullscreen:
        return {Kind::captureFullscreen};
    case GlobalShortcut::repeatLastArea:
        return {Kind::repeatLastArea};
    case GlobalShortcut::delayedCapture:
        return Operation{.kind = Kind::delayedCapture,
                         .seconds = StoredSettings::captureTimerDelay(UserDefaults::standard())};
    case GlobalShortcut::captureScrolling:
        return Operation{.kind = Kind::captureScrolling,
                         .target = StoredSettings::scrollingCaptureTarget(UserDefaults::standard())};
    case GlobalShortcut::captureText:
        return Operation{.kind = Kind::captureText, .format = TextFormat::plain};
    case GlobalShortcut::pickColor:
        return {Kind::pickAndCopyColor};
    case GlobalShortcut::measure:
        return {Kind::measure};
    case GlobalShortcut::recordScreen:
        return {Kind::recordScreen};
    case GlobalShortcut::showHistory:
        return {Kind::showHistory};
    }
    // A value without a case above becomes an area capture. There is no default label, so a
    // compiler can still warn about an enumerator that was forgotten.
    return {Kind::captureArea};
}

CommandRouter::Operation CommandRouter::operation(const StillwickCommand& command)
{
    using Kind = Operation::Kind;
    switch (command.kind()) {
    case StillwickCommand::Kind::capture:
        switch (command.captureMode()) {
        case StillwickCommand::CaptureMode::area:
            return {Kind::captureArea, false};
        case StillwickCommand::CaptureMode::window:
            return {Kind::captureArea, true};
        case StillwickCommand::CaptureMode::fullscreen:
            return {Kind::captureFullscreen};
        }
        // A capture mode without a case leaves both switches and ends at the area capture below.
        break;
    case StillwickCommand::Kind::timer:
        // Only a missing count falls back to the setting: a command with 5 seconds gives 5, one
        // with 0 gives 0, and one without a count gives the stored delay.
        return Operation{.kind = Kind::delayedCapture,
                         .seconds =
                             command.seconds().value_or(StoredSettings::captureTimerDelay(UserDefaults::standard()))};
    case StillwickCommand::Kind::text:
        return Operation{.kind = Kind::captureText, .format = command.textFormat()};
    case StillwickCommand::Kind::repeatLastArea:
        return {Kind::repeatLastArea};
    case StillwickCommand::Kind::scrolling:
        return Operation{.kind = Kind::captureScrolling,
                         .target = StoredSettings::scrollingCaptureTarget(UserDefaults::standard())};
    case StillwickCommand::Kind::pickColor:
        return {Kind::pickAndCopyColor};
    case StillwickCommand::Kind::measure:
        return {Kind::measure};
    case StillwickCommand::Kind::record:
        return {Kind::recordScreen};
    case StillwickCommand::Kind::history:
        return {Kind::showHistory};
    }
    return {Kind::captureArea};
}

QCoro::Task<void> CommandRouter::perform(GlobalShortcut shortcut)
{
    co_await execute(operation(shortcut));
}

// The command is taken by value, so the coroutine owns it and doesn't depend on the caller's
// object while it is suspended.
QCoro::Task<void> CommandRouter::run(StillwickCommand command)
{
    co_await execute(operation(command));
}

// Finishes when the awaited flow does. After each co_await the switch only breaks, so no member is
// read once a flow has ended.
QCoro::Task<void> CommandRouter::execute(Operation operation)
{
    using Kind = Operation::Kind;
    switch (operation.kind) {
    case Kind::allInOne:
        co_await m_allInOne->allInOne();
        break;
    case Kind::captureArea:
        co_await m_screenshots->captureArea(operation.startInWindowMode);
        break;
    case Kind::captureFullscreen:
        co_await m_screenshots->captureFullscreen();
        break;
    case Kind::repeatLastArea:
        co_await m_screenshots->repeatLastArea();
        break;
    case Kind::delayedCapture:
        co_await m_screenshots->delayedCapture(operation.seconds);
        break;
    case Kind::captureScrolling:
        co_await m_scrolling->run(operation.target);
        break;
    case Kind::captureText:
        co_await m_text->captureText(operation.format);
        break;
    case Kind::pickAndCopyColor:
        co_await m_colorPick->pickAndCopyColor();
        break;
    case Kind::measure:
        co_await m_measure->measure();
        break;
    case Kind::recordScreen:
        co_await m_recording->recordScreen();
        break;
    case Kind::showHistory:
        // Calling an empty std::function would throw, so without a history window the command
        // simply ends.
        if (m_services.showHistoryWindow)
            m_services.showHistoryWindow();
        break;
    }
}

} // namespace stillwick
