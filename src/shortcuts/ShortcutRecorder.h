// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shortcuts/GlobalShortcut.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace stillwick {

class UserDefaults;

// The control that shows and changes the key binding of one global
// shortcut. A click starts listening; the next key with Ctrl, Alt or Super
// becomes the binding unless another action uses it. Listening is exclusive:
// a recorder that starts listening ends the one that listened before, so the
// global hot keys, switched off while any recorder listens, are off exactly
// once. Main thread.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    // The texts the user reads.
    static const QString listeningLabel; // "Type shortcut…"
    static const QString idleHelp; // "Click to change"
    static const QString listeningHelp; // "Press a key with Ctrl, Super or Alt. Esc cancels."
    static const QString missingModifierMessage; // "Include Ctrl, Super or Alt"

    ShortcutRecorder(GlobalShortcut shortcut, UserDefaults& defaults, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    GlobalShortcut shortcut() const { return m_shortcut; }
    bool isRecording() const { return m_isRecording; }
    const std::optional<QString>& message() const { return m_message; }
    int revision() const { return m_revision; }
    // "Type shortcut…" while listening, else the binding's display text.
    QString label() const;

    void startRecording();
    void stopRecording();
    // Forgets the changed binding; listening, if on, goes on.
    void reset();
    // One key press while listening: the toolkit's key and modifiers and the
    // window system's key code. Presses of a modifier key alone are ignored.
    void handleKeyPress(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t nativeScanCode);

    // What the system beep does (tests count it).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // The key text of a key press: the name of Return, Tab, Space, Delete,
    // the arrows and F1 to F12, else the key's character in upper case, "?"
    // when it has none.
    static QString keyName(std::uint32_t keyCode, const QString& characters);
    // The recorder listening now, if any.
    static ShortcutRecorder* listening();

    QPushButton* button() const { return m_button; }
    QToolButton* resetButton() const { return m_resetButton; }
    QLabel* messageLabel() const { return m_messageLabel; }

Q_SIGNALS:
    // Listening started or stopped, the binding or the message changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setMessage(std::optional<QString> message);
    void refresh();

    GlobalShortcut m_shortcut;
    UserDefaults& m_defaults;
    bool m_isRecording = false;
    int m_revision = 0;
    std::optional<QString> m_message;
    std::function<void()> m_beep;
    QLabel* m_messageLabel;
    QPushButton* m_button;
    QToolButton* m_resetButton;

    static QPointer<ShortcutRecorder> s_listening;
};

} // namespace stillwick
