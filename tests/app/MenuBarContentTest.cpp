// SPDX-License-Identifier: GPL-3.0-or-later
// The tray menu walked row by row in its states: idle, recording, with an
// error, without screen access, with a last capture; and the tray icon's
// recording look.
#include "app/MenuBarContent.h"
#include "app/CommandRouter.h"
#include "app/StatusItem.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "platform/workspace/PermissionsManager.h"
#include "recording/RecordingFlow.h"
#include "support/MenuWalk.h"
#include "support/ScriptedPermissionSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

using ScriptedPermissions = test::ScriptedPermissionSystem;

// A recording that was made but never started: the menu only asks whether
// one runs.
std::shared_ptr<RecordingSession> fakeRecording()
{
    // Inside a test body the standard store is the one SetUp installed, so this is meant to be
    // called from there and not from a static initializer.
    return std::make_shared<RecordingSession>(RecordingSession::Area{}, RecordingSession::Environment{},
                                              UserDefaults::standard());
}

// The capture rows, in every state of the menu.
const QStringList kCaptures{
    QStringLiteral("All-in-One\tCtrl+Alt+Shift+A"),       QStringLiteral("Capture Area\tCtrl+Alt+Shift+4"),
    QStringLiteral("Capture Window\tCtrl+Alt+Shift+5"),   QStringLiteral("Capture Fullscreen\tCtrl+Alt+Shift+3"),
    QStringLiteral("Repeat Last Area\tCtrl+Alt+Shift+R"), QStringLiteral("Scrolling Capture\tCtrl+Alt+Shift+6"),
};

// Written in the form the tests expect from test::walkMenu: two spaces of indent for each submenu
// level, " >" after a title that opens a submenu, "---" for a divider, and a tab before the
// shortcut. A disabled row would end in " [disabled]".
const QStringList kTimerAndTools{
    QStringLiteral("Capture with Timer >"),
    QStringLiteral("  Area or Window in 3 Seconds"),
    QStringLiteral("  Area or Window in 5 Seconds"),
    QStringLiteral("  Area or Window in 10 Seconds"),
    QStringLiteral("  ---"),
    QStringLiteral("  Fullscreen in 3 Seconds"),
    QStringLiteral("  Fullscreen in 5 Seconds"),
    QStringLiteral("  Fullscreen in 10 Seconds"),
    QStringLiteral("Tools >"),
    QStringLiteral("  Capture Text >"),
    QStringLiteral("    Text\tCtrl+Alt+Shift+O"),
    QStringLiteral("    ---"),
    QStringLiteral("    Code (Keep Indentation)"),
    QStringLiteral("    Table as Markdown"),
    QStringLiteral("    Table as CSV"),
    QStringLiteral("  Pick Color\tCtrl+Alt+Shift+C"),
    QStringLiteral("  Measure Screen\tCtrl+Alt+Shift+M"),
};

// Builds the menu on a private store and a scripted permission system. SetUp stops short of the
// menu itself, so that a test can first change permissions or wire actions; content() has to run
// before rows() or find(), which both read m_content.
class MenuBarContentTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        // Installed before the manager is made, because the manager is handed
        // UserDefaults::standard() and the tests write bindings through it too.
        UserDefaults::setStandardForTesting(m_defaults.get());
        auto system = std::make_unique<ScriptedPermissions>();
        // The pointer is taken before ownership moves to the manager. It lets a test change the
        // scripted answers and stays usable as long as m_permissions lives.
        m_system = system.get();
        m_permissions = std::make_unique<PermissionsManager>(std::move(system), nullptr, UserDefaults::standard());
        m_router = std::make_unique<CommandRouter>(test::unitServices(), *m_permissions);
        m_coordinator = &m_router->coordinator();
        m_recording = &m_router->recording();
    }
    void TearDown() override
    {
        // The menu holds on to the permissions and the router, so it goes first, while both still
        // exist and the test store is still the standard one.
        m_content.reset();
        UserDefaults::setStandardForTesting(nullptr);
    }

    // Calling this again replaces the menu, and the new one is built before the old one is
    // destroyed. Pointers to the earlier menu or its actions must not be used afterwards.
    MenuBarContent& content(MenuBarContent::Actions actions = {})
    {
        m_content = std::make_unique<MenuBarContent>(*m_permissions, *m_router, std::move(actions));
        return *m_content;
    }
    // The rows once the menu has caught up with the state.
    QStringList rows()
    {
        // Lets queued work run before the walk, so a change that reaches the menu through the
        // event loop is included.
        test::processEventsFor(std::chrono::milliseconds(10));
        return test::walkMenu(m_content->menu());
    }
    // Searches depth first, so the entries of a submenu come before the row that follows it. The
    // whole action text has to match, without the shortcut that walkMenu adds: "Show History…"
    // finds the row listed as "Show History…\tCtrl+Alt+Shift+H", and "Text" doesn't match "Capture
    // Text". Gives null when nothing matches.
    QAction* find(const QString& text, const QMenu* menu = nullptr)
    {
        for (QAction* action : (menu ? menu : m_content->menu())->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                if (QAction* found = find(text, action->menu()))
                    return found;
        }
        return nullptr;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // router goes before the permissions, the permissions before the store, and the store before
    // the folder that holds its file.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    ScriptedPermissions* m_system = nullptr;
    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<CommandRouter> m_router;
    CaptureCoordinator* m_coordinator = nullptr;
    RecordingFlow* m_recording = nullptr;
    std::unique_ptr<MenuBarContent> m_content;
};

} // namespace

TEST_F(MenuBarContentTest, IdleTheMenuHoldsItsRowsInOrder)
{
    // No action is wired here, which is why the project, history, update and settings rows are
    // expected to be disabled, and Last Capture with them. Quit stays enabled without one.
    content();
    // Record Screen is kept out of both shared lists because it stands between them when idle and
    // is absent while recording.
    const QStringList expected = kCaptures + QStringList{QStringLiteral("Record Screen\tCtrl+Alt+Shift+7")}
        + kTimerAndTools
        + QStringList{
            QStringLiteral("Last Capture > [disabled]"),
            QStringLiteral("---"),
            QStringLiteral("Open Project… [disabled]"),
            QStringLiteral("Show History…\tCtrl+Alt+Shift+H [disabled]"),
            QStringLiteral("---"),
            QStringLiteral("Check for Updates… [disabled]"),
            QStringLiteral("Settings…\tCtrl+, [disabled]"),
            QStringLiteral("Quit Stillwick\tCtrl+Q"),
        };
    EXPECT_EQ(rows(), expected) << rows().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MenuBarContentTest, WhileRecordingItBeginsWithTheTimeAndStopRecording)
{
    content();
    m_recording->setActiveRecording(fakeRecording());
    m_recording->setRecordingElapsed(QStringLiteral("0:42"));
    QStringList recording = rows();
    ASSERT_GE(recording.size(), 9);
    // Three rows for the recording and the six of kCaptures make nine, so index 9 is the row right
    // after the captures, the place Record Screen takes when idle.
    EXPECT_EQ(recording.mid(0, 9),
              (QStringList{QStringLiteral("0:42 [disabled]"), QStringLiteral("Stop Recording\tCtrl+Alt+Shift+7"),
                           QStringLiteral("---")}
               + kCaptures))
        << recording.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(recording.at(9), kTimerAndTools.first()) << "Record Screen is left out while recording";

    // The clock moves the first row on, in the open menu too.
    m_recording->setRecordingElapsed(QStringLiteral("1:00:05"));
    // Walks the menu without rows(), so no events are processed in between: the time has to change
    // at once, not with a later rebuild.
    EXPECT_EQ(test::walkMenu(m_content->menu()).first(), QStringLiteral("1:00:05 [disabled]"));

    m_recording->setActiveRecording(nullptr);
    recording = rows();
    EXPECT_EQ(recording.first(), QStringLiteral("All-in-One\tCtrl+Alt+Shift+A"));
    EXPECT_TRUE(recording.contains(QStringLiteral("Record Screen\tCtrl+Alt+Shift+7")));
}

TEST_F(MenuBarContentTest, TheErrorAndTheGrantRowsComeAndGo)
{
    m_system->screen = false;
    // The manager was made in SetUp, before the scripted answer changed, so it has to ask again
    // before the menu is built.
    m_permissions->refresh();
    content();
    // Qt reads an ampersand in an action's text as the mark of a mnemonic. A message that holds
    // one checks that it still comes out as a plain character.
    m_coordinator->setLastErrorMessage(QStringLiteral("Couldn't save & copy"));
    QStringList all = rows();
    const qsizetype history = all.indexOf(QStringLiteral("Show History…\tCtrl+Alt+Shift+H [disabled]"));
    ASSERT_GE(history, 0) << all.join(QLatin1Char('\n')).toStdString();
    // Compares just the stretch between the history row and the update row, so the test doesn't
    // depend on what stands above it.
    EXPECT_EQ(all.mid(history + 1, 5),
              (QStringList{
                  QStringLiteral("Couldn't save & copy [disabled]"),
                  QStringLiteral("---"),
                  QStringLiteral("Grant Screen Recording Access…"),
                  QStringLiteral("---"),
                  QStringLiteral("Check for Updates… [disabled]"),
              }));

    find(QStringLiteral("Grant Screen Recording Access…"))->trigger();
    // Triggering the row must reach the permission system, and exactly once.
    EXPECT_EQ(m_system->screenRequests, 1);

    // Access granted outside the app and the error cleared: one divider.
    m_system->screen = true;
    m_permissions->refresh();
    m_coordinator->setLastErrorMessage(std::nullopt);
    all = rows();
    const qsizetype again = all.indexOf(QStringLiteral("Show History…\tCtrl+Alt+Shift+H [disabled]"));
    EXPECT_EQ(all.mid(again + 1, 2),
              (QStringList{QStringLiteral("---"), QStringLiteral("Check for Updates… [disabled]")}));
}

TEST_F(MenuBarContentTest, KeyEquivalentsFollowTheBindings)
{
    // The expected texts show how the modifier bits are read: 0x100000 alone gives Ctrl, and
    // adding 0x10000 and 0x800000 still gives Ctrl, so those two leave no trace. 0x1a0000 is
    // 0x100000 | 0x80000 | 0x20000 and gives Ctrl+Alt+Shift.
    const struct {
        ShortcutBinding binding;
        QString shown;
    } cases[] = {
        {{40, 0x40000 | 0x80000, QStringLiteral("K")}, QStringLiteral("Capture Area\tMeta+Alt+K")},
        {{21, 0x1a0000, QString()}, QStringLiteral("Capture Area\tCtrl+Alt+Shift+Space")},
        {{21, 0x100000 | 0x10000 | 0x800000, QStringLiteral("4")}, QStringLiteral("Capture Area\tCtrl+4")},
        {{43, 0x100000, QStringLiteral(",")}, QStringLiteral("Capture Area\tCtrl+,")},
    };
    content();
    for (const auto& row : cases) {
        setBinding(GlobalShortcut::captureArea, row.binding, UserDefaults::standard());
        // Index 1 is Capture Area, the second row of kCaptures. There is no rebuild() here: a
        // binding stored through setBinding has to reach the menu by itself.
        EXPECT_EQ(rows().at(1), row.shown);
    }
    // A stored binding that cannot be read shows the default.
    m_defaults->setData(bindingKey(GlobalShortcut::captureArea), "{");
    // The raw write above goes past setBinding, so the menu is rebuilt by hand.
    m_content->rebuild();
    EXPECT_EQ(rows().at(1), QStringLiteral("Capture Area\tCtrl+Alt+Shift+4"));
}

TEST_F(MenuBarContentTest, TheLastCaptureAndTheOtherEntriesLeadWhereTheyAreWired)
{
    // The wired entries append to this one list, so the comparison at the end checks the order as
    // well as which capture was handed over. The callbacks refer to locals of this test while the
    // menu lives until TearDown, so entries must be triggered inside the test body.
    std::vector<QString> calls;
    // The name is copied into the inner function because the parameter is gone by the time an
    // entry is triggered, while calls is shared by reference.
    auto record = [&calls](QString name) { return [&calls, name] { calls.push_back(name); }; };
    auto recordCapture = [&calls](QString name) {
        return [&calls, name](const Capture& capture) {
            calls.push_back(name + QLatin1Char(' ') + capture.fileURL.fileName());
        };
    };
    Capture newest;
    newest.kind = Capture::Kind::recording;
    newest.fileURL = QUrl::fromLocalFile(QStringLiteral("/pictures/Stillwick Recording.mp4"));

    MenuBarContent::Actions actions;
    actions.showHistory = record(QStringLiteral("history"));
    // Unlike its neighbours this action is a coroutine that returns a task, which is why the test
    // waits for its effect further down.
    actions.checkForUpdates = [&calls]() -> QCoro::Task<void> {
        calls.push_back(QStringLiteral("updates"));
        co_return;
    };
    actions.showSettings = record(QStringLiteral("settings"));
    actions.openProject = record(QStringLiteral("project"));
    actions.newestHistoryCapture = [&newest] { return std::optional<Capture>(newest); };
    actions.openCapture = recordCapture(QStringLiteral("open"));
    actions.pinCapture = recordCapture(QStringLiteral("pin"));
    actions.showInFolder = recordCapture(QStringLiteral("folder"));
    actions.quit = record(QStringLiteral("quit"));
    content(actions);

    // Before this run has made a capture: the newest of the history.
    QStringList all = rows();
    qsizetype last = all.indexOf(QStringLiteral("Last Capture >"));
    ASSERT_GE(last, 0) << all.join(QLatin1Char('\n')).toStdString();
    // A recording offers Open and Show in Folder but no annotating or pinning, which a screenshot
    // gets below.
    EXPECT_EQ(all.mid(last + 1, 2), (QStringList{QStringLiteral("  Open"), QStringLiteral("  Show in Folder")}));
    find(QStringLiteral("Open"))->trigger();

    Capture screenshot;
    screenshot.fileURL = QUrl::fromLocalFile(QStringLiteral("/pictures/Stillwick Shot.png"));
    // A capture made in this run takes the place of the newest one from the history, although
    // newestHistoryCapture is still wired.
    m_coordinator->setLastCapture(screenshot);
    all = rows();
    last = all.indexOf(QStringLiteral("Last Capture >"));
    EXPECT_EQ(all.mid(last + 1, 3),
              (QStringList{QStringLiteral("  Annotate"), QStringLiteral("  Pin to Screen"),
                           QStringLiteral("  Show in Folder")}));
    // Annotate has no action of its own: it goes through openCapture, as Open does for a
    // recording, so it shows up in the list as "open Stillwick Shot.png".
    find(QStringLiteral("Annotate"))->trigger();
    find(QStringLiteral("Pin to Screen"))->trigger();
    find(QStringLiteral("Show in Folder"))->trigger();
    find(QStringLiteral("Open Project…"))->trigger();
    find(QStringLiteral("Show History…"))->trigger();
    find(QStringLiteral("Settings…"))->trigger();
    find(QStringLiteral("Check for Updates…"))->trigger();
    // Eight calls are due by now: Open from the first menu, then Annotate, Pin to Screen, Show in
    // Folder, project, history, settings and updates. Waiting before Quit is triggered fixes the
    // order of the last two entries.
    EXPECT_TRUE(test::waitUntil([&] { return calls.size() == 8; })) << "the update check starts a task of its own";
    find(QStringLiteral("Quit Stillwick"))->trigger();
    EXPECT_EQ(
        calls,
        (std::vector<QString>{QStringLiteral("open Stillwick Recording.mp4"), QStringLiteral("open Stillwick Shot.png"),
                              QStringLiteral("pin Stillwick Shot.png"), QStringLiteral("folder Stillwick Shot.png"),
                              QStringLiteral("project"), QStringLiteral("history"), QStringLiteral("settings"),
                              QStringLiteral("updates"), QStringLiteral("quit")}));
}

TEST_F(MenuBarContentTest, PinnedScreenshotsShowWhileThereArePins)
{
    bool pinned = false;
    bool locked = false;
    int unlocked = 0;
    MenuBarContent::Actions actions;
    // The menu asks for the pins through these callbacks and isn't told when the answers change,
    // so the test calls rebuild() after flipping a flag.
    actions.hasPinnedImages = [&pinned] { return pinned; };
    actions.hasLockedPins = [&locked] { return locked; };
    actions.unlockAllPins = [&unlocked] { ++unlocked; };
    actions.closeAllPins = [&pinned] { pinned = false; };
    content(actions);
    EXPECT_FALSE(rows().join(QLatin1Char('\n')).contains(QStringLiteral("Pinned Screenshots")));

    pinned = true;
    m_content->rebuild();
    QStringList all = rows();
    qsizetype pins = all.indexOf(QStringLiteral("Pinned Screenshots >"));
    // At least 1 and not 0, because the row before it is read next.
    ASSERT_GE(pins, 1);
    EXPECT_EQ(all.at(pins - 1), QStringLiteral("---"));
    // With pins but none of them locked there is nothing to unlock, so Unlock All is disabled
    // while Close All can be used. Open Project… following directly shows that the submenu has
    // just these two entries.
    EXPECT_EQ(all.mid(pins + 1, 3),
              (QStringList{QStringLiteral("  Unlock All [disabled]"), QStringLiteral("  Close All"),
                           QStringLiteral("Open Project… [disabled]")}));
    locked = true;
    m_content->rebuild();
    all = rows();
    EXPECT_TRUE(all.contains(QStringLiteral("  Unlock All")));
}

TEST_F(MenuBarContentTest, TheTrayIconTurnsIntoTheRecordingSymbolWithTheTimeInItsTooltip)
{
    content();
    StatusItem item(*m_recording, m_content->menu());
    EXPECT_FALSE(item.isShowingRecording());
    EXPECT_EQ(item.trayIcon()->toolTip(), QStringLiteral("Stillwick"));
    // QIcon has no equality operator. Its cache key changes with its contents, so a different key
    // later means that the icon was replaced.
    const qint64 idleIcon = item.trayIcon()->icon().cacheKey();

    m_recording->setActiveRecording(fakeRecording());
    m_recording->setRecordingElapsed(QStringLiteral("0:00"));
    // No events are processed between the change and these checks, so the tray item has to follow
    // the recording at once.
    EXPECT_TRUE(item.isShowingRecording());
    EXPECT_NE(item.trayIcon()->icon().cacheKey(), idleIcon);
    EXPECT_EQ(item.trayIcon()->toolTip(), QStringLiteral("Stillwick is recording 0:00"));
    m_recording->setRecordingElapsed(QStringLiteral("2:07"));
    EXPECT_EQ(item.trayIcon()->toolTip(), QStringLiteral("Stillwick is recording 2:07"));

    // The recording symbol is red.
    const QImage symbol = item.trayIcon()->icon().pixmap(32, 32).toImage();
    test::saveArtifact(symbol, QStringLiteral("tray-icon-recording"));
    // The middle of the 32 by 32 image. High red and low green are enough to tell the symbol's
    // red, and the margins leave room for its exact shade.
    const QColor centre = symbol.pixelColor(16, 16);
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 80);

    m_recording->setActiveRecording(nullptr);
    EXPECT_FALSE(item.isShowingRecording());
    EXPECT_EQ(item.trayIcon()->toolTip(), QStringLiteral("Stillwick"));
}

TEST_F(MenuBarContentTest, TheOpenMenuIsRendered)
{
    content();
    m_coordinator->setLastErrorMessage(QStringLiteral("Couldn't write the file"));
    // The idle menu is drawn first and the recording one second, from the same menu object, so the
    // second round also covers a change after the menu has been shown once.
    for (const bool recording : {false, true}) {
        if (recording) {
            m_recording->setActiveRecording(fakeRecording());
            m_recording->setRecordingElapsed(QStringLiteral("0:42"));
        }
        // Lets pending changes reach the menu before it opens, so that the picture shows the final
        // rows.
        test::processEventsFor(std::chrono::milliseconds(10));
        QMenu* menu = m_content->menu();
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(test::waitUntil([menu] { return menu->isVisible(); }));
        const QImage image = menu->grab().toImage();
        menu->hide();
        // Saved before the checks, so the picture is there to look at when one of them fails.
        test::saveArtifact(image, recording ? QStringLiteral("tray-menu-recording") : QStringLiteral("tray-menu"));
        // One row per entry and divider at least: a menu that lost its rows
        // would be far shorter.
        EXPECT_GT(image.height(), 15 * 18);
        // Counts pixels with a gray value below 100, on a scale from 0 to 255. This tells text
        // from background as long as the menu is drawn dark on light.
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    ++ink;
        EXPECT_GT(ink, 2000) << "the texts are drawn";
    }
}

TEST_F(MenuBarContentTest, SettingsAndQuitKeysWorkWhileTheMenuIsOpen)
{
    struct Case {
        const char* name;
        int key;
        // Pressed while the Tools submenu is open.
        bool inSubmenu;
        const char* call;
    };
    const Case cases[] = {
        {"Ctrl+,", Qt::Key_Comma, false, "settings"},
        {"Ctrl+Q", Qt::Key_Q, false, "quit"},
        {"Ctrl+Q in a submenu", Qt::Key_Q, true, "quit"},
    };
    for (const Case& c : cases) {
        std::vector<QString> calls;
        MenuBarContent::Actions actions;
        actions.showSettings = [&calls] { calls.push_back(QStringLiteral("settings")); };
        actions.quit = [&calls] { calls.push_back(QStringLiteral("quit")); };
        // The list of calls is new in each round, and the actions of the previous menu refer to
        // the previous list. The menu has to be replaced before a key is sent.
        content(actions);
        test::processEventsFor(std::chrono::milliseconds(10));
        QMenu* menu = m_content->menu();
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(test::waitUntil([menu] { return menu->isVisible(); })) << c.name;
        QWidget* open = menu;
        if (c.inSubmenu) {
            QAction* tools = find(QStringLiteral("Tools"));
            ASSERT_TRUE(tools && tools->menu()) << c.name;
            // Opens the submenu the way the keyboard does: Tools is made the current row, then
            // Right opens it. The wait is needed because a submenu can appear after a delay.
            menu->setActiveAction(tools);
            QTest::keyClick(menu, Qt::Key_Right);
            ASSERT_TRUE(test::waitUntil([tools] { return tools->menu()->isVisible(); })) << c.name;
            open = tools->menu();
        }
        // The key goes to the innermost open menu, as a real key press would while a popup is
        // open. In the submenu case the shortcut belongs to the parent menu and still has to work.
        QTest::keyClick(open, Qt::Key(c.key), Qt::ControlModifier);
        EXPECT_EQ(calls, std::vector<QString>{QString::fromUtf8(c.call)}) << c.name;
        // A shortcut has to close the whole chain of menus, not just the one that received the
        // key.
        EXPECT_TRUE(test::waitUntil([menu, open] { return !menu->isVisible() && !open->isVisible(); })) << c.name;
    }
    // With the menu closed, the keys are left to whatever window has them.
    std::vector<QString> calls;
    MenuBarContent::Actions actions;
    actions.quit = [&calls] { calls.push_back(QStringLiteral("quit")); };
    content(actions);
    // An unrelated window gets the key while the menu exists but was never opened, so the list
    // would fill if Quit's shortcut were active across the application.
    QWidget window;
    window.show();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(calls.empty());
}

TEST_F(MenuBarContentTest, EachCaptureTextEntryStartsTheTextCapture)
{
    // Without screen access the flow asks for it and names the failure:
    // proof that the entry reached it.
    m_system->screen = false;
    content();
    // The rows aren't compared here; the call is made to let the menu settle before its actions
    // are looked up.
    rows();
    int requests = 0;
    for (const QString& title : {QStringLiteral("Text"), QStringLiteral("Code (Keep Indentation)"),
                                 QStringLiteral("Table as Markdown"), QStringLiteral("Table as CSV")}) {
        SCOPED_TRACE(title.toStdString());
        QAction* entry = find(title);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->isEnabled());
        entry->trigger();
        ++requests;
        // The capture may start after trigger() has returned, hence the wait. The count grows by
        // one per entry, so the second title waits for 2, and a request left over from an earlier
        // entry can't satisfy it.
        EXPECT_TRUE(test::waitUntil([&] { return m_system->screenRequests == requests; }));
        EXPECT_EQ(m_coordinator->lastErrorMessage(), QStringLiteral("Stillwick needs Screen Recording access."));
        // The flow has to be finished after a refusal, or the next entry would meet a capture
        // still in progress.
        EXPECT_FALSE(m_coordinator->isCapturing());
    }
}
