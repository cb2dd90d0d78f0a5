// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWindow;

namespace stillwick {

class RecordingFlow;

// The app's icon in the tray. While a recording runs it turns into the red
// record symbol and its tooltip tells the running time. Either click opens
// the menu.
class StatusItem : public QObject {
    Q_OBJECT
public:
    StatusItem(RecordingFlow& recording, QMenu* menu, QObject* parent = nullptr);
    ~StatusItem() override;

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    bool isShowingRecording() const { return m_showingRecording; }
    QString toolTip() const;

    // Shows the icon; inTray() follows once the tray shows it.
    void show();
    // Opens the menu at the pointer, as a click on the icon does.
    void showMenu();

Q_SIGNALS:
    // Once, when the icon is in the tray: its own window is on screen (a
    // tray that embeds windows), or it was handed over (a tray of the
    // session bus). Also when no tray has taken it after a while, so that
    // what waits for it does not wait for ever.
    void inTray();

private:
    void update();
    void reportInTray();
    // The icon in the colour that stands out on the panel.
    QIcon menuBarIcon() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<RecordingFlow> m_recording;
    QPointer<QMenu> m_menu;
    QSystemTrayIcon* m_tray;
    bool m_showingRecording = false;
    // The window the tray embeds, while inTray() is still to come.
    QPointer<QWindow> m_trayWindow;
    bool m_reportedInTray = false;
};

} // namespace stillwick
