// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// Installed applications as their desktop files describe them, found by the
// application id their windows carry.
namespace stillwick::workspace {

struct DesktopApplication {
    // The application id its windows carry, as the screen reports it.
    QString applicationId;
    // The desktop file's id ("org.gnome.Calculator.desktop").
    QString desktopId;
    // The name to show.
    QString name;
    // A themed icon name or an icon file's path; empty when none is named.
    QString iconName;

    bool operator==(const DesktopApplication&) const = default;
};

// The installed application whose windows carry `applicationId`: the
// desktop file of that id, else one whose StartupWMClass or program has that
// name (case aside). Nothing when no desktop file fits.
std::optional<DesktopApplication> desktopApplication(const QString& applicationId);
// The same for several ids in one look at the installed desktop files (each
// look reads them all); ids without one are left out.
std::map<QString, DesktopApplication> desktopApplications(const QStringList& applicationIds);

// The application a desktop file describes, with the id its windows are
// expected to carry: the StartupWMClass in lower case when the file names
// one; else a reverse-domain desktop id ("org.gnome.Calculator"), which
// toolkits set on their windows; else the program's name, which is what a
// window's class says without either. Nothing for a file that is no
// application's desktop file.
std::optional<DesktopApplication> desktopApplicationFromFile(const QString& path);

// The folders that hold desktop files, the user's own first.
QStringList applicationFolders();

} // namespace stillwick::workspace
