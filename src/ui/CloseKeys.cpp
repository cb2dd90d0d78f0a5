// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CloseKeys.h"

#include <QAction>
#include <QWidget>

namespace stillwick {

// Builds the list of shortcuts that close a window and puts it on one QAction owned by that
// window; Ctrl+W goes in front only where the platform's list lacks it, so it isn't added twice.
QList<QKeySequence> closeKeys()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);
    if (!keys.contains(ctrlW))
        keys.prepend(ctrlW);
    return keys;
}

QAction* addCloseKeys(QWidget* window, std::function<void()> close)
{
    auto* action = new QAction(window);
    action->setShortcuts(closeKeys());
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, std::move(close));
    window->addAction(action);
    return action;
}

} // namespace stillwick
