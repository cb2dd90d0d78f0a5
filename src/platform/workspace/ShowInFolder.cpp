// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/ShowInFolder.h"

#include "foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace stillwick::workspace {

namespace {

// Long enough for a file manager that the bus has to start first.
constexpr int kShowItemsTimeout = 10000;

// Drops the last part of the path: for /tmp/a/b.png it opens /tmp/a. A relative path is resolved
// against the working folder first.
void openFolderOf(const QString& path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (!QDesktopServices::openUrl(folder))
        qCWarning(log::App).noquote() << QStringLiteral("Couldn't open the folder %1").arg(folder.toLocalFile());
}

} // namespace

void showInFolder(const QString& path)
{
    // Without a session bus there is nobody to ask, so the folder is opened right away.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The second argument is a startup notification id; we have none.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // The watcher has no parent, so the handler below must free it. The handler keeps its own copy
    // of the path, as this function has returned by the time it runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeout));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<> reply = *done;
        // A timeout counts as an error too, so the folder may open only after ten seconds.
        if (reply.isError()) {
            qCInfo(log::App).noquote() << QStringLiteral("No file manager showed %1 (%2); opening its folder")
                                              .arg(path, reply.error().message());
            openFolderOf(path);
        }
        // Deleted later, not here, because the watcher is still emitting the signal that runs this
        // handler.
        done->deleteLater();
    });
}

} // namespace stillwick::workspace
