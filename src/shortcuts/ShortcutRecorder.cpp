// SPDX-License-Identifier: GPL-3.0-or-later
#include "shortcuts/ShortcutRecorder.h"

#include "foundation/UserDefaults.h"
#include "platform/input/KeyTranslation.h"
#include "quickaccess/SymbolIcon.h"
#include "shortcuts/ShortcutNotificationCenter.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace stillwick {

namespace {

// Lets the user change one action's global shortcut by pressing the new keys. A click starts
// recording, which puts an event filter on the whole application; the filter swallows key events
// and hands presses to handleKeyPress, which refuses, cancels or stores the combination. The
// settings hold the binding, and refresh() redraws the widgets from it, from m_isRecording and
// from m_message. At most one recorder listens at a time, tracked in s_listening. Start and stop
// must stay paired, because each emits a signal that tells the hot keys to step aside or to
// return.
constexpr std::uint32_t kEscapeKeyCode = 53;

// Keys that are passed over in silence: while Ctrl+Alt+4 is typed, the presses of Ctrl and Alt
// must neither beep nor end the recording. Lock keys and unknown keys are treated alike.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

// The stored modifier bits of the toolkit's modifiers: Ctrl is the command
// bit, Alt the option bit, Super the control bit.
std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers)
{
    std::uint64_t flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::command;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::control;
    return flags;
}

} // namespace

const QString ShortcutRecorder::listeningLabel = QStringLiteral("Type shortcut\u2026");
const QString ShortcutRecorder::idleHelp = QStringLiteral("Click to change");
const QString ShortcutRecorder::listeningHelp = QStringLiteral("Press a key with Ctrl, Super or Alt. Esc cancels.");
const QString ShortcutRecorder::missingModifierMessage = QStringLiteral("Include Ctrl, Super or Alt");

// Shared by all recorders. The QPointer turns null by itself when the recorder is destroyed.
QPointer<ShortcutRecorder> ShortcutRecorder::s_listening;

// The defaults are kept by reference and must outlive the recorder. The first refresh() comes
// last, since it touches all three child widgets.
ShortcutRecorder::ShortcutRecorder(GlobalShortcut shortcut, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      m_shortcut(shortcut),
      m_defaults(defaults),
      m_beep([] { QApplication::beep(); }),
      m_messageLabel(new QLabel(this)),
      m_button(new QPushButton(this)),
      m_resetButton(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    QFont caption = m_messageLabel->font();
    // Relative to the inherited font: 10 pt becomes 8.5 pt.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_messageLabel->setFont(caption);
    QPalette orange = m_messageLabel->palette();
    orange.setColor(QPalette::WindowText, QColor(0xC9, 0x5F, 0x00));
    m_messageLabel->setPalette(orange);
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(m_button->font().pointSizeF());
    m_button->setFont(mono);
    m_button->setMinimumWidth(96);
    // Shown pressed while it listens.
    m_button->setCheckable(true);
    // A click leaves the keyboard focus where it was.
    m_button->setFocusPolicy(Qt::NoFocus);
    // The click has already toggled the checked look; refresh() sets it again from m_isRecording,
    // which decides.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_isRecording)
            stopRecording();
        else
            startRecording();
    });
    layout->addWidget(m_button);

    const SymbolIcon icon = SymbolIcon::named(QStringLiteral("arrow.counterclockwise"));
    m_resetButton->setIcon(QIcon(icon.pixmap(14, devicePixelRatioF(), palette().color(QPalette::WindowText))));
    m_resetButton->setAutoRaise(true);
    m_resetButton->setFocusPolicy(Qt::NoFocus);
    m_resetButton->setToolTip(QStringLiteral("Reset to ") + defaultBinding(shortcut).displayText());
    m_resetButton->setAccessibleName(m_resetButton->toolTip());
    connect(m_resetButton, &QToolButton::clicked, this, &ShortcutRecorder::reset);
    layout->addWidget(m_resetButton);

    // A binding changed elsewhere (another window, the settings file) shows
    // at once.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == bindingKey(m_shortcut))
            refresh();
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Runs while the child widgets still exist, which refresh() needs. It also takes the filter
    // off the application and sends the "ended" that the hot keys wait for.
    stopRecording();
}

ShortcutRecorder* ShortcutRecorder::listening()
{
    return s_listening;
}

// While idle, the text is read from the settings each time, so it cannot lag behind them.
QString ShortcutRecorder::label() const
{
    return m_isRecording ? listeningLabel : binding(m_shortcut, m_defaults).displayText();
}

void ShortcutRecorder::startRecording()
{
    if (m_isRecording)
        return;
    // One recorder at a time: the one listening stops first, so the hot keys
    // hear one "ended" for each "began".
    if (s_listening && s_listening != this)
        s_listening->stopRecording();
    // Clears the refusal left over from an earlier try.
    setMessage(std::nullopt);
    m_isRecording = true;
    s_listening = this;
    // Sent before the filter goes in, so the hot keys have been told to let go before the first
    // key is awaited.
    Q_EMIT ShortcutNotificationCenter::shared().StillwickGlobalShortcutRecordingBegan();
    qApp->installEventFilter(this);
    refresh();
}

// Does nothing when idle, so callers need not check first and each start gets a single "ended".
void ShortcutRecorder::stopRecording()
{
    if (!m_isRecording)
        return;
    qApp->removeEventFilter(this);
    // Cleared before the signal, so a listener that leads back here returns at the check above.
    m_isRecording = false;
    if (s_listening == this)
        s_listening = nullptr;
    Q_EMIT ShortcutNotificationCenter::shared().StillwickGlobalShortcutRecordingEnded();
    refresh();
}

void ShortcutRecorder::reset()
{
    // With the entry gone, binding() gives the default. This does not pass through setBinding, so
    // the change signal is emitted here.
    m_defaults.remove(bindingKey(m_shortcut));
    Q_EMIT ShortcutNotificationCenter::shared().StillwickGlobalShortcutsChanged();
    setMessage(std::nullopt);
    // Counts stored and reset bindings; a refused or cancelled try leaves it alone.
    ++m_revision;
    refresh();
}

// Keys with a fixed name are matched by code first, whatever characters they carry. The rest show
// their characters in upper case, or "?" when there are none.
QString ShortcutRecorder::keyName(std::uint32_t keyCode, const QString& characters)
{
    switch (keyCode) {
    case 36:
        return QStringLiteral("\u21A9");
    case 48:
        return QStringLiteral("\u21E5");
    case 49:
        return QStringLiteral("Space");
    case 51:
        return QStringLiteral("\u232B");
    case 117:
        return QStringLiteral("\u2326");
    case 123:
        return QStringLiteral("\u2190");
    case 124:
        return QStringLiteral("\u2192");
    case 125:
        return QStringLiteral("\u2193");
    case 126:
        return QStringLiteral("\u2191");
    default:
        break;
    }
    // The position gives the number: code 99 stands at index 2 and becomes F3.
    static constexpr std::uint32_t functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    for (int i = 0; i < 12; ++i) {
        if (functionKeys[i] == keyCode)
            return QStringLiteral("F%1").arg(i + 1);
    }
    if (characters.isEmpty())
        return QStringLiteral("?");
    return characters.toUpper();
}

// Checks one press in order: bare Esc, a key that cannot be bound, a missing modifier, a clash
// with another action. Only a press that passes them all is stored.
void ShortcutRecorder::handleKeyPress(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t nativeScanCode)
{
    if (!m_isRecording || isModifierKey(qtKey))
        return;
    const std::uint64_t held = modifierFlags(modifiers) & ModifierFlag::all;
    const std::optional<input::PressedKey> pressed = input::pressedKey(qtKey, nativeScanCode);
    // Only bare Esc cancels. With Ctrl held it can be bound like another key; with Shift alone it
    // fails the modifier check below.
    if (pressed && pressed->keyCode == kEscapeKeyCode && held == 0) {
        stopRecording();
        return;
    }
    if (!pressed) {
        // A key with no place on the layout the bindings are stored in
        // cannot be bound.
        m_beep();
        return;
    }
    // Upper case once more, because keyName can return mixed case: "Space" is stored as "SPACE".
    const QString key = keyName(pressed->keyCode, pressed->characters).toUpper();
    // Shift alone is not enough. Recording goes on, so the user can try again at once.
    if ((held & ModifierFlag::required) == 0) {
        setMessage(missingModifierMessage);
        m_beep();
        return;
    }
    const ShortcutBinding candidate{pressed->keyCode, held, key};
    // Compares with what the other actions use now, stored or default. With Capture Area on its
    // default, code 21 with Ctrl+Alt+Shift and the text "4" is refused for Record Screen as "Used
    // by Capture Area". This refusal ends the recording, but its message stays until the next
    // start or reset.
    for (const GlobalShortcut other : allCases<GlobalShortcut>()) {
        if (other == m_shortcut)
            continue;
        const ShortcutBinding used = binding(other, m_defaults);
        if (used.keyCode == candidate.keyCode && used.modifierFlags == held && used.key == candidate.key) {
            setMessage(QStringLiteral("Used by ") + title(other));
            m_beep();
            stopRecording();
            return;
        }
    }
    // Stored before recording stops, so the "ended" signal finds the new binding in the settings.
    setBinding(m_shortcut, candidate, m_defaults);
    setMessage(std::nullopt);
    ++m_revision;
    stopRecording();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_isRecording)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No menu shortcut or default button may take the key first.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        // Every key press reaches the app once per widget it is offered to;
        // the filter sees it at the first and ends it there.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Repeats of a held key are swallowed but not handled; otherwise holding A without a
        // modifier would beep again and again.
        if (!key->isAutoRepeat())
            handleKeyPress(key->key(), key->modifiers(), key->nativeScanCode());
        return true;
    }
    // Swallowed as well, so no widget gets a release whose press it never saw.
    case QEvent::KeyRelease:
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ShortcutRecorder::hideEvent(QHideEvent* event)
{
    // The row went away (its tab or its window closed): stop listening.
    stopRecording();
    QWidget::hideEvent(event);
}

void ShortcutRecorder::setMessage(std::optional<QString> message)
{
    // An unchanged message causes no redraw and no changed() signal.
    if (m_message == message)
        return;
    m_message = std::move(message);
    refresh();
}

// The one place that brings the widgets in line with the state; call it after each change of that
// state.
void ShortcutRecorder::refresh()
{
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
    m_button->setText(label());
    m_button->setToolTip(m_isRecording ? listeningHelp : idleHelp);
    // setChecked does not emit clicked, so this cannot start or stop a recording.
    m_button->setChecked(m_isRecording);
    // Reset is offered only while the binding in use differs from the default.
    m_resetButton->setEnabled(binding(m_shortcut, m_defaults) != defaultBinding(m_shortcut));
    Q_EMIT changed();
}

} // namespace stillwick
