// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusItem.h"

#include "platform/workspace/TrayColors.h"
#include "recording/RecordingFlow.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <map>

namespace stillwick {

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};
// How long inTray() waits for a tray to show the icon's window.
constexpr std::chrono::milliseconds kTrayPatience{3000};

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

// A symbol in one tint, drawn at each size when that size is first asked
// for: the tray shows one size, and drawing every size up front kept the
// icon from the tray for as long as that took.
class TintedSymbolEngine : public QIconEngine {
public:
    TintedSymbolEngine(SymbolIcon symbol, QColor tint) : m_symbol(std::move(symbol)), m_tint(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0)
            return;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(square, drawn(qRound(side * ratio)));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return drawn(side(size)); }

    // `size` in device pixels; the caller sets the pixmap's ratio.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal) override { return drawn(side(size)); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int length = side(size);
        return {length, length};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : kIconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }

    QIconEngine* clone() const override { return new TintedSymbolEngine(*this); }
    bool isNull() override { return m_symbol.isNull(); }

private:
    static int side(const QSize& size) { return std::max(0, std::min(size.width(), size.height())); }

    QPixmap drawn(int pixels)
    {
        if (pixels <= 0)
            return {};
        auto found = m_drawn.find(pixels);
        if (found == m_drawn.end())
            found = m_drawn.emplace(pixels, m_symbol.pixmap(pixels, 1.0, m_tint)).first;
        return found->second;
    }

    SymbolIcon m_symbol;
    QColor m_tint;
    std::map<int, QPixmap> m_drawn;
};

QIcon recordingIcon()
{
    return QIcon(
        new TintedSymbolEngine(SymbolIcon::named(QStringLiteral("record.circle.fill")), QColor(0xE0, 0x22, 0x22)));
}

} // namespace

QIcon StatusItem::menuBarIcon() const
{
    const SymbolIcon glyph{QIcon(QStringLiteral(":/stillwick/icons/stillwick-tray.svg")), true};
    return QIcon(new TintedSymbolEngine(glyph, glyphColor()));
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
    // A tray that embeds windows gets one of its own for the icon: the
    // top-level widget that showing the icon makes.
    const QWidgetList before = QApplication::topLevelWidgets();
    m_tray->show();
    // The request to dock goes to the tray now, not when the event loop next
    // writes: what the app does next does not hold the icon back.
    workspace::flushDisplay();
    if (m_reportedInTray)
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!before.contains(widget) && widget->windowHandle()) {
            m_trayWindow = widget->windowHandle();
            m_trayWindow->installEventFilter(this);
            break;
        }
    }
    if (!m_trayWindow) {
        QTimer::singleShot(0, this, &StatusItem::reportInTray);
        return;
    }
    // The window is mapped once the tray has taken it.
    QTimer::singleShot(kTrayPatience, this, &StatusItem::reportInTray);
}

void StatusItem::reportInTray()
{
    if (m_reportedInTray)
        return;
    m_reportedInTray = true;
    if (m_trayWindow)
        m_trayWindow->removeEventFilter(this);
    m_trayWindow = nullptr;
    Q_EMIT inTray();
}

void StatusItem::showMenu()
{
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_trayWindow && event->type() == QEvent::Expose && m_trayWindow->isExposed())
        QTimer::singleShot(0, this, &StatusItem::reportInTray);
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
