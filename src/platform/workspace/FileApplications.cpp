// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/FileApplications.h"

#include "foundation/Log.h"
#include "platform/workspace/GioObjects.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace stillwick::workspace {
namespace {

// Hands a file over to other programs: through GIO to an application registered for its type,
// through xdg-email to a mail program, and over the session bus to the file manager. The ids that
// applicationsForFile lists are the ones openWithApplication looks up again, so no GIO object has
// to live between the two calls. Paths are turned into the file system's encoding before GIO sees
// them. Revealing a file is the one asynchronous way: its fallback may run after the call has
// returned.
QString ownDesktopId()
{
    return QStringLiteral(STILLWICK_APP_ID ".desktop");
}

QString contentType(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    GObjectPtr<GFile> file(g_file_new_for_path(local.constData()));
    GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (info) {
        if (const char* type = g_file_info_get_content_type(info.get()))
            return QString::fromUtf8(type);
    }
    // No file (yet): the type its name suggests.
    gboolean uncertain = FALSE;
    // Without any data only the name counts, so a path ending in ".png" still gets a type. The
    // string returned is ours to free.
    gchar* guessed = g_content_type_guess(local.constData(), nullptr, 0, &uncertain);
    const QString type = QString::fromUtf8(guessed);
    g_free(guessed);
    return type;
}

} // namespace

std::vector<FileApplication> applicationsForFile(const QString& path)
{
    std::vector<FileApplication> applications;
    const QByteArray type = contentType(path).toUtf8();
    if (type.isEmpty())
        return applications;
    GList* all = g_app_info_get_all_for_type(type.constData());
    for (GList* item = all; item; item = item->next) {
        auto* application = static_cast<GAppInfo*>(item->data);
        const QString id = QString::fromUtf8(g_app_info_get_id(application));
        // An application without an id is left out because it couldn't be found again to open the
        // file.
        if (id.isEmpty() || id == ownDesktopId() || !g_app_info_should_show(application))
            continue;
        applications.push_back({id, QString::fromUtf8(g_app_info_get_name(application)), iconName(application)});
    }
    g_list_free_full(all, g_object_unref);
    return applications;
}

bool openWithApplication(const QString& applicationId, const QString& path)
{
    const QByteArray id = applicationId.toUtf8();
    GObjectPtr<GDesktopAppInfo> application(g_desktop_app_info_new(id.constData()));
    if (!application)
        return false;
    const QByteArray local = QFile::encodeName(path);
    GObjectPtr<GFile> file(g_file_new_for_path(local.constData()));
    // A list of one on the stack: it must not be freed as a GList, and the file it points to stays
    // owned by the pointer above until the launch returns.
    GList files{file.get(), nullptr, nullptr};
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(application.get()), &files, nullptr, &error);
    if (error) {
        qCWarning(log::Sharing).noquote() << "Couldn't start" << applicationId << ":" << error->message;
        g_error_free(error);
    }
    return launched;
}

bool composeEmail(const QString& path)
{
    // Arguments go to the program as they are: no shell reads the path.
    return QProcess::startDetached(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), path});
}

void revealFile(const QString& path)
{
    // The file manager is another process with its own working folder, so the path must be
    // absolute.
    const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty. The URI is
    // percent-encoded: a space goes out as %20.
    call << QStringList{QString::fromUtf8(file.toEncoded())} << QString();
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    // Holds the folder by value, since it may run from the reply, long after this function has
    // returned.
    const auto openFolder = [folder] { QDesktopServices::openUrl(folder); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    // The watcher has no parent and must outlive this call to receive the reply; it deletes itself
    // once that, or an error, has come.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher* done) {
        if (done->isError()) {
            qCInfo(log::Sharing).noquote() << "No file manager showed the file:" << done->error().message();
            openFolder();
        }
        done->deleteLater();
    });
}

} // namespace stillwick::workspace
