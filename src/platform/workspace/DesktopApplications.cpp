// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/DesktopApplications.h"

#include "platform/workspace/GioObjects.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <gio/gdesktopappinfo.h>

namespace stillwick::workspace {

namespace {

QString withoutDesktopSuffix(QString id)
{
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

// The program's own name from the Exec line: the first word, its folder
// dropped.
QString programName(GAppInfo* application)
{
    const char* executable = g_app_info_get_executable(application);
    if (!executable)
        return {};
    return QFileInfo(QString::fromUtf8(executable)).fileName();
}

QString startupClass(GDesktopAppInfo* application)
{
    const char* wmClass = g_desktop_app_info_get_startup_wm_class(application);
    return wmClass ? QString::fromUtf8(wmClass) : QString();
}

DesktopApplication describe(GDesktopAppInfo* desktop, const QString& applicationId)
{
    GAppInfo* application = G_APP_INFO(desktop);
    DesktopApplication result;
    result.applicationId = applicationId;
    const char* id = g_app_info_get_id(application);
    result.desktopId =
        id ? QString::fromUtf8(id) : QFileInfo(QString::fromUtf8(g_desktop_app_info_get_filename(desktop))).fileName();
    const char* name = g_app_info_get_display_name(application);
    result.name = name ? QString::fromUtf8(name) : withoutDesktopSuffix(result.desktopId);
    result.iconName = iconName(application);
    return result;
}

} // namespace

std::optional<DesktopApplication> desktopApplication(const QString& applicationId)
{
    if (applicationId.isEmpty())
        return std::nullopt;
    const QString wanted = applicationId.toLower();
    GList* all = g_app_info_get_all();
    std::optional<DesktopApplication> byId;
    std::optional<DesktopApplication> byClass;
    std::optional<DesktopApplication> byProgram;
    for (GList* item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        auto* desktop = G_DESKTOP_APP_INFO(item->data);
        GAppInfo* application = G_APP_INFO(desktop);
        const char* id = g_app_info_get_id(application);
        const QString desktopId = id ? withoutDesktopSuffix(QString::fromUtf8(id)) : QString();
        if (!byId && desktopId.compare(applicationId, Qt::CaseInsensitive) == 0)
            byId = describe(desktop, applicationId);
        else if (!byClass && startupClass(desktop).toLower() == wanted)
            byClass = describe(desktop, applicationId);
        else if (!byProgram && programName(application).toLower() == wanted)
            byProgram = describe(desktop, applicationId);
    }
    g_list_free_full(all, g_object_unref);
    if (byId)
        return byId;
    if (byClass)
        return byClass;
    return byProgram;
}

std::optional<DesktopApplication> desktopApplicationFromFile(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    GObjectPtr<GDesktopAppInfo> desktop(g_desktop_app_info_new_from_filename(local.constData()));
    if (!desktop)
        return std::nullopt;
    const QString desktopId = withoutDesktopSuffix(QFileInfo(path).fileName());
    QString applicationId;
    if (const QString wmClass = startupClass(desktop.get()); !wmClass.isEmpty())
        applicationId = wmClass.toLower();
    else if (desktopId.count(QLatin1Char('.')) >= 2)
        applicationId = desktopId;
    else if (const QString program = programName(G_APP_INFO(desktop.get())); !program.isEmpty())
        applicationId = program.toLower();
    else
        applicationId = desktopId;
    DesktopApplication result = describe(desktop.get(), applicationId);
    result.desktopId = desktopId + QStringLiteral(".desktop");
    return result;
}

QStringList applicationFolders()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    folders.removeDuplicates();
    return folders;
}

} // namespace stillwick::workspace
