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

// Matches window application ids with installed desktop files through GIO, and copies what it
// finds into plain values. A lookup by id lowers the case of the ids, goes through the installed
// files once for all of them and keeps the best match for each; the lookup of a single id is the
// same pass with a list of one. Starting from a file works the other way round and derives the id
// its windows should carry. Both ways end in describe, which takes the id as given and fills in
// the rest.
QString withoutDesktopSuffix(QString id)
{
    // The suffix has eight characters: "firefox.desktop" has 15 and keeps 7.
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
    // GIO may know no id for an application; the name of its file then stands in, and below it
    // also serves as the name to show when there is none.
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
    std::map<QString, DesktopApplication> found = desktopApplications({applicationId});
    if (found.empty())
        return std::nullopt;
    return found.begin()->second;
}

std::map<QString, DesktopApplication> desktopApplications(const QStringList& applicationIds)
{
    // For each id the best match: its own desktop file, else one whose
    // StartupWMClass names it, else one whose program does.
    struct Matches {
        std::optional<DesktopApplication> byId;
        std::optional<DesktopApplication> byClass;
        std::optional<DesktopApplication> byProgram;
    };
    std::map<QString, Matches> wanted;
    // Ids that differ only in case share one entry here, yet each gets its own result at the end.
    // Empty ids are left out, since a desktop file without an id would match them.
    for (const QString& id : applicationIds) {
        if (!id.isEmpty())
            wanted[id.toLower()];
    }
    std::map<QString, DesktopApplication> result;
    if (wanted.empty())
        return result;
    // The list and its objects are ours to release; describe copies the strings, so the matches
    // outlive them.
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        auto* desktop = G_DESKTOP_APP_INFO(item->data);
        GAppInfo* application = G_APP_INFO(desktop);
        const char* id = g_app_info_get_id(application);
        const QString desktopId = id ? withoutDesktopSuffix(QString::fromUtf8(id)).toLower() : QString();
        const QString wmClass = startupClass(desktop).toLower();
        const QString program = programName(application).toLower();
        // The first file found in each rank stays. For "firefox", a file "firefox-esr.desktop"
        // with the class "Firefox" fills byClass, but is used only if no "firefox.desktop" turns
        // up, before or after it.
        for (auto& [key, matches] : wanted) {
            if (!matches.byId && desktopId == key)
                matches.byId = describe(desktop, key);
            else if (!matches.byClass && !wmClass.isEmpty() && wmClass == key)
                matches.byClass = describe(desktop, key);
            else if (!matches.byProgram && !program.isEmpty() && program == key)
                matches.byProgram = describe(desktop, key);
        }
    }
    g_list_free_full(all, g_object_unref);
    for (const QString& id : applicationIds) {
        const auto found = wanted.find(id.toLower());
        if (found == wanted.end())
            continue;
        const Matches& matches = found->second;
        std::optional<DesktopApplication> best = matches.byId ? matches.byId
            : matches.byClass                                 ? matches.byClass
                                                              : matches.byProgram;
        if (best) {
            // The match carries the lower-case key; the caller gets back the spelling it asked
            // with.
            best->applicationId = id;
            result.emplace(id, *best);
        }
    }
    return result;
}

std::optional<DesktopApplication> desktopApplicationFromFile(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    GObjectPtr<GDesktopAppInfo> desktop(g_desktop_app_info_new_from_filename(local.constData()));
    if (!desktop)
        return std::nullopt;
    const QString desktopId = withoutDesktopSuffix(QFileInfo(path).fileName());
    QString applicationId;
    // The order matters: a class named in the file wins over its name. Without one, two dots mark
    // a reverse-domain id, so "org.gnome.Calculator" is kept with its case, while "firefox" goes
    // on to the program's name.
    if (const QString wmClass = startupClass(desktop.get()); !wmClass.isEmpty())
        applicationId = wmClass.toLower();
    else if (desktopId.count(QLatin1Char('.')) >= 2)
        applicationId = desktopId;
    else if (const QString program = programName(G_APP_INFO(desktop.get())); !program.isEmpty())
        applicationId = program.toLower();
    else
        applicationId = desktopId;
    DesktopApplication result = describe(desktop.get(), applicationId);
    // Replaces the id that describe found, so that it follows from the given path alone.
    result.desktopId = desktopId + QStringLiteral(".desktop");
    return result;
}

QStringList applicationFolders()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // Keeps the first of equal folders, so the order of precedence stays.
    folders.removeDuplicates();
    return folders;
}

} // namespace stillwick::workspace
