// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace stillwick {

// Where the parts that deal with shortcuts tell each other about changes.
// The signals carry the notification names the rest of the app listens for;
// emit them on the main thread.
class ShortcutNotificationCenter : public QObject {
    Q_OBJECT
public:
    static ShortcutNotificationCenter& shared();

Q_SIGNALS:
    // A binding was stored or removed: register every hot key again.
    void StillwickGlobalShortcutsChanged();
    // A shortcut recorder listens: the hot keys must let its keys through.
    void StillwickGlobalShortcutRecordingBegan();
    // The recorder stopped listening: register the hot keys again.
    void StillwickGlobalShortcutRecordingEnded();

private:
    ShortcutNotificationCenter() = default;
};

} // namespace stillwick
