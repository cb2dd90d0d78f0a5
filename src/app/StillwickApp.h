// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace stillwick {

class AppModel;
struct AppServices;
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
    // The same on `services` (see AppModel).
    StillwickApp(AppServices services, ApplicationService* service, QObject* parent = nullptr);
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

    // What a quit waits for: the running recording stopped and finished,
    // the video windows' exports and trims cancelled and gone.
    QCoro::Task<void> windDown();

private:
    // Builds the menu, the tray icon and the hand-overs around the model.
    void setUp(ApplicationService* service);

    AppModel* m_model;
    MenuBarContent* m_menu;
    StatusItem* m_statusItem;
    SettingsWindowController* m_settings;
};

} // namespace stillwick
