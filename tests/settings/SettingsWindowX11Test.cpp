// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window in the running app on a real X server: opened from the
// tray, a new image format taken by the next hot-key capture, an app hidden
// from captures by choosing it among the running ones, the global hot keys
// off while a shortcut recorder listens, Ctrl+W closing it, and the About
// tab of a copy that does not update itself.
#include "app/AppModel.h"
#include "app/StillwickApp.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "recording/FocusShortcuts.h"
#include "settings/BlockedAppRow.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "shortcuts/ShortcutRecorder.h"
#include "support/AppProcess.h"
#include "support/InProcessApp.h"
#include "support/SelectionPanels.h"
#include "support/SettingsWindowHelpers.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"
#include "support/QtPrinting.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// nextCapture looks in this folder alone, so a capture saved anywhere else counts as no capture.
QString capturesFolder()
{
    return Folders::pictures() + QStringLiteral("/Stillwick");
}

// QDir::Files without QDir::Hidden leaves out dot files, and a folder that does not exist yet
// gives an empty list, so the snapshot also works before the first capture.
QStringList captures()
{
    return QDir(capturesFolder()).entryList(QDir::Files, QDir::Name);
}

// The file the next capture adds to the captures folder, once written.
std::optional<QString> nextCapture(const QStringList& before, std::chrono::milliseconds timeout = 20s)
{
    // Stays empty when the wait runs out. The result of waitUntil is not looked at, so callers
    // must test the optional before they use it.
    std::optional<QString> added;
    test::waitUntil(
        [&] {
            // A file is new when its name is missing from `before`, so the caller has to take that
            // snapshot before it sends the hot key. If several files are new in the same poll, the
            // last by name wins.
            for (const QString& name : captures()) {
                if (!before.contains(name) && !name.startsWith(QLatin1Char('.')))
                    added = capturesFolder() + QLatin1Char('/') + name;
            }
            return added.has_value();
        },
        timeout);
    // Written through a temporary file and renamed: whole once it is there.
    return added;
}

// Tests that call openSettings run the app inside the test process and can reach its widgets and
// model. The tray test starts a separate process instead and leaves m_app null.
class SettingsWindowX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests send keys with xdotool, which go through the X server, so another Qt platform
        // would never see them. A failed assertion here keeps the test body from running.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Written before the test body starts an app, so that onboarding already counts as done by
        // then.
        UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);
    }

    // The app in this process with its settings window open on `tab`, in
    // front and with the keyboard.
    SettingsView* openSettings(SettingsTab tab)
    {
        // The app starts on the first call, not in SetUp, so a test can write files and defaults
        // that must be there beforehand. A second call in the same test keeps the running app and
        // only shows its window again.
        if (!m_app) {
            m_app = std::make_unique<test::InProcessApp>();
            // The ASSERT macros return void and cannot be used in a function that returns a
            // pointer. The failure is recorded here, null is returned below, and the caller's own
            // ASSERT_TRUE ends the test.
            EXPECT_TRUE(m_app->isRunning()) << "another instance holds the bus name";
            if (!m_app->isRunning())
                return nullptr;
        }
        m_app->app().settings().show(tab);
        // Fetched again on each call. A test that has closed the window should go on with the
        // pointer returned here, and look up pages and menus again from it.
        SettingsView* view = m_app->app().settings().view();
        EXPECT_TRUE(test::waitUntil(
            [&] {
                // windowHandle() is null until the native window exists, hence the order of the
                // checks. Being the active window matters because keys from xdotool go to
                // whichever window has the focus.
                return view->windowHandle() && view->windowHandle()->isExposed()
                    && QApplication::activeWindow() == view;
            },
            10s))
            << "the settings window did not come to the front";
        test::processEventsFor(200ms);
        return view;
    }

    // Each test gets its own fixture object, so the app ends with its test and the next one starts
    // afresh.
    std::unique_ptr<test::InProcessApp> m_app;
};

} // namespace

TEST_F(SettingsWindowX11, TheTraysSettingsEntryOpensTheWindow)
{
    test::AppProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForTrayIcon());
    ASSERT_TRUE(app.chooseFromTrayMenu(QStringLiteral("Settings")));
    std::optional<std::uint32_t> window;
    QStringList names;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Cleared on each poll, so that a failure message lists the windows of the last poll
            // and not the same names over and over.
            names.clear();
            for (const std::uint32_t candidate : app.managedWindows()) {
                names << app.name(candidate);
                // The app is another process here, so its window can only be known by its title on
                // the X server, not by a widget pointer.
                if (app.name(candidate).startsWith(QStringLiteral("Settings")))
                    window = candidate;
            }
            return window.has_value();
        },
        10s))
        << "no settings window after choosing Settings…, only " << names.join(QStringLiteral(", ")).toStdString();
    const std::optional<QRect> geometry = app.geometry(*window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->size(), QSize(560, 620));
    // Gives the window time to paint before the screen is grabbed. The picture is only kept as an
    // artifact; no check depends on it.
    test::processEventsFor(500ms);
    test::saveArtifact(test::grabScreen(*geometry), QStringLiteral("settings-window-from-tray"));
    EXPECT_EQ(app.terminate(), 0);
}

TEST_F(SettingsWindowX11, JpegChosenInTheWindowIsWhatTheNextHotKeyCaptureSaves)
{
    SettingsView* view = openSettings(SettingsTab::general);
    ASSERT_TRUE(view);
    test::choose(
        test::control<QComboBox>(test::findRow(view->page(SettingsTab::general), QStringLiteral("Screenshot format"))),
        QStringLiteral("JPEG"));
    // Taken after the format is chosen and before the key is sent, so the file found below was
    // saved under the new setting, without a restart of the app.
    const QStringList before = captures();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+3")}), 0);
    const std::optional<QString> saved = nextCapture(before);
    ASSERT_TRUE(saved) << "no capture after Ctrl+Alt+Shift+3";
    EXPECT_TRUE(saved->endsWith(QStringLiteral(".jpg"))) << saved->toStdString();
    QImageReader reader(*saved);
    // The suffix only proves the name. The reader probes the contents, so PNG data in a file
    // called .jpg would fail here.
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // The reader counts pixels of the file while geometry() is in device-independent pixels; the
    // two agree at a scale factor of 1.
    EXPECT_EQ(reader.size(), QGuiApplication::primaryScreen()->geometry().size());
}

TEST_F(SettingsWindowX11, AnAppChosenAmongTheRunningOnesIsLeftOutOfTheNextCapture)
{
    // An installed application: its desktop file names it and the class its
    // windows carry (and a program that exists, or the desktop skips it).
    const QString applications = Folders::applicationSupport() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QFile desktop(applications + QStringLiteral("/stillwick-fixture-notes.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=true %F\n"
                  "Icon=text-editor\nStartupWMClass=StillwickFixtureNotes\n");
    desktop.close();
    test::TestWindow::Options options;
    options.geometry = QRect(300, 250, 700, 450);
    options.color = QColor(0x10, 0xC0, 0x40);
    // Must equal StartupWMClass in the desktop file, which ties this window to the entry called
    // "Fixture Notes". The title "Notes" differs from that name, so the menu text looked for below
    // cannot come from the title.
    options.windowClass = QStringLiteral("StillwickFixtureNotes");
    options.title = QStringLiteral("Notes");
    test::TestWindow notes(options);
    // For this rectangle the centre is (649, 474). The same point is used as a pixel position in
    // the captures, so screen and image must share their origin and scale.
    const QPoint inside = options.geometry.center();
    // Screenshots leave hidden apps out only when asked to.
    UserDefaults::standard().setBool(SettingsKey::blocklistApplyToScreenshots, true);

    SettingsView* view = openSettings(SettingsTab::recording);
    ASSERT_TRUE(view);
    QWidget* recording = view->page(SettingsTab::recording);
    QMenu* menu = recording->findChild<QPushButton*>(QStringLiteral("addAppMenuButton"))->menu();
    QAction* fixture = nullptr;
    // Emitted by hand so the menu fills its list without popping up. The wait that follows allows
    // for entries that arrive after the signal returns.
    Q_EMIT menu->aboutToShow();
    QStringList offered;
    ASSERT_TRUE(test::waitUntil([&] {
        offered.clear();
        for (QAction* action : menu->actions()) {
            offered << action->text();
            if (action->text() == QStringLiteral("Fixture Notes"))
                fixture = action;
        }
        return fixture != nullptr;
    })) << "the running app is not offered, only "
        << offered.join(QStringLiteral(", ")).toStdString();
    for (QAction* action : menu->actions())
        EXPECT_NE(action->text(), QStringLiteral("Stillwick")) << "the app offers to hide itself";
    test::saveArtifact(view->grab().toImage(), QStringLiteral("settings-recording-add-app"));

    // Before: the window shows in a capture.
    view->close();
    QStringList before = captures();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+3")}), 0);
    std::optional<QString> saved = nextCapture(before);
    ASSERT_TRUE(saved);
    // This is the control for the last check: the point does show the window's fill while the app
    // is not hidden, so a different colour later comes from hiding it.
    EXPECT_EQ(QImage(*saved).pixelColor(inside), options.color);

    view = openSettings(SettingsTab::recording);
    ASSERT_TRUE(view);
    recording = view->page(SettingsTab::recording);
    menu = recording->findChild<QPushButton*>(QStringLiteral("addAppMenuButton"))->menu();
    // Reset because the action found earlier may be gone once the menu is filled again. With the
    // old pointer left in place the wait would succeed at once and trigger() could run on a dead
    // object.
    fixture = nullptr;
    Q_EMIT menu->aboutToShow();
    ASSERT_TRUE(test::waitUntil([&] {
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Fixture Notes"))
                fixture = action;
        }
        return fixture != nullptr;
    }));
    fixture->trigger();
    // The stored identifier is the window class in lower case, StillwickFixtureNotes becoming
    // stillwickfixturenotes, while the row checked below shows the name from the desktop file.
    EXPECT_EQ(UserDefaults::standard().stringArrayForKey(SettingsKey::blocklistBundleIDs),
              QStringList{QStringLiteral("stillwickfixturenotes")});
    QCoreApplication::processEvents();
    QStringList rows;
    for (BlockedAppRow* row : recording->findChildren<BlockedAppRow*>())
        rows << row->name();
    EXPECT_EQ(rows, QStringList{QStringLiteral("Fixture Notes")});
    EXPECT_TRUE(test::findRow(recording, QStringLiteral("Hidden apps")));

    view->close();
    before = captures();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+3")}), 0);
    saved = nextCapture(before);
    ASSERT_TRUE(saved);
    const QImage after(*saved);
    test::saveArtifact(after.scaled(after.size() / 2), QStringLiteral("settings-hidden-app-capture"));
    // Whatever lies behind the window may show here, so the check only asks that the fill is gone.
    EXPECT_NE(after.pixelColor(inside), options.color) << "the hidden app's window is in the capture";
}

TEST_F(SettingsWindowX11, TheUsersScriptsInTheShortcutsFolderAreOfferedForRecordings)
{
    const QDir folder(FocusShortcuts::standardFolder());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    // Only programs count: the text file beside them is no shortcut.
    for (const QString& name : {QStringLiteral("Focus Off"), QStringLiteral("Focus On"), QStringLiteral("notes.txt")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // All three files have the same contents, so only the execute permission set below tells
        // the scripts from the text file.
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        if (name != QStringLiteral("notes.txt"))
            file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    // Set before the window opens, so the page finds the option already on.
    UserDefaults::standard().setBool(SettingsKey::focusWhileRecording, true);

    SettingsView* view = openSettings(SettingsTab::recording);
    ASSERT_TRUE(view);
    QWidget* recording = view->page(SettingsTab::recording);
    QComboBox* start = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        Form::Row* row = test::findRow(recording, QStringLiteral("When recording starts"));
        start = test::control<QComboBox>(row);
        // The combo box is tested first, so the row is only asked once its control was found.
        // isVisibleTo leaves out whether the window itself is on screen.
        return start && row->isVisibleTo(recording);
    })) << "the pickers never replaced the row for no shortcuts";
    EXPECT_EQ(test::pickerTitles(start),
              (QStringList{QStringLiteral("None"), QStringLiteral("Focus Off"), QStringLiteral("Focus On")}));
    test::choose(start, QStringLiteral("Focus On"));
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKey::focusStartShortcut), QStringLiteral("Focus On"));
    // The row stays in the page and is merely hidden, so it is still found and asked for its
    // visibility.
    EXPECT_FALSE(test::findRow(recording, QStringLiteral("No shortcuts found"))->isVisibleTo(recording));
    // The listing takes in notes.txt too, so all three files written above are removed.
    for (const QString& name : folder.entryList(QDir::Files))
        QFile::remove(folder.filePath(name));
    UserDefaults::standard().setBool(SettingsKey::focusWhileRecording, false);
}

TEST_F(SettingsWindowX11, GlobalHotKeysAreOffWhileARecorderListens)
{
    SettingsView* view = openSettings(SettingsTab::shortcuts);
    ASSERT_TRUE(view);
    CaptureCoordinator& coordinator = m_app->model().coordinator();
    ShortcutRecorder* pickColor = nullptr;
    for (ShortcutRecorder* recorder : view->findChildren<ShortcutRecorder*>()) {
        if (recorder->shortcut() == GlobalShortcut::pickColor)
            pickColor = recorder;
    }
    ASSERT_TRUE(pickColor);
    // A real click on the recorder's button starts it listening, as a user would.
    QTest::mouseClick(pickColor->button(), Qt::LeftButton);
    ASSERT_TRUE(pickColor->isRecording());
    test::saveArtifact(view->grab().toImage(), QStringLiteral("settings-shortcuts-listening"));

    // The area capture's keys reach the recorder, not the hot key.
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+4")}), 0);
    // The combination already belongs to the area capture, so the recorder refuses it and stops
    // listening. That it stopped shows that the key arrived.
    ASSERT_TRUE(test::waitUntil([&] { return !pickColor->isRecording(); }, 10s))
        << "the key never reached the recorder";
    EXPECT_EQ(pickColor->message(), QStringLiteral("Used by Capture Area"));
    // A capture that must not start gives nothing to wait for, so half a second is allowed for one
    // to show up before the check.
    test::processEventsFor(500ms);
    EXPECT_FALSE(coordinator.isCapturing()) << "the area capture started while the recorder listened";

    // Listening over, the hot key works again.
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+4")}), 0);
    // The same keys as before now start the capture, which shows that the silence above came from
    // the listening recorder and not from a hot key that never worked.
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.isCapturing(); }, 10s)) << "the hot key stayed off";
    // Escape ends the selection once its overlay holds the keys; sent
    // before, it would go to the settings window.
    ASSERT_TRUE(test::waitUntil([] { return test::visibleSelectionPanels() > 0 && test::keyboardIsHeld(); }, 10s))
        << "the selection never took the keyboard";
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return !coordinator.isCapturing(); }, 10s));
}

// Ctrl+W closes the settings window, as it closes the app's other windows.
TEST_F(SettingsWindowX11, CtrlWClosesTheWindow)
{
    // A QPointer turns null if closing deletes the view, where a plain pointer would dangle. The
    // wait below accepts either outcome, deleted or hidden.
    QPointer<SettingsView> view = openSettings(SettingsTab::general);
    ASSERT_TRUE(view);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return !view || !view->isVisible(); }, 10s)) << "the window stayed open";
}

// The app run from the build folder does not update itself: the About tab
// says where its updates come from in the words of the tray's "Check for
// Updates…", and offers neither a check nor the automatic check.
TEST_F(SettingsWindowX11, FromTheBuildFolderTheAboutTabSaysWhereUpdatesComeFrom)
{
    SettingsView* view = openSettings(SettingsTab::about);
    ASSERT_TRUE(view);
    QWidget* about = view->page(SettingsTab::about);
    auto* updates = about->findChild<Form::Row*>(QStringLiteral("updatesRow"));
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->caption(),
              QStringLiteral("Updates come from where Stillwick was installed. Update it with your "
                             "package manager, or build it again."));
    // The button is still in the row but disabled, and the same goes for the automatic check's
    // switch below.
    EXPECT_FALSE(updates->findChildren<QPushButton*>().back()->isEnabled());
    Form::Row* automatic = test::findRow(about, QStringLiteral("Check for updates automatically"));
    ASSERT_TRUE(automatic);
    EXPECT_FALSE(test::control<Form::Switch>(automatic)->isEnabled());
}
