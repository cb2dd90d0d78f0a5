// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingOverlayPanel.h"

#include "recording/KeystrokeHUDModel.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>

namespace stillwick {

namespace {

// A bounding shape that lies wholly outside the window: mapped, but nothing
// of it shows. (An empty region would mean no shape at all.)
const QRegion kNothing(-1, -1, 1, 1);

// An empty string passes too, because all_of over an empty range is true, so pillWanted() shows no
// pill for empty text. Other white space, such as a newline, does not count as blank.
bool onlyBlanks(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

} // namespace

// `m_now` must stay declared before `m_pillChanged` in the class: members are initialised in
// declaration order, and the second calls the first. An empty `now` falls back to the real clock.
// `keystrokes` may be null, and since it is held in a QPointer the model may also go away before
// the panel does.
RecordingOverlayPanel::RecordingOverlayPanel(const QRect& frame, KeystrokeHUDModel* keystrokes, bool composited,
                                             std::function<Clock::time_point()> now, QWidget* parent)
    : QWidget(parent,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      m_keystrokes(keystrokes),
      m_composited(composited),
      m_now(now ? std::move(now) : [] { return Clock::now(); }),
      m_pillChanged(m_now())
{
    setObjectName(QStringLiteral("recordingOverlay"));
    setWindowTitle(QStringLiteral("Recording overlay"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground, composited);
    setAttribute(Qt::WA_NoSystemBackground, composited);
    setFocusPolicy(Qt::NoFocus);
    if (!composited) {
        // Only the cut-out shapes show; behind the pill's corners, black.
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        setAutoFillBackground(true);
    }
    setGeometry(frame);

    m_font = QApplication::font();
    m_font.setPixelSize(hudFontSize);
    m_font.setWeight(QFont::DemiBold);

    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, &RecordingOverlayPanel::advance);
    if (m_keystrokes) {
        connect(m_keystrokes, &KeystrokeHUDModel::textChanged, this, &RecordingOverlayPanel::keystrokesChanged);
        connect(m_keystrokes, &KeystrokeHUDModel::isVisibleChanged, this, &RecordingOverlayPanel::keystrokesChanged);
    }
    // Without a compositor this masks the window before it is first shown; otherwise its black
    // background would cover the whole recorded area.
    updateShape();
}

// Repaints and reshapes at once rather than waiting for the first timer tick. From then on
// advance() repaints the ripple and finally drops it.
void RecordingOverlayPanel::ripple(QPointF point, bool rightClick)
{
    m_ripples.push_back(ClickRipple{point, rightClick, m_now()});
    raise();
    update(m_ripples.back().bounds().toAlignedRect());
    updateShape();
    startFrames();
}

QString RecordingOverlayPanel::pillText(const QString& text) const
{
    // Wider than the area the pill would be cut at both ends: its text gives
    // way at the start, where the typed text drops its oldest keys too.
    const QFontMetricsF metrics(m_font);
    // The padding on both sides comes off first: a panel 1000 wide leaves 964 for the text. One
    // only 20 wide would give -16, which is raised to 0.
    return metrics.elidedText(text, Qt::ElideLeft, std::max(0.0, double(width() - 2 * hudPaddingX)));
}

// Centred across the panel and measured up from its bottom edge. With a font height of 36 the pill
// is 56 high, so in a panel 600 high it runs from 508 to 564.
QRectF RecordingOverlayPanel::pillRect(const QString& text) const
{
    const QFontMetricsF metrics(m_font);
    const QSizeF size(metrics.horizontalAdvance(pillText(text)) + 2 * hudPaddingX, metrics.height() + 2 * hudPaddingY);
    return QRectF(QPointF((width() - size.width()) / 2, height() - hudBottomOffset - size.height()), size);
}

bool RecordingOverlayPanel::pillWanted() const
{
    return m_keystrokes && m_keystrokes->isVisible() && !onlyBlanks(m_keystrokes->text());
}

// Computed from the clock on each call, so nothing has to be stepped per frame. Coming in from 0,
// after 75 of the 150 ms the progress is 0.5 and the eased value 0.75. Past the end the clamp
// holds it at the target.
double RecordingOverlayPanel::pillAppearance() const
{
    static const QEasingCurve easeOut(QEasingCurve::OutQuad);
    const double elapsed = std::chrono::duration<double>(m_now() - m_pillChanged).count();
    const double progress = std::clamp(elapsed / std::chrono::duration<double>(hudTransition).count(), 0.0, 1.0);
    return m_pillFrom + (m_pillTarget - m_pillFrom) * easeOut.valueForProgress(progress);
}

QRectF RecordingOverlayPanel::currentPill() const
{
    const double appearance = pillAppearance();
    if (appearance <= 0 || m_pillText.isEmpty())
        return QRectF();
    // Coming and going, it grows from nine tenths of its size.
    const QRectF full = pillRect(m_pillText);
    // At an appearance of 0.5 the scale is 0.95: a pill of 200 by 56 becomes 190 by 53.2 around
    // the same centre. paintPill() uses the same formula, and the two must agree, since this
    // rectangle decides what is repainted and masked.
    const double scale = 0.9 + 0.1 * appearance;
    const QSizeF size = full.size() * scale;
    return QRectF(full.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

bool RecordingOverlayPanel::isShowingSomething() const
{
    return !m_ripples.empty() || !currentPill().isEmpty();
}

void RecordingOverlayPanel::keystrokesChanged()
{
    const bool wanted = pillWanted();
    // When the pill is no longer wanted the old text stays, so that there is something to draw
    // while it fades out. The separate update matters for a new text of equal width: the rectangle
    // then does not change, and advance() would find nothing to repaint for the pill.
    if (wanted && m_keystrokes->text() != m_pillText) {
        // A new text shows at once at its own width.
        update(m_drawnPill.toAlignedRect().adjusted(-1, -1, 1, 1));
        m_pillText = m_keystrokes->text();
    }
    const double target = wanted ? 1 : 0;
    if (target != m_pillTarget) {
        // Must be read before the target and the start time change, as it is worked out from both.
        // A pill told to go when it is 0.75 in then fades from 0.75 instead of jumping to 1 first.
        m_pillFrom = pillAppearance();
        m_pillTarget = target;
        m_pillChanged = m_now();
        if (wanted)
            raise();
    }
    advance();
    startFrames();
}

void RecordingOverlayPanel::startFrames()
{
    if (!m_frames.isActive())
        m_frames.start();
}

void RecordingOverlayPanel::advance()
{
    const Clock::time_point now = m_now();
    QRectF dirty;
    // Without a compositor a ripple cannot fade: it goes once half faded.
    auto gone = [&](const ClickRipple& ripple) {
        return ripple.isFinished(now) || (!m_composited && ripple.frame(now).opacity < 0.5);
    };
    // Gathered before the finished ripples are erased, so that the area of a ripple that has just
    // gone is repainted once more and cleared.
    for (const ClickRipple& ripple : m_ripples)
        dirty |= ripple.bounds();
    m_ripples.erase(std::remove_if(m_ripples.begin(), m_ripples.end(), gone), m_ripples.end());

    const QRectF pill = currentPill();
    if (pill != m_drawnPill) {
        dirty |= m_drawnPill;
        dirty |= pill;
        m_drawnPill = pill;
    }
    if (!dirty.isEmpty())
        update(dirty.toAlignedRect().adjusted(-1, -1, 1, 1));
    updateShape();

    const bool settling = m_now() - m_pillChanged < hudTransition;
    // An idle panel runs no timer; ripple() and keystrokesChanged() start it again through
    // startFrames().
    if (m_ripples.empty() && !settling)
        m_frames.stop();
}

void RecordingOverlayPanel::updateShape()
{
    if (m_composited)
        return;
    const Clock::time_point now = m_now();
    QRegion shape;
    for (const ClickRipple& ripple : m_ripples)
        shape += QRegion(ripple.disc(ripple.frame(now)).toAlignedRect(), QRegion::Ellipse);
    const QRectF pill = currentPill();
    if (!pill.isEmpty()) {
        QPainterPath rounded;
        // The corner shrinks with the pill, matching the scaled painter in paintPill(): at a scale
        // of 0.95 the radius of 12 becomes 11.4.
        const double radius = hudCornerRadius * pill.height() / pillRect(m_pillText).height();
        rounded.addRoundedRect(pill, radius, radius);
        shape += QRegion(rounded.toFillPolygon().toPolygon());
    }
    setMask(shape.isEmpty() ? kNothing : shape);
}

void RecordingOverlayPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_composited) {
        // Source mode replaces the old pixels with clear ones. Drawn in the normal mode, a
        // transparent fill would change nothing and earlier frames would show through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(event->rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
    }
    const Clock::time_point now = m_now();
    for (const ClickRipple& ripple : m_ripples) {
        if (ripple.bounds().intersects(QRectF(event->rect())))
            ripple.paint(painter, now, m_composited);
    }
    paintPill(painter);
}

void RecordingOverlayPanel::paintPill(QPainter& painter) const
{
    const double appearance = pillAppearance();
    if (appearance <= 0 || m_pillText.isEmpty())
        return;
    const QRectF full = pillRect(m_pillText);
    const double scale = 0.9 + 0.1 * appearance;
    painter.save();
    // Scales around the pill's centre while laying it out at full size, so the text is elided the
    // same way at every step of the transition.
    painter.translate(full.center());
    painter.scale(scale, scale);
    painter.translate(-full.center());
    // Partial opacity needs a compositor; without one the pill is drawn solid and only its size
    // shows the transition.
    if (m_composited)
        painter.setOpacity(appearance);
    QPainterPath rounded;
    rounded.addRoundedRect(full, hudCornerRadius, hudCornerRadius);
    painter.fillPath(rounded, QColor::fromRgbF(0, 0, 0, m_composited ? 0.72f : 1.0f));
    painter.setFont(m_font);
    painter.setPen(Qt::white);
    painter.drawText(full, Qt::AlignCenter | Qt::TextSingleLine, pillText(m_pillText));
    painter.restore();
}

} // namespace stillwick
