// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace stillwick {

class AppModel;
class ApplicationService;
class HotKeyCenter;
class MenuBarContent;
class StatusItem;

// The running application: its model, and the tray icon with its menu.
class StillwickApp : public QObject {
    Q_OBJECT
public:
    explicit StillwickApp(ApplicationService* service, HotKeyCenter* hotKeyCenter = nullptr,
                          QObject* parent = nullptr);
    ~StillwickApp() override;

    AppModel& model() const { return *m_model; }
    MenuBarContent& menu() const { return *m_menu; }
    StatusItem& statusItem() const { return *m_statusItem; }

    // Runs the links the app was started with, once the event loop runs.
    void openLinks(const QStringList& links);

private:
    AppModel* m_model;
    MenuBarContent* m_menu;
    StatusItem* m_statusItem;
};

} // namespace stillwick
