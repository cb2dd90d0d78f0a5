// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsWindowController.h"

#include "settings/SettingsView.h"
#include "settings/UpdateStatus.h"
#include "ui/CloseKeys.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace stillwick {

SettingsWindowController::SettingsWindowController(SettingsServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // An update status made for this window alone goes with it.
    if (m_services.updates && !m_services.updates->parent())
        m_services.updates->setParent(this);
}

SettingsWindowController::~SettingsWindowController()
{
    delete m_view;
}

SettingsView* SettingsWindowController::view() const
{
    return m_view;
}

void SettingsWindowController::show(std::optional<SettingsTab> tab)
{
    if (!m_view) {
        SettingsView* view = new SettingsView(m_services);
        m_view = view;
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowIcon(QApplication::windowIcon());
        // Ctrl+W closes it, as it closes the app's other windows.
        addCloseKeys(view, [view] { view->close(); });
        // Centred on the screen under the pointer, where the user is.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            m_view->move(area.center()
                         - QPoint(SettingsView::fixedSize.width() / 2, SettingsView::fixedSize.height() / 2));
        }
    }
    if (tab)
        m_view->selectTab(*tab);
    m_view->show();
    m_view->raise();
    m_view->activateWindow();
}

} // namespace stillwick
