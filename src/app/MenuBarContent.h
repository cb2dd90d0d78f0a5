// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "shortcuts/GlobalShortcut.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QAction;
class QMenu;

namespace stillwick {

class CommandRouter;
class PermissionsManager;
class RecordingFlow;

// The tray icon's menu: the capture actions with the user's key bindings,
// the timer and tools submenus, the last capture, the history, the last
// error, granting screen access, updates, settings and Quit. It keeps no
// state of its own: it is built again from the coordinator, the recording,
// the permissions and the bindings whenever one of them changes, and before
// it opens. Its entries run their commands through `router`.
class MenuBarContent : public QObject {
    Q_OBJECT
public:
    // Where entries lead into parts of the app that are made elsewhere. Each
    // is a call site: an entry whose function is empty shows disabled.
    struct Actions {
        // Brings the history window forward.
        std::function<void()> showHistory;
        // A check for updates that the user asked for.
        std::function<QCoro::Task<void>()> checkForUpdates;
        std::function<void()> showSettings;
        // The Open panel for project packages.
        std::function<void()> openProject;
        // The newest entry of the history, shown as the last capture before
        // this run has made one.
        std::function<std::optional<Capture>()> newestHistoryCapture;
        // The editor (or for a recording the video window) with the capture.
        std::function<void(const Capture&)> openCapture;
        std::function<void(const Capture&)> pinCapture;
        std::function<void(const Capture&)> showInFolder;
        // Pinned images: whether there are any, whether one is locked, and
        // the two commands of their submenu.
        std::function<bool()> hasPinnedImages;
        std::function<bool()> hasLockedPins;
        std::function<void()> unlockAllPins;
        std::function<void()> closeAllPins;
        // Ends the app; the application's quit when empty.
        std::function<void()> quit;
    };

    MenuBarContent(PermissionsManager& permissions, CommandRouter& router, Actions actions = {},
                   QObject* parent = nullptr);
    ~MenuBarContent() override;

    QMenu* menu() const { return m_menu; }
    void setActions(Actions actions);

    // Builds the menu now from the current state.
    void rebuild();
    // Builds it again once control is back in the event loop, so that an
    // entry whose own action changed the state is not deleted under it.
    void scheduleRebuild();

    // Actions that are reached through submenus or entries of their own
    // instead of the list at the top.
    static const std::set<GlobalShortcut>& menuHiddenShortcuts();
    // The list at the top: every action in declaration order but the hidden
    // ones, and without Record Screen while a recording runs.
    static std::vector<GlobalShortcut> visibleShortcuts(bool isRecording);
    // The key equivalent of a binding: its key text's first character (a
    // space when it has none) with the binding's modifiers.
    static QKeySequence keyEquivalent(const ShortcutBinding& binding);

    // The delays of the timer submenu, in seconds.
    static constexpr qint64 timerDelays[] = {3, 5, 10};

private:
    // Runs `command` on the router once control is back in the event loop.
    void runLater(std::function<QCoro::Task<void>(CommandRouter& router)> command);
    QAction* addShortcutButton(QMenu* menu, GlobalShortcut shortcut);
    QAction* addAction(QMenu* menu, const QString& text, std::function<void()> action);
    QMenu* addSubmenu(QMenu* menu, const QString& title);
    // Lets `keys` run the top-level item that shows them while the menu is
    // open.
    void addMenuKeys(const QKeySequence& keys);
    void addLastCaptureMenu();
    void updateRecordingRow();

    PermissionsManager& m_permissions;
    QPointer<CommandRouter> m_router;
    Actions m_actions;
    QMenu* m_menu;
    std::vector<QPointer<QMenu>> m_submenus;
    QPointer<QAction> m_recordingRow;
    bool m_rebuildScheduled = false;
};

} // namespace stillwick
