// SPDX-License-Identifier: GPL-3.0-or-later
// The destinations menu in a private session: a test application registered
// for PNG files, a stand-in mail program on PATH, and a stand-in file manager
// on the session bus.
#include "foundation/Folders.h"
#include "support/TestSupport.h"
#include "video/ShareDestinationsMenu.h"

#include <QAction>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Stands in for the desktop's file manager on the session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Collects the URIs of every ShowItems call, so the test can wait for it to fill and then
    // compare the whole list.
    QStringList shown;
public Q_SLOTS:
    // The slot's name and parameter types make up the method that callers look for on the bus, so
    // renaming it or dropping the unused second argument would leave their calls unanswered.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Receives what QDesktopServices would open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test goes on.
void writeScript(const QString& path, const QString& record)
{
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes each argument on a line of its own, which shows where one ends and the
    // next begins. arg() fills only %1 and leaves %s for the shell. The single quotes allow spaces
    // in the record path but not a single quote.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8());
    script.close();
    // Without the execute bit the script could not be started as a program.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// The script runs in another process, and its redirection creates the file before printf fills it,
// so this waits for a size above zero and not for mere existence. A timeout records a failure and
// still returns what can be read. Trimming drops the final newline but keeps those between
// arguments.
QString readWhenWritten(const QString& path)
{
    EXPECT_TRUE(test::waitUntil([&] { return QFile(path).size() > 0; }, std::chrono::seconds(10)))
        << path.toStdString();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Matches the exact text, ellipsis included, and returns null when no action has it.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

TEST(ShareDestinationsX11, OffersTheApplicationsEmailAndTheFolder)
{
    QTemporaryDir work;
    // The spaces show whether the path stays one argument on a command line and is encoded in a
    // URI.
    const QString shot = work.filePath(QStringLiteral("Shot with space.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(shot));

    // An application for PNG files, in this session's own data folder.
    const QString applications = Folders::applicationSupport() + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    const QString viewerRecord = work.filePath(QStringLiteral("viewer.txt"));
    writeScript(work.filePath(QStringLiteral("viewer.sh")), viewerRecord);
    QFile desktop(applications + QStringLiteral("/stillwick-test-viewer.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    // arg() replaces %1 only. The %f stays in the entry as the placeholder for the file to open.
    desktop.write(
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=%1 %f\nMimeType=image/png;\n")
            .arg(work.filePath(QStringLiteral("viewer.sh")))
            .toUtf8());
    desktop.close();
    // The index that installing an application updates (update-desktop-database).
    QFile cache(applications + QStringLiteral("/mimeinfo.cache"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write("[MIME Cache]\nimage/png=stillwick-test-viewer.desktop;\n");
    cache.close();

    // A mail program first on PATH.
    const QString bin = work.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString mailRecord = work.filePath(QStringLiteral("mail.txt"));
    writeScript(bin + QStringLiteral("/xdg-email"), mailRecord);
    // The folder goes in front so that this script is found before an installed xdg-email. Child
    // processes inherit the changed value.
    qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));

    QMenu* menu = ShareDestinationsMenu::create(shot);
    const QList<QAction*> actions = menu->actions();
    // The smallest menu is one application, the separator and the two fixed actions. The session
    // may offer more applications, so the fixed entries are counted from the end.
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[actions.size() - 2]->text(), QStringLiteral("Email…"));
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Show in Folder"));
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    QAction* viewer = actionNamed(menu, QStringLiteral("Test Viewer"));
    ASSERT_NE(viewer, nullptr);

    menu->popup(QPoint(200, 200));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    test::processEventsFor(std::chrono::milliseconds(200));
    test::saveArtifact(menu->grab().toImage(), QStringLiteral("share-destinations-menu"));
    menu->hide();

    viewer->trigger();
    EXPECT_EQ(readWhenWritten(viewerRecord), shot);
    actionNamed(menu, QStringLiteral("Email…"))->trigger();
    // Two lines mean exactly two arguments: the option, then the whole path with its spaces.
    EXPECT_EQ(readWhenWritten(mailRecord), QStringLiteral("--attach\n") + shot);

    // The file manager shows the file selected.
    FakeFileManager fileManager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the service name, so whoever sees the name already finds the
    // object behind it.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    actionNamed(menu, QStringLiteral("Show in Folder"))->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    // The encoded form turns each space into %20, and the comparison also fails if the file is
    // announced twice.
    EXPECT_EQ(fileManager.shown, QStringList{QString::fromUtf8(QUrl::fromLocalFile(shot).toEncoded())});

    // Without a file manager on the bus, the folder opens instead.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    OpenedUrls opened;
    // Qt calls the handler by the slot name given here, so it has to match a slot of OpenedUrls
    // that takes a QUrl.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    actionNamed(menu, QStringLiteral("Show in Folder"))->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(work.path())});
    // The handler points at a local object, so it is removed before that object goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    delete menu;
}

#include "ShareDestinationsX11Test.moc"
