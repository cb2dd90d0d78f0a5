// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <gio/gio.h>

#include <memory>

// What the workspace's GIO code shares: owning pointers of GObjects and the
// icon an application's desktop file names.
namespace stillwick::workspace {

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// A themed icon's first name, or a file icon's path; empty when the
// application names no icon.
inline QString iconName(GAppInfo* application)
{
    GIcon* icon = g_app_info_get_icon(application);
    if (!icon)
        return {};
    if (G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        if (names && names[0])
            return QString::fromUtf8(names[0]);
    }
    if (G_IS_FILE_ICON(icon)) {
        gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        const QString text = QString::fromUtf8(path);
        g_free(path);
        return text;
    }
    return {};
}

} // namespace stillwick::workspace
