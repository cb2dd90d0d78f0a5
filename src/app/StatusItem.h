// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QIcon;
class QMenu;
class QSystemTrayIcon;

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

    void show();
    // Opens the menu at the pointer, as a click on the icon does.
    void showMenu();

private:
    void update();
    // The icon in the colour that stands out on the panel.
    QIcon menuBarIcon() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<RecordingFlow> m_recording;
    QPointer<QMenu> m_menu;
    QSystemTrayIcon* m_tray;
    bool m_showingRecording = false;
};

} // namespace stillwick
