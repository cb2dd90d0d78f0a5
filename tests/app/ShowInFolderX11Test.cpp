// SPDX-License-Identifier: GPL-3.0-or-later
// "Show in Folder" of the tray menu's Last Capture: the user's file manager
// shows the file selected; without one that can, its folder opens.
#include "app/AppModel.h"
#include "app/AppServices.h"
#include "app/MenuBarContent.h"
#include "app/StillwickApp.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "platform/workspace/ShowInFolder.h"
#include "shortcuts/HotKeyCenter.h"

#include "support/FakeFileManager.h"
#include "support/FakeHotKeyBackend.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QMenu>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

using test::FakeFileManager;
using test::kFileManager;

// Where opened file: links go instead of a real program.
class OpenedFolders : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;

public Q_SLOTS:
    // Each opened link is kept in order, so a test can compare the whole list and notice a second,
    // unwanted opening.
    void open(const QUrl& url) { urls.append(url); }
};

// Only the path matters here: no file is written, so the capture points at a name that need not
// exist on disk.
Capture captureAt(const QString& path)
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.fileURL = QUrl::fromLocalFile(path);
    capture.createdAt = QDateTime::currentDateTimeUtc();
    return capture;
}

// Searches depth first and compares the full text exactly. An entry is compared before its submenu
// is entered, so the first match in menu order wins; nullptr means no entry at any depth has that
// text.
QAction* findAction(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* found = findAction(action->menu(), text))
                return found;
    }
    return nullptr;
}

} // namespace

TEST(ShowInFolderX11, TheFileManagerShowsTheLastCaptureSelected)
{
    FakeFileManager fileManager;
    // The fake gets a named connection of its own, apart from QDBusConnection::sessionBus(), so it
    // can be taken off the bus at the end without closing the shared one.
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    // The object comes before the service name: whoever sees the name on the bus can already reach
    // the object behind it.
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(connection.registerService(kFileManager));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Stillwick 2026-12-14 at 10.00.00.png"));
    {
        // Declared before the app because services carries a bare pointer to it; locals are
        // destroyed in reverse order, so the app goes first.
        HotKeyCenter hotKeys(std::make_unique<test::FakeHotKeyBackend>());
        AppServices services = AppServices::standard();
        services.hotKeys = &hotKeys;
        services.launchHousekeeping = false;
        StillwickApp app(std::move(services), nullptr);
        // The capture is set before rebuild(), so the menu searched below is built with it in
        // place.
        app.model().coordinator().setLastCapture(captureAt(path));
        app.menu().rebuild();
        QAction* show = findAction(app.menu().menu(), QStringLiteral("Show in Folder"));
        ASSERT_NE(show, nullptr);
        EXPECT_TRUE(show->isEnabled());
        show->trigger();
        // The call reaches the fake through the event loop, so the app is kept alive until it has
        // arrived. EXPECT rather than ASSERT lets a timeout still reach the bus cleanup below.
        EXPECT_TRUE(test::waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    }
    // The list must hold exactly one entry, in encoded form: the spaces in the file name become
    // %20, as in "Stillwick%202026-12-14%20at%2010.00.00.png".
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});

    // The name is given up again because the next test requires that nobody owns it.
    connection.unregisterService(kFileManager);
    connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST(ShowInFolderX11, WithoutAFileManagerThatCanSelectTheFolderOpens)
{
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kFileManager));
    OpenedFolders opened;
    // The handler applies to the whole process and finds the slot by its name, "open", so that
    // slot must keep its name and its QUrl parameter. It is unset before opened goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    QTemporaryDir folder;
    workspace::showInFolder(folder.filePath(QStringLiteral("shot.png")));
    EXPECT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }, 10s));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
}

#include "ShowInFolderX11Test.moc"
