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
class SettingsWindowController;
class StatusItem;

// The running application: its model, the tray icon with its menu, the
// annotation editor and the settings window.
class StillwickApp : public QObject {
    Q_OBJECT
public:
    explicit StillwickApp(ApplicationService* service, HotKeyCenter* hotKeyCenter = nullptr, QObject* parent = nullptr);
    ~StillwickApp() override;

    AppModel& model() const { return *m_model; }
    MenuBarContent& menu() const { return *m_menu; }
    StatusItem& statusItem() const { return *m_statusItem; }
    SettingsWindowController& settings() const { return *m_settings; }

    // Runs the links the app was started with, once the event loop runs.
    void openLinks(const QStringList& links);
    // Opens what the app was started with, once the event loop runs, in
    // order: links run, files open in the editor.
    void openURIs(const QStringList& uris);

private:
    AppModel* m_model;
    MenuBarContent* m_menu;
    StatusItem* m_statusItem;
    SettingsWindowController* m_settings;
};

} // namespace stillwick
