// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/ScrollingCapturePanels.h"

#include "scrolling/BrowserPageComposer.h"
#include "scrolling/ScrollingCaptureStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

// Draws the windows shown during a capture: a dashed ring around the area, a control panel with
// text and buttons, and a progress panel for whole pages. Both panels follow a status object: it
// signals a change, and the panel reads the status again and updates its widgets. Clicks go the
// other way, through callbacks given to the constructors; the panels do not alter the status
// themselves. Both panel constructors also fill their widgets once, since no signal has reached
// them by then. The placement functions only compute a position and leave the moving to their
// caller.
constexpr int edgeGap = 12;
constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 8;
constexpr int itemSpacing = 12;
const QColor warningColour(255, 149, 0);

// Taken from the widget's palette at 60 % opacity, so that it suits both light and dark themes.
QColor secondary(const QWidget& widget)
{
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

QFont sizedFont(const QWidget& widget, int pixels, bool semibold)
{
    QFont font = widget.font();
    font.setPixelSize(pixels);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

// --- Border -----------------------------------------------------------------------

RegionBorderView::RegionBorderView(QWidget* parent)
    : QWidget(parent,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint)
{
    // Showing the border must not take activation from the application being scrolled, and the
    // pointer has to reach the content beneath it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("scrollingCaptureBorder"));
}

void RegionBorderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the ring is part of the window: inside it the area shows as it
    // is, with or without a compositor.
    const QRect outer = rect();
    // The ring is 4 pixels wide: a 100 × 60 window loses its inner 92 × 52. The mask depends on
    // the size, so it is made anew on each resize.
    setMask(QRegion(outer).subtracted(QRegion(outer.adjusted(4, 4, -4, -4))));
}

void RegionBorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces the old pixels with transparent ones; with SourceOver, painting
    // transparent would leave them as they were.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen pen(palette().color(QPalette::Highlight), 2);
    pen.setDashPattern({8.0 / 2, 5.0 / 2}); // in units of the line width
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred 1.5 pixels in and so covers 0.5 to 2.5 from the edge, inside the
    // 4 pixels the mask keeps. A wider pen or a larger inset needs a wider mask.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
}

// --- HUD --------------------------------------------------------------------------

ScrollingCaptureHUD::ScrollingCaptureHUD(ScrollingCaptureStatus& status, std::function<void()> onDone,
                                         std::function<void()> onCancel, std::function<void()> onAutoScroll,
                                         QWidget* parent)
    : FloatingPanel(parent), m_status(status)
{
    setObjectName(QStringLiteral("scrollingCaptureHUD"));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(itemSpacing);
    row->setContentsMargins(outerPadding + horizontalPadding, outerPadding + verticalPadding,
                            outerPadding + horizontalPadding, outerPadding + verticalPadding);
    // The layout holds the panel at its size hint. The text box below has a fixed size, so
    // changing titles and advice do not make the panel grow or shrink.
    row->setSizeConstraint(QLayout::SetFixedSize);

    auto* text = new QWidget(this);
    text->setFixedSize(textWidth, textHeight);
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_title = new QLabel(text);
    m_title->setFont(sizedFont(*this, 13, true));
    m_size = new QLabel(text);
    m_size->setFont(sizedFont(*this, 11, false));
    m_detail = new QLabel(text);
    m_detail->setFont(sizedFont(*this, 11, false));
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // At most two lines; longer advice is cut.
    m_detail->setFixedHeight(2 * QFontMetrics(m_detail->font()).lineSpacing());
    for (QLabel* label : {m_title, m_size, m_detail}) {
        // Plain text keeps a warning or notice that contains markup characters from being read as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    column->addStretch();
    row->addWidget(text, 0, Qt::AlignVCenter);

    m_autoScroll = new QPushButton(QStringLiteral("Auto-Scroll…"), this);
    m_autoScroll->setToolTip(QStringLiteral("Allow XTEST input so Stillwick can scroll for you"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setToolTip(QStringLiteral("Esc"));
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setToolTip(QStringLiteral("Return"));
    m_done->setDefault(true);
    m_done->setObjectName(QStringLiteral("done"));
    QPalette prominent = m_done->palette();
    prominent.setColor(QPalette::Button, palette().color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    m_done->setPalette(prominent);
    for (QPushButton* button : {m_autoScroll, m_cancel, m_done}) {
        // Without a focus policy, a click on a button does not move the keyboard focus to it.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The callbacks are copied into the handlers, and an empty one makes its button do nothing;
    // calling an empty std::function would throw.
    connect(m_autoScroll, &QPushButton::clicked, this, [onAutoScroll] {
        if (onAutoScroll)
            onAutoScroll();
    });
    connect(m_cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    connect(m_done, &QPushButton::clicked, this, [onDone] {
        if (onDone)
            onDone();
    });

    // Looping over the signals works because they share one type; one with another signature needs
    // a connect of its own. As `this` is the receiver, the connections end with the panel.
    for (auto changed : {&ScrollingCaptureStatus::modeChanged, &ScrollingCaptureStatus::isPausedChanged,
                         &ScrollingCaptureStatus::pixelWidthChanged, &ScrollingCaptureStatus::pixelHeightChanged,
                         &ScrollingCaptureStatus::warningChanged, &ScrollingCaptureStatus::noticeChanged})
        connect(&m_status, changed, this, &ScrollingCaptureHUD::refresh);
    refresh();
}

// The paused state counts only outside manual mode, so a pause flag left set does not change the
// manual title.
QString ScrollingCaptureHUD::titleText() const
{
    if (m_status.mode() == ScrollingCaptureStatus::Mode::manual)
        return QStringLiteral("Scroll to capture");
    return m_status.isPaused() ? QStringLiteral("Auto-scroll paused") : QStringLiteral("Scrolling automatically…");
}

// The height decides alone: until it is above zero the capture has no size to show, whatever the
// width.
QString ScrollingCaptureHUD::sizeText() const
{
    if (m_status.pixelHeight() <= 0)
        return QStringLiteral("Starting…");
    return QString::number(m_status.pixelWidth()) + QStringLiteral(" × ") + QString::number(m_status.pixelHeight())
        + QStringLiteral(" px");
}

// The first match wins: a warning hides a notice, and either hides the standing advice for the
// mode. With a warning and a pause both set, only the warning is shown.
QString ScrollingCaptureHUD::detailText() const
{
    if (m_status.warning())
        return *m_status.warning();
    if (m_status.notice())
        return *m_status.notice();
    if (m_status.mode() == ScrollingCaptureStatus::Mode::manual)
        return QStringLiteral("Allow Auto-Scroll to let Stillwick scroll for you.");
    if (m_status.isPaused())
        return QStringLiteral("Move the pointer over the area to continue.");
    return QStringLiteral("Stops at the bottom. Return to stop early.");
}

// Tests the same condition that detailText checks first, so the warning colour goes with the
// warning text and not with a notice.
bool ScrollingCaptureHUD::showsWarning() const
{
    return m_status.warning().has_value();
}

// Rebuilds everything from the status whichever property changed, so calling it again is harmless
// and the order of the signals does not matter.
void ScrollingCaptureHUD::refresh()
{
    m_title->setText(titleText());
    m_size->setText(sizeText());
    m_detail->setText(detailText());
    QPalette sizePalette = m_size->palette();
    sizePalette.setColor(QPalette::WindowText, secondary(*this));
    m_size->setPalette(sizePalette);
    QPalette detailPalette = m_detail->palette();
    detailPalette.setColor(QPalette::WindowText, showsWarning() ? warningColour : secondary(*this));
    m_detail->setPalette(detailPalette);
    // The panel keeps the size it was shown with; a hidden button leaves
    // room rather than moving the others.
    QSizePolicy keep = m_autoScroll->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_autoScroll->setSizePolicy(keep);
    // The button is offered in manual mode only, since in the other mode scrolling is already
    // automatic.
    m_autoScroll->setVisible(m_status.mode() == ScrollingCaptureStatus::Mode::manual);
}

// Tries below the area, then above it, then inside its bottom edge. With a 1920 × 1080 frame at
// the origin and a panel 80 high, an area from y 200 to 800 gives 812; one from 200 to 1040 would
// end at 1132, so it gives 108; one from 0 to 1080 fits neither way and gives 988.
QPoint ScrollingCaptureHUD::placement(const QRectF& area, QSize size, const QRect& visibleFrame)
{
    // Added up by hand because QRect::right() and bottom() give the last pixel, one less than the
    // edge.
    const double visibleRight = visibleFrame.x() + visibleFrame.width();
    const double visibleBottom = visibleFrame.y() + visibleFrame.height();
    // Centred on the area, then kept 12 from the sides. The right-hand limit is applied last, so a
    // panel too wide for the frame runs over on the left.
    const double x = std::min(visibleRight - size.width() - edgeGap,
                              std::max(area.center().x() - size.width() / 2.0, double(visibleFrame.x() + edgeGap)));
    const double areaBottom = area.y() + area.height();
    double y = areaBottom + edgeGap;
    if (y + size.height() > visibleBottom)
        y = area.y() - edgeGap - size.height();
    if (y < visibleFrame.y())
        y = areaBottom - edgeGap - size.height();
    return QPoint(qRound(x), qRound(y));
}

// --- Whole-page progress -------------------------------------------------------------

BrowserPageCaptureHUD::BrowserPageCaptureHUD(BrowserPageCaptureStatus& status, std::function<void()> onCancel,
                                             QWidget* parent)
    : FloatingPanel(parent), m_status(status)
{
    setObjectName(QStringLiteral("browserPageCaptureHUD"));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(itemSpacing);
    row->setContentsMargins(outerPadding + horizontalPadding, outerPadding + 10, outerPadding + horizontalPadding,
                            outerPadding + 10);
    row->setSizeConstraint(QLayout::SetFixedSize);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Capturing the whole page…"), this);
    title->setFont(sizedFont(*this, 13, true));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(barWidth);
    m_bar->setFixedHeight(6);
    column->addWidget(title);
    column->addWidget(m_bar);
    // The column was made without a parent; adding it here gives it to the row, which deletes it.
    row->addLayout(column);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setToolTip(QStringLiteral("Esc"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    connect(m_cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });

    // Progress is a share from 0 to 1, clamped and scaled to the bar's 1000 steps: 0.4375 gives
    // 437.5, rounded to 438, and 1.2 gives 1000.
    auto follow = [this] { m_bar->setValue(int(std::lround(std::clamp(m_status.progress(), 0.0, 1.0) * 1000))); };
    connect(&m_status, &BrowserPageCaptureStatus::progressChanged, this, follow);
    follow();
}

// Centred near the bottom of the window, 24 above its edge, from the window's frame alone. A frame
// at (100, 50) of 1200 × 800 and a panel of 320 × 60 give (540, 766).
QPoint BrowserPageCaptureHUD::placement(const QRectF& windowFrame, QSize size)
{
    return QPoint(qRound(windowFrame.center().x() - 0.5 * size.width()),
                  qRound(windowFrame.y() + windowFrame.height() - 24 - size.height()));
}

} // namespace stillwick
