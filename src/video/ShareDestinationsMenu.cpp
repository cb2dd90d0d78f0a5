// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/ShareDestinationsMenu.h"

#include "platform/workspace/FileApplications.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

namespace stillwick::ShareDestinationsMenu {

// Builds the menu that passes a file on to other programs. create lists the applications for the
// file, then adds the e-mail and folder entries; popup shows such a menu and has it delete itself.
QMenu* create(const QString& filePath, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // Made absolute at once, because the entries use it later and hand it to other programs.
    const QString path = QFileInfo(filePath).absoluteFilePath();
    for (const workspace::FileApplication& application : workspace::applicationsForFile(path)) {
        // Icon names come in two forms: a full path to an image file, or a name to look up in the
        // icon theme.
        const QIcon icon = application.iconName.startsWith(QLatin1Char('/')) ? QIcon(application.iconName)
                                                                             : QIcon::fromTheme(application.iconName);
        QAction* action = menu->addAction(icon, application.name);
        const QString id = application.id;
        // The id and path are copied, since the list of applications is gone when an entry is
        // chosen.
        QObject::connect(action, &QAction::triggered, menu, [id, path] {
            if (!workspace::openWithApplication(id, path))
                QApplication::beep();
        });
    }
    // Without applications the menu would otherwise begin with a separator.
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction* email = menu->addAction(QIcon::fromTheme(QStringLiteral("mail-message-new")), QStringLiteral("Email…"));
    QObject::connect(email, &QAction::triggered, menu, [path] {
        if (!workspace::composeEmail(path))
            QApplication::beep();
    });
    QAction* reveal =
        menu->addAction(QIcon::fromTheme(QStringLiteral("folder-open")), QStringLiteral("Show in Folder"));
    QObject::connect(reveal, &QAction::triggered, menu, [path] { workspace::revealFile(path); });
    return menu;
}

void popup(const QString& filePath, const QPoint& globalPosition, QWidget* parent)
{
    QMenu* menu = create(filePath, parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

} // namespace stillwick::ShareDestinationsMenu
