// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the programs users run live. The stillwick-app command is a small
// launcher that becomes the app (installed apart, among the programs users
// never start themselves) and says where it was started from, so that what
// the app writes for others to start — the login item, the browser host's
// manifest — names the command users know.
namespace stillwick::AppProgram {

// The environment variable the launcher sets to its own path.
const char* launcherVariable();

// The stillwick-app command: the launcher that started this process, else
// this program itself.
QString path();

// The folder of that command, which holds the other installed programs
// (stillwick-browser-host).
QString folder();

} // namespace stillwick::AppProgram
