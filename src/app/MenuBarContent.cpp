// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MenuBarContent.h"

#include "app/AppDisplayName.h"
#include "app/CommandRouter.h"
#include "coordination/CaptureCoordinator.h"
#include "coordination/ScreenshotFlows.h"
#include "coordination/TextCapture.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "platform/workspace/PermissionsManager.h"
#include "recording/RecordingFlow.h"
#include "shortcuts/ShortcutNotificationCenter.h"
#include "text/TextFormat.h"
#include "ui/SymbolIcon.h"
#include "ui/VerbatimText.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

namespace stillwick {

namespace {

// Builds the tray menu from scratch out of the router, the recording, the permissions and the key
// bindings, and turns each choice into a command. Signals from those sources end in
// scheduleRebuild, which folds a burst of changes into one rebuild in the event loop; a rebuild
// throws away every item and submenu first. Entries therefore hold copies or guarded pointers of
// what they need, and router commands start only after the menu's own event has been handled. An
// entry given an empty function shows disabled.
const QKeySequence kSettingsKeys(Qt::ControlModifier | Qt::Key_Comma);
const QKeySequence kQuitKeys(Qt::ControlModifier | Qt::Key_Q);

QString textFormatTitle(TextFormat format)
{
    switch (format) {
    case TextFormat::plain:
        return QStringLiteral("Text");
    case TextFormat::code:
        return QStringLiteral("Code (Keep Indentation)");
    case TextFormat::markdownTable:
        return QStringLiteral("Table as Markdown");
    case TextFormat::csv:
        return QStringLiteral("Table as CSV");
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler can
    // warn when a new format has no title here.
    return {};
}

} // namespace

// The menu gets no parent, since a QMenu can only belong to a widget and `parent` is a plain
// QObject; the destructor deletes it instead. The first rebuild comes last, when all connections
// are in place.
MenuBarContent::MenuBarContent(PermissionsManager& permissions, CommandRouter& router, Actions actions, QObject* parent)
    : QObject(parent), m_permissions(permissions), m_router(&router), m_actions(std::move(actions)), m_menu(new QMenu())
{
    // Before it opens, so that it never shows what it was built from earlier.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        // Runs the waiting rebuild now. The timer behind it later finds the flag cleared and does
        // nothing.
        if (m_rebuildScheduled)
            rebuild();
    });
    const CaptureCoordinator& coordinator = router.coordinator();
    const RecordingFlow& recording = router.recording();
    connect(&recording, &RecordingFlow::activeRecordingChanged, this, &MenuBarContent::scheduleRebuild);
    connect(&coordinator, &CaptureCoordinator::lastCaptureChanged, this, &MenuBarContent::scheduleRebuild);
    connect(&coordinator, &CaptureCoordinator::lastErrorMessageChanged, this, &MenuBarContent::scheduleRebuild);
    // A tick rewrites the text of one row. A rebuild here would replace all items at every tick,
    // even under an open menu.
    connect(&recording, &RecordingFlow::recordingElapsedChanged, this, &MenuBarContent::updateRecordingRow);
    connect(&permissions, &PermissionsManager::hasScreenRecordingAccessChanged, this, &MenuBarContent::scheduleRebuild);
    connect(&ShortcutNotificationCenter::shared(), &ShortcutNotificationCenter::StillwickGlobalShortcutsChanged, this,
            &MenuBarContent::scheduleRebuild);
    addMenuKeys(kSettingsKeys);
    addMenuKeys(kQuitKeys);
    rebuild();
}

MenuBarContent::~MenuBarContent()
{
    // Takes the items, the submenus and the shortcuts of addMenuKeys with it, as they are children
    // of the menu.
    delete m_menu;
}

void MenuBarContent::setActions(Actions actions)
{
    // Whether an entry is enabled is settled when it is built, so new functions need a rebuild. It
    // happens at once and deletes the items, so don't call this from inside an entry's action.
    m_actions = std::move(actions);
    rebuild();
}

const std::set<GlobalShortcut>& MenuBarContent::menuHiddenShortcuts()
{
    static const std::set<GlobalShortcut> hidden{
        GlobalShortcut::delayedCapture, GlobalShortcut::captureText, GlobalShortcut::pickColor,
        GlobalShortcut::measure,        GlobalShortcut::showHistory,
    };
    return hidden;
}

std::vector<GlobalShortcut> MenuBarContent::visibleShortcuts(bool isRecording)
{
    std::vector<GlobalShortcut> shortcuts;
    for (const GlobalShortcut shortcut : allCases<GlobalShortcut>()) {
        if (menuHiddenShortcuts().contains(shortcut))
            continue;
        // rebuild() shows Stop Recording with this same binding while a recording runs, so listing
        // both would give two items one key.
        if (isRecording && shortcut == GlobalShortcut::recordScreen)
            continue;
        shortcuts.push_back(shortcut);
    }
    return shortcuts;
}

// For example, the key "s" with command and shift gives 'S' combined with Qt's Control and Shift
// modifiers, shown as Ctrl+Shift+S. Only the first character of the key text counts.
QKeySequence MenuBarContent::keyEquivalent(const ShortcutBinding& binding)
{
    const QChar first = binding.key.isEmpty() ? QLatin1Char(' ') : binding.key.at(0).toLower();
    // Key codes of printable keys are their upper-case characters.
    int combination = first.toUpper().unicode();
    // The names shift by one place: command becomes Qt's Control, and control becomes Meta further
    // down. Swapping them would show keys that differ from kSettingsKeys and kQuitKeys in style.
    if (binding.modifierFlags & ModifierFlag::command)
        combination |= Qt::ControlModifier;
    if (binding.modifierFlags & ModifierFlag::shift)
        combination |= Qt::ShiftModifier;
    if (binding.modifierFlags & ModifierFlag::option)
        combination |= Qt::AltModifier;
    if (binding.modifierFlags & ModifierFlag::control)
        combination |= Qt::MetaModifier;
    return QKeySequence(combination);
}

void MenuBarContent::addMenuKeys(const QKeySequence& keys)
{
    // The keys an item shows reach nothing while the menu is open: a menu
    // of its own, in no window, gives Qt no place for them. While the menu
    // (or one of its submenus) is up, it takes them itself.
    auto* shortcut = new QShortcut(keys, m_menu);
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, keys] {
        for (QAction* item : m_menu->actions()) {
            // Only top-level items are searched, and a disabled one is passed over. The match is
            // on the displayed sequence, so an item must be given the very keys passed to
            // addMenuKeys.
            if (item->shortcut() == keys && item->isEnabled()) {
                m_menu->hide();
                item->trigger();
                // Leave at once: the action may have rebuilt the menu, and the remaining pointers
                // in this copied list would then dangle.
                return;
            }
        }
    });
}

void MenuBarContent::scheduleRebuild()
{
    // One waiting rebuild covers all further changes, because it reads the state when it runs and
    // not when it was asked for.
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildScheduled)
            rebuild();
    });
}

QAction* MenuBarContent::addAction(QMenu* menu, const QString& text, std::function<void()> action)
{
    QAction* item = menu->addAction(text);
    // An empty function leaves the item visible but disabled. Otherwise the connection owns a copy
    // of the function and ends with this object or the item, whichever goes first.
    if (action)
        connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    else
        item->setEnabled(false);
    return item;
}

// `command` should be a plain function that returns the router's task, as the callers here do. A
// lambda that is itself a coroutine would read its captures after the timer's lambda, which owns
// them, has been destroyed.
void MenuBarContent::runLater(std::function<QCoro::Task<void>(CommandRouter& router)> command)
{
    // A task of its own: the menu closes before the command begins.
    QPointer<CommandRouter> router = m_router;
    QTimer::singleShot(0, router, [router, command = std::move(command)] {
        if (router)
            detach(command(*router), QStringLiteral("A command from the menu"), log::App());
    });
}

QMenu* MenuBarContent::addSubmenu(QMenu* menu, const QString& title)
{
    QMenu* submenu = menu->addMenu(title);
    // Remembered because QMenu::clear() removes a submenu's entry but does not delete the submenu;
    // rebuild() does that.
    m_submenus.emplace_back(submenu);
    return submenu;
}

QAction* MenuBarContent::addShortcutButton(QMenu* menu, GlobalShortcut shortcut)
{
    QAction* item = addAction(menu, title(shortcut), [this, shortcut] {
        runLater([shortcut](CommandRouter& router) { return router.perform(shortcut); });
    });
    // The binding is read once, at build time. A changed shortcut shows up because the
    // notification centre's signal schedules a rebuild.
    item->setShortcut(keyEquivalent(binding(shortcut, UserDefaults::standard())));
    return item;
}

void MenuBarContent::rebuild()
{
    // Cleared before the work, so that a change signalled during the build schedules another one
    // instead of being lost.
    m_rebuildScheduled = false;
    m_menu->clear();
    // Deleting Tools also deletes the Capture Text submenu inside it. The guarded pointer of the
    // child is then null by the time the loop reaches it, and deleting null does nothing.
    for (const QPointer<QMenu>& submenu : m_submenus)
        delete submenu.data();
    m_submenus.clear();
    m_recordingRow = nullptr;
    // With the router gone there is nothing to command, and the menu stays empty.
    if (!m_router)
        return;
    QPointer<CommandRouter> router = m_router;
    const bool isRecording = m_router->recording().activeRecording() != nullptr;

    // 1. While recording: its running time, and the way to stop it.
    if (isRecording) {
        // The status item of a tray cannot show text beside its icon, so the
        // running time is shown here (and in the icon's tooltip).
        m_recordingRow = m_menu->addAction(QString());
        m_recordingRow->setEnabled(false);
        // Red also in the row that cannot be chosen.
        const QPixmap symbol = SymbolIcon::named(QStringLiteral("record.circle.fill"))
                                   .pixmap(16, m_menu->devicePixelRatioF(), QColor(0xE0, 0x22, 0x22));
        QIcon icon;
        icon.addPixmap(symbol, QIcon::Normal);
        icon.addPixmap(symbol, QIcon::Disabled);
        m_recordingRow->setIcon(icon);
        updateRecordingRow();
        // The check is repeated when the entry is chosen, since the recording may have ended after
        // the menu was built and recordScreen() is also the call that begins one. The resulting
        // signals only schedule a rebuild, so this item outlives its own action.
        QAction* stop = addAction(m_menu, QStringLiteral("Stop Recording"), [router] {
            // Stops the running recording; the recording flow finishes it.
            if (router && router->recording().activeRecording())
                detach(router->recording().recordScreen(), QStringLiteral("Stopping the recording"), log::App());
        });
        stop->setShortcut(keyEquivalent(binding(GlobalShortcut::recordScreen, UserDefaults::standard())));
        m_menu->addSeparator();
    }

    // 2. The capture actions.
    for (const GlobalShortcut shortcut : visibleShortcuts(isRecording))
        addShortcutButton(m_menu, shortcut);

    // 3. Capture with Timer.
    QMenu* timer = addSubmenu(m_menu, QStringLiteral("Capture with Timer"));
    // The delays 3, 5 and 10 give three area entries here and three fullscreen entries below the
    // separator.
    for (const qint64 seconds : timerDelays) {
        addAction(timer, QStringLiteral("Area or Window in %1 Seconds").arg(seconds), [this, seconds] {
            runLater([seconds](CommandRouter& router) { return router.screenshots().delayedCapture(seconds); });
        });
    }
    timer->addSeparator();
    for (const qint64 seconds : timerDelays) {
        addAction(timer, QStringLiteral("Fullscreen in %1 Seconds").arg(seconds), [this, seconds] {
            runLater(
                [seconds](CommandRouter& router) { return router.screenshots().delayedFullscreenCapture(seconds); });
        });
    }

    // 4. Tools.
    QMenu* tools = addSubmenu(m_menu, QStringLiteral("Tools"));
    QMenu* text = addSubmenu(tools, QStringLiteral("Capture Text"));
    for (const TextFormat format : allCases<TextFormat>()) {
        QAction* item = addAction(text, textFormatTitle(format), [this, format] {
            runLater([format](CommandRouter& router) { return router.text().captureText(format); });
        });
        // Plain text is the format that carries the Capture Text binding. That shortcut is among
        // the hidden ones, so its keys don't appear a second time in the list at the top.
        if (format == TextFormat::plain) {
            item->setShortcut(keyEquivalent(binding(GlobalShortcut::captureText, UserDefaults::standard())));
            text->addSeparator();
        }
    }
    addShortcutButton(tools, GlobalShortcut::pickColor);
    addShortcutButton(tools, GlobalShortcut::measure);

    // 5. Last Capture.
    addLastCaptureMenu();

    // 6.
    m_menu->addSeparator();

    // 7. Pinned Screenshots, while there are any.
    if (m_actions.hasPinnedImages && m_actions.hasPinnedImages()) {
        QMenu* pins = addSubmenu(m_menu, QStringLiteral("Pinned Screenshots"));
        QAction* unlock = addAction(pins, QStringLiteral("Unlock All"), m_actions.unlockAllPins);
        // Overrides what addAction decided: the entry needs both a function to call and at least
        // one locked pin.
        unlock->setEnabled(m_actions.unlockAllPins && m_actions.hasLockedPins && m_actions.hasLockedPins());
        addAction(pins, QStringLiteral("Close All"), m_actions.closeAllPins);
    }

    // 8. and 9.
    addAction(m_menu, QStringLiteral("Open Project…"), m_actions.openProject);
    addAction(m_menu, QStringLiteral("Show History…"), m_actions.showHistory)
        ->setShortcut(keyEquivalent(binding(GlobalShortcut::showHistory, UserDefaults::standard())));

    // 10. The last error, as a line to read.
    if (const std::optional<QString>& error = m_router->coordinator().lastErrorMessage())
        m_menu->addAction(verbatimText(*error))->setEnabled(false);

    // 11. and 12.
    m_menu->addSeparator();
    if (!m_permissions.hasScreenRecordingAccess()) {
        // Guarded, because the entry can be chosen later than the permissions object lives.
        QPointer<PermissionsManager> permissions(&m_permissions);
        addAction(m_menu, QStringLiteral("Grant Screen Recording Access…"), [permissions] {
            if (permissions)
                permissions->requestScreenRecordingAccess();
        });
        m_menu->addSeparator();
    }

    // 13. to 15.
    std::function<void()> checkForUpdates;
    // Left empty when there is no check to run, which makes addAction disable the entry. Otherwise
    // the check starts from the event loop, after the menu has handled the click.
    if (m_actions.checkForUpdates) {
        checkForUpdates = [check = m_actions.checkForUpdates, this] {
            QTimer::singleShot(0, this,
                               [check] { detach(check(), QStringLiteral("The check for updates"), log::Updates()); });
        };
    }
    addAction(m_menu, QStringLiteral("Check for Updates…"), std::move(checkForUpdates));
    addAction(m_menu, QStringLiteral("Settings…"), m_actions.showSettings)->setShortcut(kSettingsKeys);
    // The fallback means that Quit is enabled even when no actions were given.
    std::function<void()> quit = m_actions.quit ? m_actions.quit : [] { QCoreApplication::quit(); };
    addAction(m_menu, QStringLiteral("Quit ") + appDisplayName(), std::move(quit))->setShortcut(kQuitKeys);
}

void MenuBarContent::addLastCaptureMenu()
{
    QMenu* menu = addSubmenu(m_menu, QStringLiteral("Last Capture"));
    std::optional<Capture> capture = m_router->coordinator().lastCapture();
    // The history is asked only while the coordinator has no capture of its own.
    if (!capture && m_actions.newestHistoryCapture)
        capture = m_actions.newestHistoryCapture();
    if (!capture) {
        menu->setEnabled(false);
        return;
    }
    // Binds a copy of the capture, so an entry acts on the capture the menu was built for even if
    // a newer one arrives before the click. An empty action stays empty and its entry shows
    // disabled.
    auto with = [&capture](const std::function<void(const Capture&)>& action) -> std::function<void()> {
        if (!action)
            return {};
        return [action, capture = *capture] { action(capture); };
    };
    if (capture->kind == Capture::Kind::screenshot) {
        addAction(menu, QStringLiteral("Annotate"), with(m_actions.openCapture));
        addAction(menu, QStringLiteral("Pin to Screen"), with(m_actions.pinCapture));
    } else {
        addAction(menu, QStringLiteral("Open"), with(m_actions.openCapture));
    }
    addAction(menu, QStringLiteral("Show in Folder"), with(m_actions.showInFolder));
}

void MenuBarContent::updateRecordingRow()
{
    // The row exists only while a rebuild found a recording running; at other times a late tick
    // does nothing.
    if (m_recordingRow && m_router)
        m_recordingRow->setText(verbatimText(m_router->recording().recordingElapsed()));
}

} // namespace stillwick
