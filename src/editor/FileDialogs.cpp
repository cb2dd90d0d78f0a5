// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>

namespace stillwick::FileDialogs {
namespace {

// Both panels are shown through here. open() returns at once, so callers connect their result
// handlers first. With WA_DeleteOnClose the dialog deletes itself when it closes, and the handlers
// go with it: a pointer to it must not be used after that.
void present(QFileDialog* dialog, QWidget* parent)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

// The extensions of a filter such as "PNG Image (*.png *.PNG)".
QStringList extensions(const QString& filter)
{
    // Only a run of letters and digits directly after "*." counts, so a filter like "All Files
    // (*)" gives an empty list. Order is kept, and callers take the first entry as the extension
    // to add.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    QStringList found;
    for (auto it = pattern.globalMatch(filter); it.hasNext();)
        found.append(it.next().captured(1));
    return found;
}

} // namespace

QString imageFilter()
{
    return QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.gif *.bmp *.webp *.tif *.tiff "
                          "*.PNG *.JPG *.JPEG *.HEIC *.HEIF *.GIF *.BMP *.WEBP *.TIF *.TIFF)");
}

void chooseImages(QWidget* parent, std::function<void(const QList<QUrl>&)> chosen)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(imageFilter());
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    // The dialog holds the moved callback for as long as it lives. Cancelling emits no
    // urlsSelected, so the callback doesn't run then.
    QObject::connect(dialog, &QFileDialog::urlsSelected, dialog, [chosen = std::move(chosen)](const QList<QUrl>& urls) {
        if (!urls.isEmpty())
            chosen(urls);
    });
    present(dialog, parent);
}

// Only builds the panel: nothing is shown and no choice is reported until runSave gets the result.
QFileDialog* saveDialog(QWidget* parent, const QString& folder, const QString& name, const QStringList& filters,
                        const QString& message)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(filters);
    // The folder is set first, because selectFile() looks up a bare name in the dialog's current
    // folder.
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    if (!message.isEmpty()) {
        // Qt's own dialog, forced above, lays itself out in a grid. The note takes a new last row
        // across all columns; with another layout it is left out.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* note = new QLabel(message, dialog);
            note->setWordWrap(true);
            grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // Choosing another kind changes the suggested name's extension.
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        const QStringList wanted = extensions(filter);
        const QStringList typed = dialog->selectedFiles();
        if (wanted.isEmpty() || typed.isEmpty())
            return;
        const QFileInfo file(typed.first());
        // With no name typed, selectedFiles() may give the folder itself, which must not be turned
        // into a file name.
        if (file.isDir())
            return;
        QStringList known;
        for (const QString& offered : dialog->nameFilters())
            known += extensions(offered);
        // Only an offered extension is replaced. With PNG and JPG offered and JPG picked,
        // "shot.png" becomes "shot.jpg", but "notes.v2" becomes "notes.v2.jpg".
        const QString stem =
            known.contains(file.suffix(), Qt::CaseInsensitive) ? file.completeBaseName() : file.fileName();
        dialog->selectFile(stem + QLatin1Char('.') + wanted.first());
    });
    return dialog;
}

void runSave(QFileDialog* dialog, std::function<void(const QUrl&)> chosen)
{
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        const QStringList files = dialog->selectedFiles();
        if (files.isEmpty())
            return;
        QString path = files.first();
        // A name without one of the offered extensions (dates have dots in
        // them) gets the chosen kind's.
        QStringList known;
        for (const QString& filter : dialog->nameFilters())
            known += extensions(filter);
        // The extensions of all offered filters count, not just the chosen one's: "scan.jpg" stays
        // as typed under a PNG filter, while "scan.v2" becomes "scan.v2.png". A chosen filter
        // without extensions adds nothing.
        if (!known.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive)) {
            const QStringList wanted = extensions(dialog->selectedNameFilter());
            if (!wanted.isEmpty())
                path += QLatin1Char('.') + wanted.first();
        }
        chosen(QUrl::fromLocalFile(path));
    });
    present(dialog, dialog->parentWidget());
}

} // namespace stillwick::FileDialogs
