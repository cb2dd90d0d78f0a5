// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusItem.h"

#include "recording/RecordingState.h"
#include "quickaccess/SymbolIcon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace stillwick {

namespace {

QIcon menuBarIcon()
{
    return QIcon(QStringLiteral(":/stillwick/icons/stillwick-tray.svg"));
}

QIcon recordingIcon()
{
    const SymbolIcon symbol = SymbolIcon::named(QStringLiteral("record.circle.fill"));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(symbol.pixmap(size, 1.0, QColor(0xE0, 0x22, 0x22)));
    return icon;
}

} // namespace

StatusItem::StatusItem(RecordingState& recording, QMenu* menu, QObject* parent)
    : QObject(parent), m_recording(&recording), m_menu(menu), m_tray(new QSystemTrayIcon(this))
{
    m_tray->setContextMenu(menu);
    // A click with the first button opens the menu too, as a status item's
    // does; the others open it by themselves.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_menu && !m_menu->isVisible())
            m_menu->popup(QCursor::pos());
    });
    connect(&recording, &RecordingState::activeRecordingChanged, this, &StatusItem::update);
    connect(&recording, &RecordingState::recordingElapsedChanged, this, &StatusItem::update);
    m_tray->setIcon(menuBarIcon());
    update();
}

StatusItem::~StatusItem() = default;

void StatusItem::show()
{
    m_tray->show();
}

QString StatusItem::toolTip() const
{
    if (!m_showingRecording || !m_recording)
        return QStringLiteral("Stillwick");
    const QString elapsed = m_recording->recordingElapsed();
    return elapsed.isEmpty() ? QStringLiteral("Stillwick is recording")
                             : QStringLiteral("Stillwick is recording %1").arg(elapsed);
}

void StatusItem::update()
{
    const bool recording = m_recording && m_recording->activeRecording() != nullptr;
    if (recording != m_showingRecording) {
        m_showingRecording = recording;
        m_tray->setIcon(recording ? recordingIcon() : menuBarIcon());
    }
    const QString tip = toolTip();
    if (m_tray->toolTip() != tip)
        m_tray->setToolTip(tip);
}

} // namespace stillwick
