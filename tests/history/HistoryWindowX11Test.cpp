// SPDX-License-Identifier: GPL-3.0-or-later
// The history window with the app running on the session's X server, driven
// the way a person drives it: the global shortcut, typing into the search
// field, right clicks on cards and their menu, Ctrl-clicks and the Delete
// key, all as X input through xdotool. The app runs inside this test
// process (the bus service that holds the single-instance name, then
// StillwickApp, as main() builds them), so that the window's own counters
// can be read; what leaves the app (the clipboard, the file manager call on
// the bus, the Trash) is checked from outside.
#include "app/AppHistory.h"
#include "app/AppModel.h"
#include "app/MenuBarContent.h"
#include "app/StillwickApp.h"
#include "automation/ApplicationService.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "history/HistoryGridView.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryListModel.h"
#include "history/HistoryRenameSheet.h"
#include "history/HistorySearch.h"
#include "history/HistoryStore.h"
#include "history/HistoryView.h"
#include "history/HistoryWindowController.h"
#include "history/ThumbnailLoader.h"

#include "support/FakeFileManager.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/TextImages.h"
#include "support/X11Input.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Each test starts a whole app in this process through the fixture, puts pictures and records into
// its history store, and opens the window by link or shortcut. Input goes out as separate xdotool
// runs while the event loop keeps turning, so the app can react during each wait. Results are read
// from the window's model, search and sheet objects, and from xclip, dbus-monitor and the disk.
// Order matters: the window must be mapped and its thumbnails idle before card positions are used,
// and sent input has to be waited for before its effect is checked.
const QString kTitle = QStringLiteral("Stillwick History");

// Runs a program to its end while this process's event loop keeps going
// (the programs here talk to the app in this process); its output.
QByteArray runAlongside(const QString& program, const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // A blocking waitForFinished() would stop the app on this same thread. xclip, for one, asks
    // this process for the clipboard's contents and would get no answer.
    const bool ended = test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20s);
    if (!ended)
        process.kill();
    // After a kill `ended` is still false, so a program that ran out of its 20 seconds counts as
    // failed whatever its exit code. A crash or a non-zero exit code fails as well.
    if (ok)
        *ok = ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

// The shown windows of the session named exactly `name`, as another client
// finds them.
QStringList windowsNamed(const QString& name)
{
    // xdotool reads the name as a regular expression, so ^ and $ are what make the match exact.
    // --onlyvisible leaves out a closed window even if its object lives on, which lets a test wait
    // for a close.
    const QByteArray out = runAlongside(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), QLatin1Char('^') + name + QLatin1Char('$')});
    // One window id comes per line. Without SkipEmptyParts the last newline would add an empty
    // entry, and one window would count as two.
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// True means that xdotool ended with code 0, so the input was sent. The app may not have handled
// it yet, so callers wait for its effect.
bool xdotool(const QStringList& arguments)
{
    bool ok = false;
    runAlongside(QStringLiteral("xdotool"), arguments, &ok);
    return ok;
}

// Builds one xdotool run whose steps happen in order: a Ctrl-click becomes "mousemove x y keydown
// ctrl click 1 keyup ctrl". The point is passed unchanged, so Qt's global coordinates must equal
// the X server's pixels. Button 1 is the left one, 3 the right.
bool clickAt(QPoint global, int button = 1, const QStringList& modifiers = {})
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
    for (const QString& key : modifiers)
        arguments << QStringLiteral("keydown") << key;
    arguments << QStringLiteral("click") << QString::number(button);
    // The modifiers are released in the same run; a key left down would alter all later input on
    // this X server.
    for (const QString& key : modifiers)
        arguments << QStringLiteral("keyup") << key;
    return xdotool(arguments);
}

// The menu that is open now, and the place of one of its items on screen.
QMenu* openMenu()
{
    // Null both when no popup is open and when the open popup is not a menu, so callers can poll
    // this until the menu appears.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

std::optional<QPoint> itemOnScreen(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        // The whole text must match, including an ellipsis such as the one in "Rename…".
        // actionGeometry() is relative to the menu, hence the mapping to the screen.
        if (action->text() == text)
            return menu->mapToGlobal(menu->actionGeometry(action).center());
    }
    return std::nullopt;
}

// Gives each test its own app, bus service and temporary captures folder. SetUp fills the
// preferences, claims the bus name and then builds the app; the helpers below add records and
// drive the window. A failed assertion in SetUp keeps the test body from running.
class HistoryWindowX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // Clicks and window searches pass through the X server, so on another Qt platform they
        // would not reach this app.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(m_folder.isValid());
        UserDefaults& defaults = UserDefaults::standard();
        // The preferences are written before StillwickApp is built, so they are in place when it
        // starts. With onboarding marked as done, no welcome window gets in the way of the input.
        defaults.setString(SettingsKey::saveDirectory, m_folder.path());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        QApplication::setApplicationDisplayName(QStringLiteral("Stillwick"));
        QApplication::setDesktopFileName(Folders::appId());
        // Closing the last window would otherwise make Qt quit the application, and the shortcut
        // test closes the history window and opens it again.
        QApplication::setQuitOnLastWindowClosed(false);

        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        m_service = std::make_unique<ApplicationService>(bus);
        // The name has to be held before the app is built on the service. A copy already running
        // in the session makes this fail; links sent over the bus would go to that copy.
        ASSERT_TRUE(m_service->claim()) << "another instance holds the bus name";
        m_app = std::make_unique<StillwickApp>(m_service.get());
        ASSERT_TRUE(appHistory().store.isLoaded());
    }

    void TearDown() override
    {
        // The app was given a bare pointer to the service, so it must go first. This also runs
        // after a SetUp that stopped early, when either pointer may still be null; reset() does
        // nothing then.
        m_app.reset();
        m_service.reset();
    }

    HistoryWindowController& controller() const { return *m_app->model().historyWindow(); }
    // The pointer is followed unchecked, so call this only once the window has been opened. The
    // controller has no window before that.
    HistoryView& view() const { return *controller().view(); }

    // A screenshot record of a picture saved into the captures folder.
    Capture addCapture(const QString& name, const QImage& image, double scale = 1.0)
    {
        const QString path = m_folder.filePath(name);
        // The picture is on disk before its record reaches the store. EXPECT is used because an
        // ASSERT cannot return from a function that gives back a value.
        EXPECT_TRUE(image.save(path, "PNG"));
        Capture capture;
        capture.id = QUuid::createUuid();
        capture.kind = Capture::Kind::screenshot;
        capture.fileURL = QUrl::fromLocalFile(path);
        capture.createdAt = QDateTime::currentDateTimeUtc();
        // The size is in real pixels whatever the scale: 2880 x 1800 at scale 2.0 is recorded as
        // 2880 x 1800, not 1440 x 900.
        capture.context.pixelWidth = image.width();
        capture.context.pixelHeight = image.height();
        capture.context.scaleFactor = scale;
        // A later capture is listed ahead of earlier ones: after adding "other" and then "shot",
        // row 0 of the grid is "shot".
        appHistory().store.add(capture);
        return capture;
    }

    void showWindow()
    {
        ASSERT_TRUE(test::RunningApp::openInThisProcess({QStringLiteral("stillwick://history")}));
        ASSERT_TRUE(test::waitUntil([&] { return windowsNamed(kTitle).size() == 1; }, 10s));
        // Waits for the thumbnails only after the window is mapped, since view() needs it. The
        // short pause after this lets the window settle before cardCentre() works out screen
        // positions.
        ASSERT_TRUE(test::waitUntil([&] { return !view().thumbnails().isBusy(); }, 10s));
        test::processEventsFor(200ms);
    }

    QPoint cardCentre(int row) const
    {
        HistoryGridView& grid = view().grid();
        // Cards are placed within the viewport, so the viewport does the mapping, not the grid
        // around it. The point lies 40 pixels above the card's middle, so a card must be more than
        // 80 pixels high for the click to hit it.
        return grid.viewport()->mapToGlobal(grid.cardRect(row).center() - QPoint(0, 40));
    }

    // Right-clicks the card and picks the item from its menu.
    void chooseFromMenu(int row, const QString& item)
    {
        ASSERT_TRUE(clickAt(cardCentre(row), 3));
        // The right click reaches the app some time after xdotool has ended, so the menu is polled
        // for. The pause that follows gives it time to settle before an item's place is read.
        ASSERT_TRUE(test::waitUntil([] { return openMenu() != nullptr && openMenu()->isVisible(); }));
        test::processEventsFor(100ms);
        const std::optional<QPoint> at = itemOnScreen(openMenu(), item);
        ASSERT_TRUE(at.has_value()) << item.toStdString();
        // Returns as soon as the click is sent; each caller waits for what the menu item brings
        // about.
        ASSERT_TRUE(clickAt(*at));
    }

    QTemporaryDir m_folder;
    std::unique_ptr<ApplicationService> m_service;
    std::unique_ptr<StillwickApp> m_app;
};

} // namespace

TEST_F(HistoryWindowX11, TheShortcutTwiceMapsOneWindow)
{
    // The window is created on first use, so nothing exists until the shortcut is pressed.
    EXPECT_EQ(controller().window(), nullptr);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+h")}));
    ASSERT_TRUE(test::waitUntil([&] { return windowsNamed(kTitle).size() == 1; }, 10s));
    QWidget* first = controller().window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(940, 640));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+h")}));
    // That no second window appears cannot be waited for as a condition, so a fixed half second
    // gives one the time to show up.
    test::processEventsFor(500ms);
    EXPECT_EQ(windowsNamed(kTitle).size(), 1);
    EXPECT_EQ(controller().window(), first);
    EXPECT_TRUE(view().showsEmptyState());
    EXPECT_EQ(view().emptyTitle(), QStringLiteral("No captures yet"));

    // Closed and opened again from the tray's menu: the same window.
    first->close();
    // Closing only hides the window: the same pointer is expected again after it has been reopened
    // from the menu.
    ASSERT_TRUE(test::waitUntil([&] { return windowsNamed(kTitle).isEmpty(); }));
    QAction* item = nullptr;
    for (QAction* action : m_app->menu().menu()->actions()) {
        if (action->text() == QStringLiteral("Show History…"))
            item = action;
    }
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return windowsNamed(kTitle).size() == 1; }, 10s));
    EXPECT_EQ(controller().window(), first);
}

TEST_F(HistoryWindowX11, TypingSearchesTheIndexOnceAfterTheLastKey)
{
    // Two screenshots, one of them showing an invoice.
    for (const QString& words : {QStringLiteral("Invoice 2024"), QStringLiteral("Holiday plans")}) {
        test::TestWindow::Options page;
        page.geometry.moveTopLeft(QPoint(400, 300));
        page.image = test::printedText(words, QSize(820, 240), 96);
        // The window lasts for one pass of the loop and stays up until the new capture is listed.
        // The second screenshot therefore shows only the second text.
        test::TestWindow window(page);
        const std::size_t before = appHistory().store.captures().size();
        ASSERT_TRUE(test::RunningApp::openInThisProcess({QStringLiteral("stillwick://capture/fullscreen")}));
        ASSERT_TRUE(test::waitUntil([&] { return appHistory().store.captures().size() == before + 1; }, 15s));
    }
    // The newest capture comes first, so the last entry is the one from the first pass, "Invoice
    // 2024".
    const Capture invoice = appHistory().store.captures().back();
    HistoryIndexer& indexer = appHistory().indexer;
    // Both conditions are needed: nothing may be waiting while the last picture is still being
    // read, and pictures may be waiting before work on them starts. The words can only be found
    // once both screens are indexed.
    ASSERT_TRUE(test::waitUntil([&] { return !indexer.isWorking() && indexer.pendingCount() == 0; }, 120s));

    showWindow();
    ASSERT_EQ(view().model().rowCount(), 2);
    HistorySearch& search = view().search();
    // Opening the window may already have run a query, so only the difference from this count is
    // checked.
    const int queriesBefore = search.queryCount();
    QElapsedTimer clock;
    clock.start();
    qint64 lastKey = -1;
    std::vector<qint64> queries;
    // textChanged comes once per letter and each one overwrites lastKey, which ends as the time of
    // the fifth letter.
    QObject::connect(&view().searchField(), &QLineEdit::textChanged, &view(), [&] { lastKey = clock.elapsed(); });
    QObject::connect(&search, &HistorySearch::queried, &view(), [&] { queries.push_back(clock.elapsed()); });

    QLineEdit& field = view().searchField();
    ASSERT_TRUE(clickAt(field.mapToGlobal(field.rect().center())));
    // Typed keys go to whatever has the focus, so typing before the field has it would lose
    // letters.
    ASSERT_TRUE(test::waitUntil([&] { return field.hasFocus(); }));
    // Five letters 60 ms apart take about 240 ms from first to last. Each gap is shorter than the
    // 175 ms checked below, but the whole is longer, so a pause timer that did not restart at each
    // key would query in the middle of the word.
    ASSERT_TRUE(
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("invoi")}));
    ASSERT_TRUE(test::waitUntil([&] { return field.text() == QStringLiteral("invoi"); }));
    ASSERT_TRUE(test::waitUntil([&] { return !search.isSearching(); }, 10s));
    // A second, late query would come within this time, which is more than twice the expected
    // pause.
    test::processEventsFor(400ms);

    EXPECT_EQ(search.queryCount() - queriesBefore, 1);
    ASSERT_EQ(queries.size(), 1u);
    // Not before the pause after the last key (a timer never fires early).
    EXPECT_GE(queries.front() - lastKey, 175) << "the query ran " << queries.front() - lastKey << " ms after the key";
    std::cout << "index query " << queries.front() - lastKey << " ms after the last key\n";

    ASSERT_EQ(view().model().rowCount(), 1);
    EXPECT_EQ(view().model().captures().front().id, invoice.id);
    // The typed "invoi" matches as a prefix, while the snippet marks the whole word as the picture
    // shows it.
    EXPECT_TRUE(view().model().snippet(invoice).value_or(QString()).contains(QStringLiteral("[Invoice]")));
    test::saveArtifact(controller().window()->grab().toImage(), QStringLiteral("history-window-search"));
}

TEST_F(HistoryWindowX11, CopyPutsTheWholeImageOnTheClipboard)
{
    // Far larger than a card, so a thumbnail put on the clipboard would fail the size check.
    QImage large(2880, 1800, QImage::Format_RGB32);
    {
        // The painter has to be finished before the image is saved, hence the inner scope.
        QPainter painter(&large);
        QLinearGradient gradient(0, 0, 2880, 1800);
        gradient.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
        gradient.setColorAt(1, QColor(0xd9, 0xe8, 0xf5));
        painter.fillRect(large.rect(), gradient);
    }
    addCapture(QStringLiteral("Stillwick large.png"), large, 2.0);
    showWindow();
    chooseFromMenu(0, QStringLiteral("Copy"));

    // The check before sharing reads the picture first.
    QImage pasted;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Each round starts a new xclip. While the clipboard offers no PNG it fails, `pasted`
            // is set back to null and the wait goes on.
            bool ok = false;
            const QByteArray png =
                runAlongside(QStringLiteral("xclip"),
                             {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                              QStringLiteral("image/png"), QStringLiteral("-o")},
                             &ok);
            pasted = ok ? QImage::fromData(png, "PNG") : QImage();
            return !pasted.isNull();
        },
        60s));
    EXPECT_EQ(pasted.size(), QSize(2880, 1800));
    EXPECT_EQ(pasted.pixelColor(10, 10), large.pixelColor(10, 10));
}

TEST_F(HistoryWindowX11, ShowInFolderAsksTheFileManagerOnTheBus)
{
    const Capture capture =
        addCapture(QStringLiteral("Stillwick shown.png"), test::printedText(QStringLiteral("x"), QSize(300, 200), 40));
    // A second, separately named bus connection plays the file manager, apart from the session
    // connection the app's service uses.
    QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    test::FakeFileManager fileManager;
    // The object is in place before the name is claimed, so a call sent to the name finds
    // something to answer it.
    ASSERT_TRUE(own.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(own.registerService(test::kFileManager));

    QProcess monitor;
    monitor.start(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"), QStringLiteral("type='method_call',interface='org.freedesktop.FileManager1'")});
    QByteArray seen;
    QObject::connect(&monitor, &QProcess::readyReadStandardOutput, [&] { seen += monitor.readAllStandardOutput(); });
    // One of these signals in the output shows that the monitor is connected to the bus. Choosing
    // the menu item earlier could let the call pass unseen.
    ASSERT_TRUE(test::waitUntil([&] { return seen.contains("NameAcquired") || seen.contains("NameLost"); }, 10s))
        << seen.toStdString();

    showWindow();
    chooseFromMenu(0, QStringLiteral("Show in Folder"));
    // The encoded form is compared because the file name has a space: "Stillwick shown.png"
    // travels as "Stillwick%20shown.png".
    const QByteArray uri = capture.fileURL.toEncoded();
    ASSERT_TRUE(test::waitUntil([&] { return seen.contains("member=ShowItems") && seen.contains(uri); }, 10s))
        << seen.toStdString();
    // The monitor and the fake file manager get the call independently, so seeing it in one does
    // not mean the other already has it.
    ASSERT_TRUE(test::waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(fileManager.shown, QStringList{QString::fromUtf8(uri)});
    monitor.terminate();
    monitor.waitForFinished(5000);
    own.unregisterService(test::kFileManager);
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST_F(HistoryWindowX11, RenamingToATakenNameKeepsTheSheetOpen)
{
    addCapture(QStringLiteral("Stillwick other.png"), test::printedText(QStringLiteral("B"), QSize(300, 200), 60));
    addCapture(QStringLiteral("Stillwick shot.png"), test::printedText(QStringLiteral("A"), QSize(300, 200), 60));
    showWindow();
    chooseFromMenu(0, QStringLiteral("Rename…"));
    ASSERT_TRUE(test::waitUntil([&] { return view().renameSheet() && view().renameSheet()->isVisible(); }));
    HistoryRenameSheet* sheet = view().renameSheet();
    ASSERT_TRUE(test::waitUntil([&] { return sheet->field().hasFocus(); }));
    // The field holds the name without its extension, while the error below names the full file,
    // "Stillwick other.png".
    EXPECT_EQ(sheet->field().text(), QStringLiteral("Stillwick shot"));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    ASSERT_TRUE(xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Stillwick other")}));
    // Return must not be sent before the whole name has arrived, or a shorter name that nobody has
    // taken would be submitted.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->field().text() == QStringLiteral("Stillwick other"); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(test::waitUntil([&] { return sheet->error().has_value(); }));
    EXPECT_EQ(sheet->error(), QStringLiteral("There's already a capture called Stillwick other.png."));
    // Gives a sheet that closes shortly after showing its error the time to do so before the
    // checks.
    test::processEventsFor(200ms);
    EXPECT_EQ(view().renameSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(windowsNamed(QStringLiteral("Rename capture")).isEmpty());
    test::saveArtifact(sheet->grab().toImage(), QStringLiteral("history-rename-sheet"));
    EXPECT_TRUE(QFileInfo::exists(m_folder.filePath(QStringLiteral("Stillwick shot.png"))));

    // Clicked by a direct call rather than through X, so the handler has run when click() returns
    // and the next line needs no wait.
    sheet->cancelButton().click();
    EXPECT_EQ(view().renameSheet(), nullptr);
}

TEST_F(HistoryWindowX11, DeleteMovesBothSelectedCardsToTheTrash)
{
    const Capture older =
        addCapture(QStringLiteral("Stillwick one.png"), test::printedText(QStringLiteral("1"), QSize(300, 200), 60));
    addCapture(QStringLiteral("Stillwick kept.png"), test::printedText(QStringLiteral("2"), QSize(300, 200), 60));
    const Capture newer =
        addCapture(QStringLiteral("Stillwick three.png"), test::printedText(QStringLiteral("3"), QSize(300, 200), 60));
    showWindow();
    ASSERT_EQ(view().model().rowCount(), 3);
    ASSERT_TRUE(clickAt(cardCentre(0)));
    // Newest first, the rows are three, kept, one. Ctrl adds row 2 to the selected row 0, and
    // "kept" between them stays unselected, which a range selection would not allow.
    ASSERT_TRUE(clickAt(cardCentre(2), 1, {QStringLiteral("ctrl")}));
    ASSERT_TRUE(test::waitUntil([&] { return view().model().selection().size() == 2; }));
    EXPECT_EQ(view().model().selection(), (QSet<QUuid>{older.id, newer.id}));
    test::saveArtifact(controller().window()->grab().toImage(), QStringLiteral("history-window-selection"));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Delete")}));
    // XDG_DATA_HOME must be set for the run, since the expected Trash folder is built from it
    // alone.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    // Waits for both files, as they may arrive one after the other. On failure the message lists
    // what the Trash holds.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return QFileInfo::exists(trash + QStringLiteral("/Stillwick one.png"))
                && QFileInfo::exists(trash + QStringLiteral("/Stillwick three.png"));
        },
        5s))
        << QDir(trash).entryList().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("Stillwick one.png"))));
    EXPECT_TRUE(QFileInfo::exists(m_folder.filePath(QStringLiteral("Stillwick kept.png"))));
    EXPECT_EQ(view().model().rowCount(), 1);
    EXPECT_TRUE(view().model().selection().isEmpty());
}
