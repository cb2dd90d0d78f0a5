// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingOverlay.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/input/AccessibleFocus.h"
#include "platform/input/GlobalClickMonitor.h"
#include "platform/input/GlobalKeyMonitor.h"
#include "platform/workspace/Compositor.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

namespace stillwick {

namespace {

// The key monitor and the safeguards that follow the focus, alive while
// keys are listened to.
struct KeyListening {
    // Set in any instance the typing context can reach: keys() gives up on a refused monitor
    // before it publishes the struct.
    std::unique_ptr<input::GlobalKeyMonitor> monitor;
    // Null unless typing is followed; the context then keeps focusFollowed false, and typed text
    // stays hidden.
    std::unique_ptr<input::AccessibleFocus> focus;
};

} // namespace

// Each test can only refuse, so a context with nothing filled in shows no text. With the keyboard
// known to be free, focus followed, a role other than the password one and both processes 4120,
// the text shows; with processes 4120 and 977, or either one missing, it doesn't.
bool RecordingOverlay::mayShowTypedText(const TypingContext& context)
{
    // Comparing the optional itself with false also refuses the unknown state: only a known "not
    // held" gets past.
    if (context.keyboardHeldElsewhere != false)
        return false;
    if (!context.focusFollowed || !context.focusedRole
        || *context.focusedRole == input::AccessibleFocus::passwordTextRole)
        return false;
    // The focus reported is the one the keys go to only when it is in the
    // application of the window that has the keyboard; an application that
    // reports nothing (a terminal's sudo prompt) stays unknown.
    return context.focusedProcess && context.keyboardWindowProcess
        && *context.focusedProcess == *context.keyboardWindowProcess;
}

RecordingOverlay::Sources RecordingOverlay::Sources::system()
{
    Sources sources;
    sources.clicks = [](std::function<void(Button)> pressed) -> std::shared_ptr<void> {
        std::unique_ptr<input::GlobalClickMonitor> monitor =
            input::GlobalClickMonitor::make([pressed = std::move(pressed)](input::GlobalClickMonitor::Button button) {
                switch (button) {
                case input::GlobalClickMonitor::Button::left:
                    pressed(Button::left);
                    break;
                case input::GlobalClickMonitor::Button::right:
                    pressed(Button::right);
                    break;
                case input::GlobalClickMonitor::Button::other:
                    pressed(Button::other);
                    break;
                }
            });
        // A refused monitor becomes an empty handle here, which start() stores as not listening.
        return std::shared_ptr<input::GlobalClickMonitor>(std::move(monitor));
    };
    // The typing context reads the monitor and the focus of the listening
    // that keys() started.
    auto listening = std::make_shared<std::weak_ptr<KeyListening>>();
    // The slot is shared by this closure and typingContext, and by every copy of the Sources, so
    // they still meet after the Sources have been moved into the overlay. It holds a weak
    // reference, so it doesn't prolong the listening.
    sources.keys = [listening](std::function<void(const KeyStroke&)> pressed,
                               bool followTyping) -> std::shared_ptr<void> {
        auto started = std::make_shared<KeyListening>();
        started->monitor = input::GlobalKeyMonitor::make(
            [pressed = std::move(pressed)](const input::KeyPress& press) { pressed(KeyStroke::from(press)); });
        if (!started->monitor)
            return nullptr;
        if (followTyping)
            started->focus = std::make_unique<input::AccessibleFocus>();
        *listening = started;
        // The caller's handle is now the only owner: dropping it ends both the monitor and the
        // focus watching.
        return started;
    };
    sources.typingContext = [listening] {
        TypingContext context;
        // Once the handle is dropped this yields null, and the default context returned below
        // counts as unknown.
        const std::shared_ptr<KeyListening> current = listening->lock();
        if (!current)
            return context;
        context.keyboardHeldElsewhere = current->monitor->keyboardHeldElsewhere();
        context.keyboardWindowProcess = current->monitor->focusedWindowProcess();
        if (current->focus) {
            context.focusFollowed = current->focus->isWatching();
            if (const std::optional<input::AccessibleFocus::Focus> focus = current->focus->focus()) {
                context.focusedRole = focus->role;
                context.focusedProcess = focus->processID;
            }
        }
        return context;
    };
    sources.pointer = [] { return QPointF(QCursor::pos()); };
    sources.isOwnWindow = [](QPointF point) {
        // Windows that let clicks through (this overlay, the border) are
        // passed over by the window system's own lookup.
        return qobject_cast<QApplication*>(QCoreApplication::instance())
            && QApplication::topLevelAt(point.toPoint()) != nullptr;
    };
    sources.ownWindowHasKeyboard = [] { return QGuiApplication::focusWindow() != nullptr; };
    sources.isCompositing = [] { return workspace::isCompositing(); };
    return sources;
}

std::unique_ptr<RecordingOverlay> RecordingOverlay::make(const QRectF& frame, const UserDefaults& defaults,
                                                         Sources sources)
{
    // Clicks show unless turned off; keystrokes only when turned on.
    const bool clicks = defaults.boolValue(SettingsKey::recordingHighlightClicks).value_or(true);
    // A missing or unrecognised setting means off, so keys are never listened to by accident.
    const KeystrokeMode mode = enumFromRaw<KeystrokeMode>(defaults.stringForKey(SettingsKey::recordingKeystrokeMode))
                                   .value_or(KeystrokeMode::off);
    if (!clicks && mode == KeystrokeMode::off)
        return nullptr;
    return std::make_unique<RecordingOverlay>(frame, clicks, mode, std::move(sources));
}

RecordingOverlay::RecordingOverlay(const QRectF& frame, bool highlightClicks, KeystrokeMode keystrokeMode,
                                   Sources sources)
    : m_sources(std::move(sources)), m_highlightClicks(highlightClicks), m_keystrokeMode(keystrokeMode)
{
    // A source left empty counts as no compositing.
    const bool composited = m_sources.isCompositing && m_sources.isCompositing();
    // The aligned rectangle grows outwards to whole pixels: x 10.5 with width 100 becomes 10 to
    // 111, 101 wide. The panel is given a pointer to m_keystrokes and so must not outlive it.
    m_panel = new RecordingOverlayPanel(frame.toAlignedRect(), &m_keystrokes, composited);
}

RecordingOverlay::~RecordingOverlay()
{
    *m_alive = false;
    // The alive flag is cleared before this, so a callback arriving during the teardown finds it
    // false and leaves the overlay alone.
    m_clickMonitor.reset();
    m_keyMonitor.reset();
    // Deleted here, while the keystroke model it points to still exists. The QPointer is null if
    // the panel has already gone, and deleting null does nothing.
    delete m_panel;
}

void RecordingOverlay::start()
{
    if (m_panel) {
        m_panel->show();
        m_panel->raise();
    }
    // The callbacks capture a raw `this`, so they check this flag before touching it: a callback
    // kept beyond the overlay's life finds the flag false or expired.
    std::weak_ptr<bool> alive = m_alive;
    // An existing handle makes a second start() harmless to the listening already running; after a
    // refusal or a stop() the handle is empty, and start() asks again.
    if (m_highlightClicks && m_sources.clicks && !m_clickMonitor) {
        m_clickMonitor = m_sources.clicks([this, alive](Button button) {
            if (const std::shared_ptr<bool> living = alive.lock(); living && *living)
                mouseDown(button);
        });
    }
    if (m_keystrokeMode != KeystrokeMode::off && m_sources.keys && !m_keyMonitor) {
        // Focus is followed only in the mode that shows all keys. In other modes the system's
        // context has no focus to report, so a label marked as typed would be refused.
        m_keyMonitor = m_sources.keys(
            [this, alive](const KeyStroke& stroke) {
                if (const std::shared_ptr<bool> living = alive.lock(); living && *living)
                    keyDown(stroke);
            },
            m_keystrokeMode == KeystrokeMode::all);
    }
}

void RecordingOverlay::stop()
{
    m_clickMonitor.reset();
    m_keyMonitor.reset();
    if (m_panel)
        m_panel->hide();
}

std::optional<std::uint32_t> RecordingOverlay::windowID() const
{
    if (!m_panel)
        return std::nullopt;
    return std::uint32_t(m_panel->winId());
}

void RecordingOverlay::mouseDown(Button button)
{
    if (!m_panel)
        return;
    // Where the pointer is now, as the click landed there.
    const QPointF point = m_sources.pointer ? m_sources.pointer() : QPointF();
    if (m_sources.isOwnWindow && m_sources.isOwnWindow(point))
        return;
    const QRectF frame = m_panel->geometry();
    // With a frame from (0, 0) to (800, 600) and a reach of 40, a click at (-30, 300) passes and
    // one at (-50, 300) is dropped.
    if (!frame.adjusted(-rippleReach, -rippleReach, rippleReach, rippleReach).contains(point))
        return;
    // The panel draws in its own coordinates, hence the subtraction: for a panel at (100, 50), a
    // click at (130, 90) ripples at (30, 40). Only the right button is told apart; left and other
    // are passed alike.
    m_panel->ripple(point - frame.topLeft(), button == Button::right);
}

void RecordingOverlay::keyDown(const KeyStroke& stroke)
{
    // Asked before the label is made, so nothing typed into the app's own windows reaches the
    // display, shortcuts included.
    if (m_sources.ownWindowHasKeyboard && m_sources.ownWindowHasKeyboard())
        return;
    const std::optional<KeyStroke::Label> label = stroke.label(m_keystrokeMode);
    if (!label)
        return;
    // Only typed labels consult the context, so other labels show even when the focus is unknown.
    // A missing typingContext source hides typed ones.
    if (label->typed && !(m_sources.typingContext && mayShowTypedText(m_sources.typingContext())))
        return;
    m_keystrokes.show(label->text, label->typed);
}

} // namespace stillwick
