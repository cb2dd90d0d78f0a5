// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/QuickAccessView.h"

#include "platform/workspace/Compositor.h"
#include "quickaccess/QuickAccessStatus.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>

namespace stillwick {

namespace {

// Draws one capture card and turns pointer input on it into callbacks, tooltips or a file drag.
// The rectangles of the icons, text buttons and badge are worked out afresh from the card's size
// by hoverControls() and badge(), and both painting and hit testing ask these two, so what is
// drawn is also what reacts. Three progress values, for hover, appearing and badge, are driven by
// animate() and read by paintEvent(). A left press either arms a control or marks a possible drag
// start; the moves and the release after it decide whether an action runs or the file is dragged.
const QColor frameFill = QColor::fromRgbF(0.62f, 0.84f, 1.0f);
const QColor frameBorder = QColor::fromRgbF(0.25f, 0.6f, 0.95f);
const QColor badgeColour(255, 149, 0);

constexpr qreal columnPadding = 8;
constexpr qreal iconSpacing = 8;
constexpr qreal iconSymbolSize = 12;
constexpr qreal textButtonSpacing = 6;
constexpr qreal textButtonPadding = 10;
// How far the text buttons' side padding may shrink when a font's titles
// would not fit across a card.
constexpr qreal textButtonMinimumPadding = 4;
constexpr qreal textButtonVerticalPadding = 5;
// Where the text buttons must share a short card with the badge: the least
// padding above and below their titles, and the least gap to the icons and
// the badge.
constexpr qreal textButtonMinimumVerticalPadding = 3;
// This gap gives way first: when even the slimmest row does not fit between icons and badge,
// hoverControls() keeps the row's height and lets it overlap.
constexpr qreal textButtonMinimumGap = 2;
constexpr qreal badgeInset = 6;
constexpr qreal badgeHorizontalPadding = 7;
constexpr qreal badgeVerticalPadding = 4;
constexpr qreal badgeSymbolSize = 11;
constexpr qreal badgeSymbolGap = 3;
constexpr int appearMilliseconds = 350;
constexpr int badgeMilliseconds = 300;

// The size is in pixels, so the layout does not follow the point size of the application font.
// hoverControls() measures with this font and paintControls() draws with it; they must stay the
// same or titles no longer fit their buttons.
QFont buttonFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Used by badge() to measure and by paintBadge() to draw, for the same reason as buttonFont().
QFont badgeFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(10);
    font.setBold(true);
    return font;
}

// The image's place: the card without its frame.
QRectF imageArea(const QSizeF& size)
{
    const qreal p = QuickAccessView::framePadding;
    return QRectF(QPointF(0, 0), size).adjusted(p, p, -p, -p);
}

QString badgeText(int count)
{
    return QString::number(count) + QStringLiteral(" sensitive");
}

// The capture file as dragged out of a card: its address, and for an image
// its contents in its own type, read only when a receiver asks for them.
// A file that cannot be read gives an empty item.
class CaptureFileMimeData : public QMimeData {
public:
    // A URL that is not a local file gives an empty path, which fails the check below like a
    // missing file does.
    explicit CaptureFileMimeData(const QUrl& fileURL) : m_path(fileURL.toLocalFile())
    {
        const QFileInfo info(m_path);
        if (!info.isFile() || !info.isReadable())
            return;
        // The address is only set after the file has proved readable, and the image type after
        // that, so an item without an address never claims image contents either.
        setUrls({fileURL});
        const QString type = QMimeDatabase().mimeTypeForFile(info).name();
        if (type.startsWith(QLatin1String("image/")))
            m_imageType = type;
    }

    QStringList formats() const override
    {
        // The base class knows only the address set in the constructor. The image type has to be
        // added by hand, since its data is never stored with setData().
        QStringList formats = QMimeData::formats();
        if (!m_imageType.isEmpty())
            formats.append(m_imageType);
        return formats;
    }

    bool hasFormat(const QString& type) const override
    {
        return (!m_imageType.isEmpty() && type == m_imageType) || QMimeData::hasFormat(type);
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override
    {
        // Just the file's own type is served from disk; a request for the address or a conversion
        // of it goes to the base class.
        if (m_imageType.isEmpty() || type != m_imageType)
            return QMimeData::retrieveData(type, preferred);
        QFile file(m_path);
        // The file may have gone since the drag began, as it is opened only now; the receiver then
        // gets an empty value.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

private:
    QString m_path;
    QString m_imageType;
};

} // namespace

// Whether the desktop is composited is asked once here, so showEvent() and paintEvent() act on the
// same answer. An empty callback is allowed: its control is then laid out but disabled.
QuickAccessView::QuickAccessView(const QImage& image, const QUrl& fileURL, bool isRecording, bool isUnsaved,
                                 QuickAccessStatus* status, Callbacks callbacks, QWidget* parent)
    : QWidget(parent),
      m_image(image),
      m_fileURL(fileURL),
      m_isRecording(isRecording),
      m_isUnsaved(isUnsaved),
      m_status(status),
      m_callbacks(std::move(callbacks)),
      m_composited(workspace::isCompositing())
{
    setMouseTracking(true);
    if (m_status) {
        connect(m_status, &QuickAccessStatus::sensitiveCountChanged, this, [this](int count) {
            // The badge springs in, and shrinks away when the count drops.
            animate(m_badgeAnimation, m_badgeProgress, count > 0 ? 1.0 : 0.0, badgeMilliseconds,
                    count > 0 ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
        });
        // The signal tells only of later changes, so findings that were there before the card
        // start with the badge at full size and no animation.
        if (m_status->sensitiveCount() > 0)
            m_badgeProgress = 1;
    }
}

QuickAccessView::~QuickAccessView() = default;

void QuickAccessView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

// Judges a recording by its file suffix alone, in any letter case: "clip.MOV" gives "Trim",
// "clip.gif" gives "Play". A screenshot never gets as far as the suffix.
QString QuickAccessView::openTitle(const QUrl& fileURL, bool isRecording)
{
    if (!isRecording)
        return QStringLiteral("Annotate");
    static const QStringList movies{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")};
    return movies.contains(QFileInfo(fileURL.path()).suffix().toLower()) ? QStringLiteral("Trim")
                                                                         : QStringLiteral("Play");
}

// Works from its arguments alone and gives rectangles in the card's own coordinates, before any
// appear scaling. The badge is not in the list; `findings` only matters for moving the text row
// out of its way.
std::vector<QuickAccessView::ControlItem> QuickAccessView::hoverControls(const QSizeF& size, const QUrl& fileURL,
                                                                         bool isRecording, bool isUnsaved,
                                                                         const Callbacks& callbacks, int findings)
{
    const QRectF inner = imageArea(size).adjusted(columnPadding, columnPadding, -columnPadding, -columnPadding);
    std::vector<ControlItem> controls;

    // Top row: trash, pin (screenshots only), share; close at the far end.
    qreal x = inner.left();
    // Each call places one icon at `x` and moves `x` on by a button and a gap. Leaving out the pin
    // for a recording therefore lets Share take its place without a hole.
    auto icon = [&](Control control, const char* symbol, const char* toolTip, const std::function<void()>& action) {
        controls.push_back({control, QRectF(x, inner.top(), iconButtonSize, iconButtonSize), QString(),
                            QLatin1String(symbol), QLatin1String(toolTip), bool(action)});
        x += iconButtonSize + iconSpacing;
    };
    icon(Control::trash, "trash", "Move to Trash", callbacks.onTrash);
    if (!isRecording)
        icon(Control::pin, "pin", "Pin to Screen", callbacks.onPin);
    icon(Control::share, "square.and.arrow.up", "Share", callbacks.onShare);
    // Sets `x` anew so that Close ends flush with the right edge, however many icons stand on the
    // left.
    x = inner.right() - iconButtonSize;
    icon(Control::close, "xmark", "Close", callbacks.onClose);

    // The text buttons, centred midway between the top row and the bottom.
    const std::pair<Control, QString> titles[] = {
        {Control::copy, QStringLiteral("Copy")},
        {Control::open, openTitle(fileURL, isRecording)},
        {Control::showInFolder, isUnsaved ? QStringLiteral("Save") : QStringLiteral("Folder")},
    };
    // Runs parallel to `titles`: the loop below pairs both by index, so a button added to one
    // needs its callback at the same place in the other. "Save" and "Folder" share one callback;
    // only the title differs.
    const std::function<void()>* actions[] = {&callbacks.onCopy, &callbacks.onOpen, &callbacks.onShowInFinder};
    const QFontMetricsF metrics(buttonFont());
    qreal textWidth = 0;
    for (const auto& [control, title] : titles)
        textWidth += std::ceil(metrics.horizontalAdvance(title));
    const qreal gaps = textButtonSpacing * (std::size(titles) - 1);
    // What is left after titles and gaps is shared among the six button sides. With 192 points
    // inside and titles of 150, (192 - 12 - 150) / 6 gives 5 points a side; titles of 120 give the
    // full 10.
    const qreal room = (inner.width() - gaps - textWidth) / (2 * std::size(titles));
    // Below the minimum the row is let grow wider than the inner area rather than squeeze the
    // titles: with titles of 168 the share is 2, the padding stays 4, and the row takes 204 of 192
    // points, 6 too many on each side.
    const qreal padding = std::clamp(room, textButtonMinimumPadding, textButtonPadding);
    qreal height = std::ceil(metrics.height()) + 2 * textButtonVerticalPadding;
    const qreal rowWidth = textWidth + gaps + 2 * padding * std::size(titles);
    // Held at zero on a card too short for icons and row together, so the row starts right under
    // the icons instead of moving up into them.
    const qreal free = std::max<qreal>(0, inner.height() - iconButtonSize - height);
    qreal y = std::round(inner.top() + iconButtonSize + free / 2);
    x = std::round(inner.center().x() - rowWidth / 2);
    // On a short card the badge in the corner would cover Copy: the row
    // then sits midway between the icons and the badge, its buttons a
    // little slimmer where they must be.
    if (findings > 0) {
        // Only the rectangle is used here, so the enabled flag does not matter. A taller card,
        // where row and badge do not touch, keeps the centred place from above.
        const QRectF found = badge(size, findings, true).rect;
        if (QRectF(x, y, rowWidth, height).intersects(found)) {
            const qreal top = inner.top() + iconButtonSize;
            const qreal between = found.top() - top;
            const qreal slimmest = std::ceil(metrics.height()) + 2 * textButtonMinimumVerticalPadding;
            // With a text height of 14 the row is 24 high and 20 at its slimmest. If 26 points lie
            // between icons and badge, it becomes 22 and starts 2 below the icons. The lower bound
            // stays under the upper one, as std::clamp needs, because the minimum padding is
            // smaller than the normal one.
            height = std::clamp(between - 2 * textButtonMinimumGap, slimmest, height);
            y = std::round(top + (between - height) / 2);
        }
    }
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        // Rounded up title by title exactly as in `textWidth`, so the buttons add up to `rowWidth`
        // and the row stays centred.
        const qreal width = std::ceil(metrics.horizontalAdvance(titles[i].second)) + 2 * padding;
        controls.push_back(
            {titles[i].first, QRectF(x, y, width, height), titles[i].second, QString(), QString(), bool(*actions[i])});
        x += width + textButtonSpacing;
    }
    return controls;
}

// Anchored to the bottom-left corner of the image, growing upwards and to the right. A text 60
// wide and 12 high gives a badge of 14 + 11 + 3 + 60 = 88 by 12 + 8 = 20 points.
QuickAccessView::ControlItem QuickAccessView::badge(const QSizeF& size, int count, bool enabled)
{
    const QRectF area = imageArea(size);
    const QFontMetricsF metrics(badgeFont());
    const QString text = badgeText(count);
    const qreal width =
        2 * badgeHorizontalPadding + badgeSymbolSize + badgeSymbolGap + std::ceil(metrics.horizontalAdvance(text));
    const qreal height = std::max(std::ceil(metrics.height()), badgeSymbolSize) + 2 * badgeVerticalPadding;
    return {Control::sensitiveBadge,
            QRectF(area.left() + badgeInset, area.bottom() - badgeInset - height, width, height),
            text,
            QStringLiteral("eye.slash.fill"),
            QStringLiteral("Stillwick found emails, keys, card numbers, phone numbers or faces. Click to review and "
                           "redact."),
            enabled};
}

// What reacts to the pointer at this moment. It goes by the hover state and the count, not by the
// animations: controls react from the first moment of the fade-in and stop at once on leaving,
// while they are still fading out.
std::vector<QuickAccessView::ControlItem> QuickAccessView::visibleControls() const
{
    std::vector<ControlItem> controls;
    if (m_isHovering)
        controls = hoverControls(size(), m_fileURL, m_isRecording, m_isUnsaved, m_callbacks, sensitiveCount());
    if (sensitiveCount() > 0)
        controls.push_back(badge(size(), sensitiveCount(), bool(m_callbacks.onReviewSensitive)));
    return controls;
}

// Disabled controls are returned too, so they can show their tooltip and a press on them is not
// taken for the start of a drag. Callers check `enabled` themselves.
std::optional<QuickAccessView::ControlItem> QuickAccessView::controlAt(const QPointF& point) const
{
    const std::vector<ControlItem> controls = visibleControls();
    // The badge is drawn last, over the controls.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (it->rect.contains(point))
            return *it;
    }
    return std::nullopt;
}

int QuickAccessView::sensitiveCount() const
{
    return m_status ? m_status->sensitiveCount() : 0;
}

// Calling it again with the same state does nothing, so the hover callback hears real changes
// only. It is called last, when the view's own state is already up to date.
void QuickAccessView::setHovering(bool hovering, bool animated)
{
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    animate(m_hoverAnimation, m_hoverProgress, hovering ? 1.0 : 0.0, hoverFadeMilliseconds, QEasingCurve::OutCubic);
    // This jumps to the end of a running appear or badge animation as well, not just the hover
    // fade.
    if (!animated)
        finishAnimations();
    if (m_callbacks.onHoverChanged)
        m_callbacks.onHoverChanged(hovering);
}

// Moves `value` to `target` from wherever it stands now. A pointer that leaves when the hover fade
// has reached 0.4 makes it run from 0.4 back to 0, without a jump.
void QuickAccessView::animate(QVariantAnimation*& animation, qreal& value, qreal target, int milliseconds, int easing)
{
    if (!animation) {
        animation = new QVariantAnimation(this);
        // The slot keeps a reference to `value` beyond this call, so it must be a member of this
        // view. The link is made only once per animation, so each animation must always be passed
        // with the same value.
        connect(animation, &QVariantAnimation::valueChanged, this, [this, &value](const QVariant& current) {
            value = current.toReal();
            update();
        });
    }
    animation->stop();
    animation->setStartValue(value);
    animation->setEndValue(target);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(QEasingCurve::Type(easing));
    animation->start();
}

void QuickAccessView::finishAnimations()
{
    const std::pair<QVariantAnimation*, qreal*> animations[] = {{m_hoverAnimation, &m_hoverProgress},
                                                                {m_appearAnimation, &m_appearProgress},
                                                                {m_badgeAnimation, &m_badgeProgress}};
    for (const auto& [animation, value] : animations) {
        if (animation && animation->state() == QAbstractAnimation::Running) {
            // Stopping leaves the value at the last frame shown, hence the end value is written by
            // hand. The animation's slot does not run for that, so the repaint is asked for below.
            animation->stop();
            *value = animation->endValue().toReal();
        }
    }
    update();
}

void QuickAccessView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A card that is hidden and shown again does not repeat the animation.
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    // Without a compositor the corners of a smaller card would show black,
    // so the card is drawn at full size from the start.
    if (m_composited)
        animate(m_appearAnimation, m_appearProgress, 1.0, appearMilliseconds, QEasingCurve::OutBack);
    else
        m_appearProgress = 1;
}

void QuickAccessView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (m_composited) {
        // Source mode replaces what is there with transparency; in the normal mode, painting a
        // transparent colour would change nothing and old pixels would stay around the rounded
        // corners.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const QRectF bounds = rect();
    const qreal scale = appearingScale + (1 - appearingScale) * m_appearProgress;
    if (scale != 1) {
        // Moving the centre to the origin and back makes the card grow from its middle. All
        // drawing after this, controls and badge included, scales along with it.
        painter.translate(bounds.center());
        painter.scale(scale, scale);
        painter.translate(-bounds.center());
    }

    // The frame: a light-blue rounded card with a darker edge inside it.
    QPainterPath frame;
    frame.addRoundedRect(bounds, frameRadius, frameRadius);
    painter.fillPath(frame, frameFill);
    painter.setPen(QPen(frameBorder, 1));
    // A 1-point line is centred on its path, so the path lies half a point inside; otherwise the
    // outer half would fall outside the card. The radius shrinks by the same half to keep the
    // corners parallel.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), frameRadius - 0.5, frameRadius - 0.5);
    painter.setPen(Qt::NoPen);

    // Everything else is clipped to the rounded image.
    const QRectF area = imageArea(bounds.size());
    QPainterPath clip;
    clip.addRoundedRect(area, imageRadius, imageRadius);
    // The clip stays set for the rest of the painting, so the hover shade, the controls and the
    // badge are cut at the rounded corners too.
    painter.setClipPath(clip);
    if (!m_image.isNull()) {
        // Filling the area, cut to its proportions around the middle.
        const qreal fill = std::max(area.width() / m_image.width(), area.height() / m_image.height());
        // The larger of the two ratios is used, so no side falls short. An image of 2000 x 1000 in
        // an area of 200 x 150 gets max(0.1, 0.15) = 0.15 and is drawn 300 x 150, with 50 points
        // cut off left and right.
        const QSizeF drawn = QSizeF(m_image.size()) * fill;
        painter.drawImage(QRectF(area.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), m_image);
    } else {
        painter.fillRect(area, frameFill.lighter(108));
    }

    // Goes by the progress and not by the hover state, so the controls are still painted while
    // they fade out.
    if (m_hoverProgress > 0) {
        painter.setOpacity(m_hoverProgress);
        painter.fillRect(area, QColor(0, 0, 0, 102));
        paintControls(painter, area);
        painter.setOpacity(1);
    }
    if (m_badgeProgress > 0)
        paintBadge(painter);
}

void QuickAccessView::paintControls(QPainter& painter, const QRectF&)
{
    const qreal ratio = devicePixelRatioF();
    // setOpacity() replaces the value instead of multiplying it, so the fade's opacity is kept and
    // worked into each item: a disabled button halfway through the fade gets 0.5 * 0.45 = 0.225.
    const qreal opacity = painter.opacity();
    for (const ControlItem& item :
         hoverControls(size(), m_fileURL, m_isRecording, m_isUnsaved, m_callbacks, sensitiveCount())) {
        painter.setOpacity(opacity * (item.enabled ? 1.0 : 0.45));
        // A symbol marks a round icon button, no symbol a text button; hoverControls() fills in
        // one or the other.
        if (!item.symbol.isEmpty()) {
            painter.setBrush(QColor(0, 0, 0, 153));
            painter.drawEllipse(item.rect);
            const QPixmap symbol = SymbolIcon::bundled(item.symbol).pixmap(int(iconSymbolSize), ratio, Qt::white);
            const QPointF at = item.rect.center() - QPointF(iconSymbolSize / 2, iconSymbolSize / 2);
            painter.drawPixmap(at, symbol);
        } else {
            painter.setBrush(QColor(255, 255, 255, 235));
            painter.drawRoundedRect(item.rect, item.rect.height() / 2, item.rect.height() / 2);
            painter.setFont(buttonFont());
            painter.setPen(Qt::black);
            painter.drawText(item.rect, Qt::AlignCenter, item.title);
            // Without this the next button's shape would get a black outline from the text pen.
            painter.setPen(Qt::NoPen);
        }
    }
    painter.setOpacity(opacity);
}

// Places the badge with badge(), then scales it about its own centre. The painter's state is saved
// around this because opacity, transform, font and pen all change.
void QuickAccessView::paintBadge(QPainter& painter)
{
    // The count stays on the badge while it shrinks away.
    const int count = m_status ? std::max(1, m_status->sensitiveCount()) : 1;
    const ControlItem item = badge(size(), count, true);
    painter.save();
    // The spring-in easing runs past 1 for a moment. Opacity is cut to its range while the scale
    // below may follow: progress 1.08 draws an opaque badge at 108 percent.
    painter.setOpacity(std::clamp(m_badgeProgress, 0.0, 1.0));
    painter.translate(item.rect.center());
    // The floor keeps the scale from coming so near zero that the transform can no longer be
    // inverted.
    const qreal scale = std::max(0.00001, m_badgeProgress);
    painter.scale(scale, scale);
    painter.translate(-item.rect.center());
    painter.setBrush(badgeColour);
    painter.drawRoundedRect(item.rect, item.rect.height() / 2, item.rect.height() / 2);
    const QPixmap symbol =
        SymbolIcon::bundled(item.symbol).pixmap(int(badgeSymbolSize), devicePixelRatioF(), Qt::white);
    const qreal left = item.rect.left() + badgeHorizontalPadding;
    painter.drawPixmap(QPointF(left, item.rect.center().y() - badgeSymbolSize / 2), symbol);
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    const QRectF text =
        item.rect.adjusted(badgeHorizontalPadding + badgeSymbolSize + badgeSymbolGap, 0, -badgeHorizontalPadding, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, item.title);
    painter.restore();
}

void QuickAccessView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void QuickAccessView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

// Sets at most one of `m_pressed` and `m_dragStart`. A disabled control sets neither, so pressing
// it neither runs anything nor drags the card.
void QuickAccessView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed.reset();
    m_dragStart.reset();
    const std::optional<ControlItem> control = controlAt(event->position());
    if (control) {
        if (control->enabled)
            m_pressed = control->control;
    } else {
        m_dragStart = event->position();
    }
    // Keeps the press from being passed on to a parent widget.
    event->accept();
}

void QuickAccessView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Compares the sum of the horizontal and vertical way. With a drag distance of 10, moving 4
    // and 5 points is still a click, 6 and 5 starts the drag.
    if ((event->position() - *m_dragStart).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, because startDrag() handles events until the drop and a
    // further move must not begin a second one.
    m_dragStart.reset();
    startDrag();
}

void QuickAccessView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragStart.reset();
    // Takes the armed control and disarms it in one step, before any action runs. A release of any
    // button ends the press.
    const std::optional<Control> pressed = std::exchange(m_pressed, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    // The control is looked up again at the release point: sliding off a button cancels the click,
    // and so does a badge that has appeared over it in the meantime.
    const std::optional<ControlItem> control = controlAt(event->position());
    if (control && control->control == *pressed && control->enabled)
        trigger(*pressed);
}

// Qt sends this in place of the second press. Since nothing is armed here, the release that
// follows runs nothing, and a quick double click on a button acts just once. On the bare image it
// opens the capture.
void QuickAccessView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed.reset();
    m_dragStart.reset();
    if (!controlAt(event->position()) && m_callbacks.onOpen)
        m_callbacks.onOpen();
}

bool QuickAccessView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<ControlItem> control = controlAt(help->pos());
        // Passing the control's rectangle makes the tooltip go away once the pointer leaves it.
        // Between controls, a tooltip still showing is hidden.
        if (control && !control->toolTip.isEmpty())
            QToolTip::showText(help->globalPos(), control->toolTip, this, control->rect.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// Maps a control to its callback and runs it if there is one. A new control needs its case here as
// well as its place in hoverControls() or badge().
void QuickAccessView::trigger(Control control)
{
    const std::function<void()>* action = nullptr;
    switch (control) {
    case Control::trash:
        action = &m_callbacks.onTrash;
        break;
    case Control::pin:
        action = &m_callbacks.onPin;
        break;
    case Control::share:
        action = &m_callbacks.onShare;
        break;
    case Control::close:
        action = &m_callbacks.onClose;
        break;
    case Control::copy:
        action = &m_callbacks.onCopy;
        break;
    case Control::open:
        action = &m_callbacks.onOpen;
        break;
    case Control::showInFolder:
        action = &m_callbacks.onShowInFinder;
        break;
    case Control::sensitiveBadge:
        action = &m_callbacks.onReviewSensitive;
        break;
    }
    if (action && *action)
        (*action)();
}

// The item has no owner yet; startDrag() hands it to the drag, and any other caller has to take it
// over.
QMimeData* QuickAccessView::dragData(const QUrl& fileURL)
{
    return new CaptureFileMimeData(fileURL);
}

void QuickAccessView::startDrag()
{
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData(m_fileURL));
    if (!m_image.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels and then marked with the ratio, so it stays sharp. At ratio 2 an
        // image of 3:2 becomes 240 x 160 pixels, shown as 120 x 80 points, with the pointer at its
        // centre, (60, 40).
        QPixmap preview = QPixmap::fromImage(m_image.scaledToWidth(qRound(120 * ratio), Qt::SmoothTransformation));
        preview.setDevicePixelRatio(ratio);
        drag->setPixmap(preview);
        drag->setHotSpot(QPoint(60, int(preview.height() / ratio / 2)));
    }
    // Only a copy is offered, so a receiver is not invited to move the capture file away. The call
    // returns when the drag has ended.
    drag->exec(Qt::CopyAction);
}

} // namespace stillwick
