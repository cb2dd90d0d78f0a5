// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "recording/KeyStroke.h"
#include "recording/KeystrokeHUDModel.h"
#include "recording/RecordingOverlayPanel.h"
#include "recording/RecordingSession.h"

#include <QPointer>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace stillwick {

class UserDefaults;

// Click ripples and the keystroke display over a recorded area, while the
// recording runs. What it shows is part of the screen and so of the movie.
// Main thread.
class RecordingOverlay final : public RecordingCompanion {
public:
    enum class Button { left, right, other };

    // What typed text may show: the safeguards against showing a password
    // as it is typed.
    struct TypingContext {
        // Whether another program holds the keyboard (a password prompt, an
        // authentication dialog, a screen locker); nothing when unknown.
        std::optional<bool> keyboardHeldElsewhere;
        // Whether the accessibility bus reports the desktop's focus to us.
        bool focusFollowed = false;
        // The accessible object that has the focus: its role and its
        // application's process, where known.
        std::optional<unsigned> focusedRole;
        std::optional<std::int64_t> focusedProcess;
        // The process of the window that has the keyboard focus.
        std::optional<std::int64_t> keyboardWindowProcess;
    };
    // Typed text shows only when nobody else holds the keyboard and the
    // focus is known to be on something other than a password field, in the
    // window the keys go to. Anything unknown keeps it hidden.
    static bool mayShowTypedText(const TypingContext& context);

    // Where clicks and keys come from; the system's unless a test says
    // otherwise.
    struct Sources {
        // Starts delivering button presses; the handle keeps them coming.
        // Nothing when the window system refuses.
        std::function<std::shared_ptr<void>(std::function<void(Button)>)> clicks;
        // Starts delivering key presses; with `followTyping` also the
        // safeguards that typingContext asks.
        std::function<std::shared_ptr<void>(std::function<void(const KeyStroke&)>, bool followTyping)> keys;
        // The pointer in Qt's global coordinates.
        std::function<QPointF()> pointer;
        // Whether a click at this point goes to one of our own windows, and
        // whether keys go to one: neither is shown, as neither is another
        // program's input.
        std::function<bool(QPointF)> isOwnWindow;
        std::function<bool()> ownWindowHasKeyboard;
        // The safeguards' answers for a typed key, asked as it comes.
        std::function<TypingContext()> typingContext;
        // Whether a compositing manager blends translucent windows.
        std::function<bool()> isCompositing;
        static Sources system();
    };

    // The overlay for `frame` (Qt's global coordinates) as the settings ask
    // for it: nothing when neither clicks nor keystrokes are to be shown.
    static std::unique_ptr<RecordingOverlay> make(const QRectF& frame, const UserDefaults& defaults,
                                                  Sources sources = Sources::system());

    RecordingOverlay(const QRectF& frame, bool highlightClicks, KeystrokeMode keystrokeMode,
                     Sources sources = Sources::system());
    ~RecordingOverlay() override;

    // Shows the panel and starts listening.
    void start() override;
    // Stops listening and hides the panel.
    void stop() override;
    std::optional<std::uint32_t> windowID() const override;

    bool highlightClicks() const { return m_highlightClicks; }
    KeystrokeMode keystrokeMode() const { return m_keystrokeMode; }
    RecordingOverlayPanel* panel() const { return m_panel; }
    KeystrokeHUDModel& keystrokes() { return m_keystrokes; }
    bool isListening() const { return m_clickMonitor || m_keyMonitor; }

    // A button went down, or a key: what the monitors call.
    void mouseDown(Button button);
    void keyDown(const KeyStroke& stroke);

    // A click this far outside the area still ripples, partly visible.
    static constexpr double rippleReach = 40;

private:
    Sources m_sources;
    bool m_highlightClicks;
    KeystrokeMode m_keystrokeMode;
    KeystrokeHUDModel m_keystrokes;
    QPointer<RecordingOverlayPanel> m_panel;
    std::shared_ptr<void> m_clickMonitor;
    std::shared_ptr<void> m_keyMonitor;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace stillwick
