// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusItem.h"

#include "platform/workspace/TrayColors.h"
#include "recording/RecordingFlow.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>

namespace stillwick {

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

// The colour the icon is drawn in: what the tray asks for, else the tone that
// stands out against the desktop's windows (a dark theme, whose panels are
// dark as well, gets a light icon).
QColor glyphColor()
{
    if (const std::optional<QColor> asked = workspace::trayForegroundColor())
        return *asked;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x2B, 0x2B, 0x2B);
}

QIcon recordingIcon()
{
    const SymbolIcon symbol = SymbolIcon::named(QStringLiteral("record.circle.fill"));
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addPixmap(symbol.pixmap(size, 1.0, QColor(0xE0, 0x22, 0x22)));
    return icon;
}

} // namespace

QIcon StatusItem::menuBarIcon() const
{
    const SymbolIcon glyph{QIcon(QStringLiteral(":/stillwick/icons/stillwick-tray.svg")), true};
    const QColor tint = glyphColor();
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addPixmap(glyph.pixmap(size, 1.0, tint));
    return icon;
}

StatusItem::StatusItem(RecordingFlow& recording, QMenu* menu, QObject* parent)
    : QObject(parent), m_recording(&recording), m_menu(menu), m_tray(new QSystemTrayIcon(this))
{
    m_tray->setContextMenu(menu);
    // A click with the first button opens the menu too, as a status item's
    // does; the others open it by themselves.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showMenu();
    });
    // A change of the desktop's colours recolours the icon.
    qApp->installEventFilter(this);
    connect(&recording, &RecordingFlow::activeRecordingChanged, this, &StatusItem::update);
    connect(&recording, &RecordingFlow::recordingElapsedChanged, this, &StatusItem::update);
    m_tray->setIcon(menuBarIcon());
    update();
}

StatusItem::~StatusItem() = default;

void StatusItem::show()
{
    m_tray->show();
}

void StatusItem::showMenu()
{
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_showingRecording)
        m_tray->setIcon(menuBarIcon());
    return QObject::eventFilter(watched, event);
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
