// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ProjectOpenDialog.h"

#include "annotation/ProjectFile.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>

namespace stillwick {
namespace {

// Packages look like documents, not like folders.
class PackageIcons : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        // A theme without the project icon falls back to the plain file icon, so a package still
        // doesn't look like a folder.
        if (ProjectOpenDialog::isPackage(info.absoluteFilePath()))
            return QIcon::fromTheme(QStringLiteral("application-x-stillwick-project"),
                                    QFileIconProvider::icon(QAbstractFileIconProvider::File));
        return QFileIconProvider::icon(info);
    }
    // Overriding one icon() hides the other overload of that name; forwarding it keeps both
    // callable on this class.
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QString type(const QFileInfo& info) const override
    {
        if (ProjectOpenDialog::isPackage(info.absoluteFilePath()))
            return QStringLiteral("Stillwick Project");
        return QFileIconProvider::type(info);
    }
};

PackageIcons& packageIcons()
{
    // Made on first use and never deleted: setIconProvider() takes no ownership, so the provider
    // has to outlive the dialogs that point to it.
    static PackageIcons* icons = new PackageIcons;
    return *icons;
}

} // namespace

ProjectOpenDialog::ProjectOpenDialog(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    // This mode accepts files only, and a package is a folder. Packages are therefore caught in
    // three places: on entering one, on selecting one and in accept().
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(QStringLiteral("Stillwick Project (*.%1)").arg(QLatin1String(ProjectFile::fileExtension)));
    setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    setWindowTitle(QStringLiteral("Open Project"));
    setIconProvider(&packageIcons());
    // Stepping into a package opens it instead.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
        if (isPackage(folder))
            choose(folder);
    });
    // A package picked in the list is named in the file name field, as a
    // file would be.
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
        if (!isPackage(path))
            return;
        // "fileNameEdit" is the object name of the line edit inside Qt's own dialog. If it isn't
        // found, the name is just not filled in.
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(path).fileName());
    });
}

bool ProjectOpenDialog::isPackage(const QString& path)
{
    // Both parts must hold: a plain file with the project extension is no package, nor is a folder
    // without it.
    const QFileInfo info(path);
    return info.isDir() && info.suffix().compare(QLatin1String(ProjectFile::fileExtension), Qt::CaseInsensitive) == 0;
}

void ProjectOpenDialog::choose(const QString& path)
{
    const QString package = QDir::cleanPath(path);
    // Stored before the dialog is accepted, so that handlers of accepted() already find it set.
    m_chosen = QUrl::fromLocalFile(package);
    // Back to the folder that holds it, so the panel opens there next time.
    setDirectory(QFileInfo(package).absolutePath());
    // Goes past both accept() overrides: this class's would read the name field again, and
    // QFileDialog's would treat the package as a folder to step into.
    QDialog::accept();
    Q_EMIT packageChosen(m_chosen);
}

void ProjectOpenDialog::accept()
{
    QString typed;
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        typed = name->text().trimmed();
    if (!typed.isEmpty()) {
        // A bare name is looked up in the folder on show: "Plan" typed while in /work is tested as
        // /work/Plan.
        const QString path = QDir::isAbsolutePath(typed) ? typed : directory().absoluteFilePath(typed);
        if (isPackage(path)) {
            choose(path);
            return;
        }
    }
    // Whatever is not a package, an empty field included, gets QFileDialog's usual handling, and
    // m_chosen is left as it was.
    QFileDialog::accept();
}

} // namespace stillwick
