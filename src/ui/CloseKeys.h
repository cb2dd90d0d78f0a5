// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QList>

#include <functional>

class QAction;
class QWidget;

namespace stillwick {

// The keys that close a window of the app: the platform's Close keys, with
// Ctrl+W among them whatever key scheme the desktop follows.
QList<QKeySequence> closeKeys();

// Makes those keys run `close` while `window` is the active window; the
// action belongs to the window.
QAction* addCloseKeys(QWidget* window, std::function<void()> close);

} // namespace stillwick
