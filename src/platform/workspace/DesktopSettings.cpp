// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/DesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace stillwick::workspace {

// Tries a fixed list of settings programs in order and starts the first one installed. The search
// runs anew at each call, and its result keeps the program in front and the arguments behind it,
// which the start relies on.
std::optional<QStringList> keyboardShortcutSettingsCommand()
{
    static const QList<QStringList> candidates{
        {QStringLiteral("gnome-control-center"), QStringLiteral("keyboard")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_keys")},
        {QStringLiteral("xfce4-keyboard-settings")},
        {QStringLiteral("cinnamon-settings"), QStringLiteral("keyboard")},
        {QStringLiteral("mate-keybinding-properties")},
    };
    for (const QStringList& candidate : candidates) {
        const QString program = QStandardPaths::findExecutable(candidate.front());
        if (program.isEmpty())
            continue;
        QStringList command = candidate;
        // The full path replaces the bare name, so the program started is the one found.
        command.front() = program;
        return command;
    }
    return std::nullopt;
}

bool openKeyboardShortcutSettings()
{
    const std::optional<QStringList> command = keyboardShortcutSettingsCommand();
    if (!command)
        return false;
    // For a command of one word the arguments are simply empty.
    return QProcess::startDetached(command->front(), command->mid(1));
}

} // namespace stillwick::workspace
