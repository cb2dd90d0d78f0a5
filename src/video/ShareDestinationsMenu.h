// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QMenu;
class QWidget;

namespace stillwick {

// The places a file can be passed on to, as a menu: the applications that
// open its type, "Email…" (a new message with the file attached) and "Show
// in Folder". The editor's Share, the history and the cards pop it up where
// their share button is.
namespace ShareDestinationsMenu {

// A new menu for the file; the caller owns it (parented to `parent`).
QMenu* create(const QString& filePath, QWidget* parent = nullptr);

// Shows a new menu for the file at `globalPosition`; it deletes itself when
// it closes.
void popup(const QString& filePath, const QPoint& globalPosition, QWidget* parent = nullptr);

} // namespace ShareDestinationsMenu
} // namespace stillwick
