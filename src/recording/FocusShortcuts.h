// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace stillwick {

class UserDefaults;

// The user's own shortcuts for while a recording runs, such as turning on
// Do Not Disturb: executable scripts in a folder of ours
// ($XDG_CONFIG_HOME/local.stillwick.Stillwick/Shortcuts). When the setting
// asks for it, the one named for the start runs as a recording starts and
// the one named for the stop as it stops. They run as programs of their
// own, never through a shell, and detached: a script that takes long, or
// never ends, delays nothing, and one still running when the app quits runs
// on to its end (a stop script that turns Do Not Disturb off completes).
// Main thread.
class FocusShortcuts : public QObject {
    Q_OBJECT
public:
    // The folder of the running user.
    static QString standardFolder();

    FocusShortcuts(UserDefaults& defaults, QString folder, QObject* parent = nullptr);
    ~FocusShortcuts() override;

    const QString& folder() const { return m_folder; }

    // The names of the shortcuts the user can choose, in name order: the
    // executable files of the folder, except those whose names could not
    // be shown and chosen as they are.
    QStringList list() const;

    // The hooks of a recording.
    void recordingStarted();
    void recordingStopped();

    // Runs the shortcut called `name` in the background; `finished` hears
    // whether it ran and ended well, on the main thread, unless we are gone
    // by then.
    void run(const QString& name, std::function<void(bool succeeded)> finished = {});

    // A listing, one name a line, as names: split at line breaks (LF, VT,
    // FF, CR, CR LF, NEL, LS, PS), each trimmed of spaces and tabs, empty
    // ones dropped, order kept.
    static QStringList parseListing(const QString& text);

    // Whether `name` names a file right inside the folder: not empty, no
    // "/", no NUL, not "." or "..".
    static bool isFileName(const QString& name);

    // Shortcuts still running.
    int runningCount() const;

private:
    void hook(const QString& key);

    UserDefaults& m_defaults;
    QString m_folder;
    int m_running = 0;
};

} // namespace stillwick
