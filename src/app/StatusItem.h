// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;

namespace stillwick {

class RecordingState;

// The app's icon in the tray. While a recording runs it turns into the red
// record symbol and its tooltip tells the running time. Either click opens
// the menu.
class StatusItem : public QObject {
    Q_OBJECT
public:
    StatusItem(RecordingState& recording, QMenu* menu, QObject* parent = nullptr);
    ~StatusItem() override;

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    bool isShowingRecording() const { return m_showingRecording; }
    QString toolTip() const;

    void show();

private:
    void update();

    QPointer<RecordingState> m_recording;
    QPointer<QMenu> m_menu;
    QSystemTrayIcon* m_tray;
    bool m_showingRecording = false;
};

} // namespace stillwick
