// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QFileDialog;
class QWidget;

namespace stillwick {

// The editor's file panels. Each is shown without a nested event loop
// (window-modal on `parent`, or application-modal without one) and calls
// back with what was chosen, only when something was.
namespace FileDialogs {

// The name filter of the picture files the app reads.
QString imageFilter();

// Several pictures; the accept button reads "Add".
void chooseImages(QWidget* parent, std::function<void(const QList<QUrl>&)> chosen);

// A save panel in `folder` suggesting `name`, offering the filters in
// order, with a line of explanation under it. When the user types a name
// without an extension, the chosen filter's first extension is added.
QFileDialog* saveDialog(QWidget* parent, const QString& folder, const QString& name, const QStringList& filters,
                        const QString& message);
// Shows a dialog made by saveDialog and calls back with the chosen file.
void runSave(QFileDialog* dialog, std::function<void(const QUrl&)> chosen);

} // namespace FileDialogs
} // namespace stillwick
