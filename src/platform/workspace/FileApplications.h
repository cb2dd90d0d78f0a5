// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

// The desktop's ways of passing a file on: the applications registered for
// its type, an e-mail with it attached, and the file manager showing it.
namespace stillwick::workspace {

// An installed application, by its desktop file.
struct FileApplication {
    QString id; // the desktop file's name, such as "org.gimp.GIMP.desktop"
    QString name; // the name to show
    QString iconName; // a themed icon name, or empty

    bool operator==(const FileApplication&) const = default;
};

// The applications that say they open files of this file's type, the
// default one first; this program itself is left out.
std::vector<FileApplication> applicationsForFile(const QString& path);

// Starts the application with the file. False when it cannot be started.
bool openWithApplication(const QString& applicationId, const QString& path);

// Starts the user's mail program with a new message that has the file
// attached (xdg-email). False when it cannot be started.
bool composeEmail(const QString& path);

// Shows the file selected in the file manager (FileManager1.ShowItems), or
// opens its folder when no file manager answers. Returns at once.
void revealFile(const QString& path);

} // namespace stillwick::workspace
