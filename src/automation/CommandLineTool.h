// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// The stillwick shell command: a bash script that turns its arguments into
// stillwick: links for the running app and can wait for the saved capture.
// The app writes it on request into /usr/local/bin when that folder is
// writable, else into ~/.local/bin.
namespace stillwick::CommandLineTool {

// Where the command may be installed: the folder for everyone, then the
// user's own.
struct Folders {
    QString system;
    QString user;

    // /usr/local/bin and ~/.local/bin.
    static Folders standard();
};

// The command's file name.
QString commandName();

// The installed command: the first of the two folders that holds an
// executable file named "stillwick"; nothing when neither does.
std::optional<QString> location(const Folders& folders = Folders::standard());

// The folder to install into: the system's when this process may write
// there, else the user's.
QString installDirectory(const Folders& folders = Folders::standard());

// Writes the command with `version` (the settings window's version text)
// into the install folder, made when missing, with mode 0755, replacing an
// earlier one; its links go to `launcher` (the stillwick-app command).
// Returns the file's path. Throws MessageError with the reason when the
// folder cannot be made or the file cannot be written.
QString install(const QString& version, const QString& launcher, const Folders& folders = Folders::standard());

// The script's text.
QByteArray script(const QString& version, const QString& launcher);

// Whether `folder` is one of the entries of a PATH text (":"-separated,
// empty entries ignored, a trailing "/" ignored on both sides). An absent
// PATH holds nothing.
bool isDirectoryOnPath(const QString& folder, const std::optional<QString>& path);

} // namespace stillwick::CommandLineTool
