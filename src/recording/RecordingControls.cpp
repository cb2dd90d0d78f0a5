// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingControls.h"

#include "platform/workspace/Compositor.h"
#include "recording/RecordingStatus.h"
#include "ui/SymbolIcon.h"

#include <QBitmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace stillwick {

namespace {

// Draws the two windows that accompany a running recording: the capsule with clock and buttons,
// and the dashed frame around the area. The capsule's clock drives itself, as each refresh()
// writes the time and sets a single-shot timer for the next turn of the second, and a change of
// the start time calls refresh() as well. The buttons only pass clicks to the callbacks given at
// construction. Both windows derive their outline from their current size in one helper each,
// which the resize and paint handlers share so that mask and drawing agree.
const QColor kRed(0xFF, 0x3B, 0x30);

// The red dot before the clock.
class RecordingDot : public QWidget {
public:
    explicit RecordingDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kRed);
        painter.drawEllipse(rect());
    }
};

QIcon tinted(const QString& symbol, const QColor& tint)
{
    const SymbolIcon icon = SymbolIcon::named(symbol);
    QIcon result;
    // One pixmap for each pixel ratio lets QIcon pick a sharp one on normal and on high-density
    // screens.
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(icon.pixmap(14, ratio, tint));
    return result;
}

} // namespace

RecordingControls::RecordingControls(RecordingStatus* status, std::function<void()> onStop,
                                     std::function<void()> onDiscard, QWidget* parent)
    : FloatingPanel(parent), m_status(status)
{
    setObjectName(QStringLiteral("recordingControls"));
    setWindowTitle(QStringLiteral("Recording controls"));

    auto* row = new QHBoxLayout(this);
    // The capsule's padding inside the margin around it.
    row->setContentsMargins(margin + 12, margin + 8, margin + 12, margin + 8);
    row->setSpacing(10);
    row->addWidget(new RecordingDot(this), 0, Qt::AlignVCenter);

    m_clock = new QLabel(this);
    m_clock->setObjectName(QStringLiteral("recordingClock"));
    QFont font = m_clock->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    m_clock->setFont(font);
    // Keeps a short time such as "0:05" from pulling the buttons to the left.
    m_clock->setMinimumWidth(44);
    m_clock->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_clock, 0, Qt::AlignVCenter);

    m_stop = new QPushButton(tinted(QStringLiteral("stop.fill"), Qt::white), QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("recordingStop"));
    m_stop->setToolTip(QStringLiteral("Stop and save (Ctrl+Alt+Shift+7)"));
    // A click on the button must not move the keyboard focus to it; the trash button follows the
    // same rule.
    m_stop->setFocusPolicy(Qt::NoFocus);
    m_stop->setCursor(Qt::ArrowCursor);
    m_stop->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 3px 10px;"
            " font-weight: 600; }"
            "QPushButton:pressed { background: %2; }")
            .arg(kRed.name(), kRed.darker(130).name()));
    row->addWidget(m_stop, 0, Qt::AlignVCenter);

    m_discard = new QToolButton(this);
    m_discard->setObjectName(QStringLiteral("recordingDiscard"));
    m_discard->setIcon(tinted(QStringLiteral("trash"), palette().color(QPalette::WindowText)));
    m_discard->setToolTip(QStringLiteral("Stop and discard"));
    m_discard->setAutoRaise(true);
    m_discard->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_discard, 0, Qt::AlignVCenter);

    // The callback is moved into the connection and lives as long as it does. An empty one makes
    // the click do nothing.
    connect(m_stop, &QPushButton::clicked, this, [onStop = std::move(onStop)] {
        if (onStop)
            onStop();
    });
    connect(m_discard, &QToolButton::clicked, this, [onDiscard = std::move(onDiscard)] {
        if (onDiscard)
            onDiscard();
    });

    m_timer = new QTimer(this);
    // Single shot, because refresh() works out a new delay each time; a fixed interval would drift
    // away from the recording's seconds.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RecordingControls::refresh);
    // Without a status there is nothing to listen to, and the clock stays at "Starting…".
    if (status)
        connect(status, &RecordingStatus::startedAtChanged, this, &RecordingControls::refresh);
    // The first text has to be in the label before adjustSize() measures the bar, and this call
    // also starts the timer.
    refresh();
    adjustSize();
}

QString RecordingControls::clockText(const std::optional<QDateTime>& start, const QDateTime& now)
{
    if (!start)
        return QStringLiteral("Starting\u2026");
    const qint64 s = RecordingStatus::wholeSeconds(*start, now);
    // The seconds are padded to two digits and the minutes are not: 65 s gives "1:05", 3725 s
    // gives "62:05".
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void RecordingControls::refresh()
{
    // The status is held by a QPointer, so one that has been destroyed reads as not started.
    const std::optional<QDateTime> start = m_status ? m_status->startedAt() : std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = clockText(start, now);
    if (m_clock->text() != text)
        m_clock->setText(text);
    // Once a second, on the seconds of the recording: the clock turns when
    // the movie is a whole second longer.
    const qint64 intoSecond = start ? ((start->msecsTo(now) % 1000) + 1000) % 1000 : 0;
    // At 3400 ms into the movie intoSecond is 400 and the timer waits 605 ms; the extra 5 ms make
    // it fire just after the turn, not just before. The double remainder above keeps a start in
    // the future positive: -300 ms becomes 700, a wait of 305 ms.
    m_timer->start(int(1000 - intoSecond) + 5);
}

QRectF RecordingControls::capsule() const
{
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

void RecordingControls::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRectF shape = capsule();
    // Half the height as corner radius gives the capsule its round ends, so the shape has to be
    // set again at each new size.
    shapeToCard(*this, shape, shape.height() / 2, isComposited());
}

void RecordingControls::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = capsule();
    paintCard(painter, *this, shape, shape.height() / 2, margin, isComposited());
}

// --- The border -------------------------------------------------------------

RecordingBorderView::RecordingBorderView(QWidget* parent)
    : QWidget(parent,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      m_composited(workspace::isCompositing())
{
    setObjectName(QStringLiteral("recordingBorder"));
    setWindowTitle(QStringLiteral("Recording border"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Whether a compositor runs was read once at construction, and the resize and paint handlers
    // go by that same answer.
    setAttribute(Qt::WA_TranslucentBackground, m_composited);
    setAttribute(Qt::WA_NoSystemBackground, m_composited);
    setFocusPolicy(Qt::NoFocus);
}

QPainterPath RecordingBorderView::dashes(const QRectF& bounds)
{
    QPainterPath frame;
    // The 2-wide line runs along a path inset by 2, so it covers the band from 1 to 3 inside the
    // bounds and is not clipped at the window's edge.
    frame.addRoundedRect(bounds.adjusted(2, 2, -2, -2), 4, 4);
    QPainterPathStroker stroker;
    stroker.setWidth(2);
    // Dash lengths count in line widths: 8 pt on, 5 pt off.
    stroker.setDashPattern(QVector<qreal>{4, 2.5});
    stroker.setDashOffset(0);
    stroker.setCapStyle(Qt::FlatCap);
    return stroker.createStroke(frame);
}

void RecordingBorderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_composited) {
        clearMask();
        return;
    }
    // Without a compositor the window is cut down to its dashes: clear
    // pixels would show black over the screen around the area.
    QBitmap shape(size());
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawPath(dashes(rect()));
    // The painter has to let go of the bitmap before it is used as the mask.
    painter.end();
    setMask(shape);
}

void RecordingBorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_composited) {
        // Source mode overwrites the old pixels with transparency. Under the usual SourceOver a
        // transparent fill would change nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(dashes(rect()), kRed);
}

} // namespace stillwick
