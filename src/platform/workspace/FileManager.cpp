// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/FileManager.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace stillwick::workspace {
namespace {

void openFolderOf(const QUrl& fileURL)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).absolutePath());
    if (!QDesktopServices::openUrl(folder))
        qCWarning(log::App, "Couldn't open the folder %s", qUtf8Printable(folder.toLocalFile()));
}

} // namespace

void activateFileViewerSelecting(const QList<QUrl>& fileURLs)
{
    if (fileURLs.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(fileURLs.first());
        return;
    }
    QStringList uris;
    for (const QUrl& url : fileURLs)
        uris << url.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Not waited for: a file manager that is slow to start must not hold up
    // the app.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    const QUrl first = fileURLs.first();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, first] {
        const QDBusPendingReply<> reply = *watcher;
        if (reply.isError()) {
            qCInfo(log::App, "No file manager could show the file (%s); opening its folder",
                   qUtf8Printable(reply.error().message()));
            openFolderOf(first);
        }
        watcher->deleteLater();
    });
}

} // namespace stillwick::workspace
