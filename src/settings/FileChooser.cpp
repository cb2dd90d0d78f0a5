// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FileChooser.h"

#include <QFileDialog>

namespace stillwick {

// Builds a Qt file dialog from the request, opens it and returns at once; the answer comes later
// through `done`. The request's kind sets the title, the file mode and, for files, a name filter,
// and a prompt or start folder is applied only when it is not empty. The finished signal covers
// both ways out, accepted or cancelled, so `done` is called from one place.
void showFileChooser(const SettingsServices::FileRequest& request, QWidget* parent,
                     std::function<void(std::optional<QString>)> done)
{
    using Kind = SettingsServices::FileRequest::Kind;
    auto* dialog = new QFileDialog(parent);
    // The dialog frees itself once closed, so no pointer to it is kept here.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    switch (request.kind) {
    case Kind::folder:
        dialog->setWindowTitle(QStringLiteral("Choose the Save Folder"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    case Kind::image:
        dialog->setWindowTitle(QStringLiteral("Choose a Background Image"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(
            QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.gif *.bmp *.webp *.tif *.tiff)"));
        break;
    case Kind::desktopFile:
        dialog->setWindowTitle(QStringLiteral("Choose an Application"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("Applications (*.desktop)"));
        break;
    }
    if (!request.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.startFolder.isEmpty())
        dialog->setDirectory(request.startFolder);
    // The dialog is also the context object, so the connection and the `done` it holds go when the
    // dialog goes. An accepted dialog without a selected file counts as cancelled.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            done(files.front());
        else
            done(std::nullopt);
    });
    dialog->open();
}

} // namespace stillwick
