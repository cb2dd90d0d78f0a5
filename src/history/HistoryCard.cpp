// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryCard.h"

#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace stillwick {
namespace {

// Measures and paints one card of the capture history: the thumbnail with its badge, selection
// ring and star, then name, date, source, tags and search snippet from top to bottom. Measuring
// and painting are separate passes over the same rows: heightWithoutSnippet() adds up the steps
// that paint() takes, so a change to a row or gap must be made in both. The snippet goes through
// layOutSnippet() in either case, which keeps the reserved and the drawn height equal as long as
// the width is the same. Square brackets in a snippet mark the matches; they steer the
// highlighting and are not drawn.
constexpr int kCornerRadius = 8;
constexpr int kImageInset = 6;
constexpr int kRingWidth = 3;
constexpr int kBadgeSize = 26;
constexpr int kStarSize = 13;
constexpr int kStarInset = 6;
constexpr int kTagSpacing = 4;
constexpr int kChipPaddingX = 6;
constexpr int kChipPaddingY = 2;
constexpr int kSnippetLines = 2;
// Shared by tagChips() and moreTags(), so that the chips and the number after them add up to all
// the tags.
constexpr int kShownTags = 3;

const QColor kFavouriteYellow(0xFF, 0xCC, 0x00);

QFont sized(int pixels, QFont::Weight weight = QFont::Normal)
{
    // Starts from the application's font on each call, so family and style follow it and only size
    // and weight are fixed here.
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QString abbreviatedDateFormat(const QLocale& locale)
{
    // The locale's long date without the weekday and with short month
    // names: "MMM d, yyyy", "d. MMM yyyy".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Four d's stand for the full weekday name in a Qt date format; the day of the month has one
    // or two and is left alone. "dddd, MMMM d, yyyy" loses "dddd, " here and ends as "MMM d,
    // yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // A weekday at the end of the format leaves the blank before it behind.
    return format.trimmed();
}

// A symbol with a soft dark shadow round it, as it must stand out on any
// thumbnail.
void drawShadowedSymbol(QPainter& painter, const QString& name, const QRect& rect, const QColor& color,
                        qreal shadowRadius)
{
    const SymbolIcon symbol = SymbolIcon::named(name);
    if (symbol.isNull())
        return;
    // The pixmaps are made for the device's pixel ratio so that they stay sharp on high-density
    // screens.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Only the width of the rectangle sets the symbol's size, so callers pass squares.
    const QPixmap shadow = symbol.pixmap(rect.width(), ratio, QColor(0, 0, 0, 84));
    const QPixmap shape = symbol.pixmap(rect.width(), ratio, color);
    const int steps = std::max(1, int(std::lround(shadowRadius)));
    painter.save();
    // Multiplied into the current opacity, not set outright, so that the dimmed star of a capture
    // that is no favourite gets an equally dimmed shadow.
    painter.setOpacity(painter.opacity() * 0.35);
    for (int dx = -steps; dx <= steps; ++dx) {
        for (int dy = -steps; dy <= steps; ++dy) {
            // The faint copies fill a disc of offsets and add up where they overlap, which makes
            // the shadow fade outwards. A radius of 2 draws 12 copies and 3 draws 28. The centre
            // is left out, as the symbol itself goes there.
            if (dx * dx + dy * dy <= steps * steps && (dx != 0 || dy != 0))
                painter.drawPixmap(rect.topLeft() + QPoint(dx, dy), shadow);
        }
    }
    // Restored before the symbol is drawn, or it would be as faint as its shadow.
    painter.restore();
    painter.drawPixmap(rect.topLeft(), shape);
}

// Lays the runs out `width` wide in at most two lines; the second ends in an
// ellipsis when the text goes on. Draws them at `origin` with a painter.
int layOutSnippet(const QString& snippet, int width, const QPalette* palette = nullptr, QPainter* painter = nullptr,
                  QPoint origin = {})
{
    // Measuring passes neither palette nor painter. A painter must come with a palette, as the
    // ellipsis takes its colour from it.
    const std::vector<HistoryCard::Run> runs = HistoryCard::highlightedSnippet(snippet);
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const HistoryCard::Run& run : runs) {
        QTextLayout::FormatRange range;
        // The range starts at the length of the text so far, so it has to be set before the run is
        // appended.
        range.start = int(text.size());
        range.length = int(run.text.size());
        if (run.highlighted) {
            // Bold is set when measuring too: it is wider and can move a line break, and with it
            // the height.
            range.format.setFontWeight(QFont::Bold);
            if (palette)
                range.format.setForeground(palette->color(QPalette::Highlight));
        } else if (palette) {
            range.format.setForeground(HistoryCard::secondaryColor(*palette));
        }
        formats << range;
        text += run.text;
    }
    QTextLayout layout(text, HistoryCard::smallFont());
    layout.setFormats(formats);
    QTextOption option;
    // Lets a word longer than the line, such as a web address, break inside instead of running
    // past the card.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int y = 0;
    int lines = 0;
    bool cut = false;
    // Only the lines shown are made: a line made and left unplaced would be
    // laid out by endLayout() at the top, as wide as the rest of the text,
    // over the first line and past the card.
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The last line leaves room for the ellipsis, should more follow.
        line.setLineWidth(lines == kSnippetLines - 1
                              ? width - QFontMetrics(HistoryCard::smallFont()).horizontalAdvance(QChar(0x2026))
                              : width);
        line.setPosition(QPointF(0, y));
        // Rounded up to whole pixels, so lines do not overlap and the sum is an integer height.
        y += int(std::ceil(line.height()));
        ++lines;
        if (lines == kSnippetLines) {
            // Trimmed, so that blanks left over after the second line do not bring up an ellipsis.
            cut = !QStringView(text).mid(line.textStart() + line.textLength()).trimmed().isEmpty();
            break;
        }
    }
    layout.endLayout();
    if (painter) {
        layout.draw(painter, origin);
        if (cut && lines > 0) {
            const QTextLine last = layout.lineAt(lines - 1);
            painter->setFont(HistoryCard::smallFont());
            painter->setPen(HistoryCard::secondaryColor(*palette));
            // Drawing at a point places the baseline, hence the ascent; the natural width puts the
            // dots right after the last visible character.
            painter->drawText(QPointF(origin.x() + last.naturalTextWidth(), origin.y() + last.y() + last.ascent()),
                              QString(QChar(0x2026)));
        }
    }
    return y;
}

} // namespace

// Splits the text at the brackets: "a [b] c" gives "a " plain, "b" highlighted and " c" plain.
std::vector<HistoryCard::Run> HistoryCard::highlightedSnippet(const QString& snippet)
{
    std::vector<Run> runs;
    QString buffer;
    bool inside = false;
    QString text = snippet;
    // Line breaks become blanks so that the text flows on and fills the two lines.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char('[') || c == QLatin1Char(']')) {
            // Skips empty runs, as "[]" or a bracket at the very start would make.
            if (!buffer.isEmpty()) {
                runs.push_back({buffer, inside});
                buffer.clear();
            }
            // Only the latest bracket counts; there is no nesting.
            inside = c == QLatin1Char('[');
            continue;
        }
        buffer += c;
    }
    // Text after the last bracket still has to be added; after a "[" that is never closed it stays
    // highlighted.
    if (!buffer.isEmpty())
        runs.push_back({buffer, inside});
    return runs;
}

bool HistoryCard::showsSnippet(const std::optional<QString>& snippet)
{
    // A snippet without a marked match is not shown. height(), snippetRect() and paint() all ask
    // here, so room is kept only for a snippet that is drawn.
    return snippet && snippet->contains(QLatin1Char('['));
}

QString HistoryCard::snippetToolTip(const QString& snippet)
{
    // The tooltip keeps line breaks and the whole text, which the card cuts to two lines.
    QString text = snippet;
    text.remove(QLatin1Char('['));
    text.remove(QLatin1Char(']'));
    return text;
}

QString HistoryCard::title(const Capture& capture)
{
    // Takes off only the last suffix: "Shot 1.2.png" becomes "Shot 1.2".
    return QFileInfo(capture.fileURL.fileName()).completeBaseName();
}

QString HistoryCard::detailLine(const Capture& capture)
{
    const CaptureContext& context = capture.context;
    QStringList parts;
    if (context.sourceURL)
        parts << context.sourceURL->host(QUrl::FullyEncoded);
    parts << context.sourceAppName.value_or(QString()) << context.windowTitle.value_or(QString())
          << QFileInfo(capture.fileURL.fileName()).suffix().toUpper();
    // Missing parts went in as empty strings and are dropped before joining, so no separator
    // stands alone: an app "Notes" with no address or title gives "Notes · PNG".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString HistoryCard::dateText(const QDateTime& createdAt)
{
    const QLocale locale;
    // Converted before the date and time are taken apart, as the day may change: 23:30 UTC is
    // already the next day at UTC+2.
    const QDateTime local = createdAt.toLocalTime();
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

std::optional<QString> HistoryCard::badgeSymbol(const Capture& capture)
{
    if (capture.kind != Capture::Kind::recording)
        return std::nullopt;
    // Compared in lower case, so "GIF" counts as well.
    if (QFileInfo(capture.fileURL.fileName()).suffix().toLower() == QLatin1String("gif"))
        return QStringLiteral("photo.stack");
    // paint() compares with this very name to add the dark disc, so change both together.
    return QStringLiteral("play.circle.fill");
}

QStringList HistoryCard::tagChips(const Capture& capture)
{
    return capture.tags.mid(0, kShownTags);
}

int HistoryCard::moreTags(const Capture& capture)
{
    // Five tags give 2, shown as "+2" after three chips; three or fewer give 0.
    return std::max(0, int(capture.tags.size()) - kShownTags);
}

QFont HistoryCard::nameFont()
{
    return sized(12, QFont::Medium);
}

QFont HistoryCard::smallFont()
{
    return sized(11);
}

QFont HistoryCard::tagFont()
{
    return sized(10);
}

QColor HistoryCard::secondaryColor(const QPalette& palette)
{
    // Derived from the palette's text colour, so it suits light and dark themes alike.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QColor HistoryCard::placeholderColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.1f);
    return color;
}

int HistoryCard::textTop(const QRect& card)
{
    return card.top() + thumbnailHeight + spacing;
}

int HistoryCard::heightWithoutSnippet(bool tagged)
{
    const int name = QFontMetrics(nameFont()).height();
    const int small = QFontMetrics(smallFont()).height();
    // A gap stands before each row and none after the last, while paint() adds one after each row.
    // The total plus one gap is therefore where paint() starts the snippet.
    int total = thumbnailHeight + spacing + name + spacing + small + spacing + small;
    // One row of chips, however many tags there are.
    if (tagged)
        total += spacing + QFontMetrics(tagFont()).height() + 2 * kChipPaddingY;
    return total;
}

int HistoryCard::height(const Capture& capture, const std::optional<QString>& snippet, int width)
{
    const int total = heightWithoutSnippet(!capture.tags.isEmpty());
    if (!showsSnippet(snippet))
        return total;
    // The width must be the one the card is painted with, since it decides whether the snippet
    // takes one line or two.
    return total + spacing + layOutSnippet(*snippet, width);
}

QRect HistoryCard::favouriteRect(const QRect& card)
{
    // 13 + 2 * 6 = 25 pixels a side; paint() takes the inset off again to place the star itself.
    const int side = kStarSize + 2 * kStarInset;
    return QRect(card.left() + card.width() - side, card.top(), side, side);
}

QRect HistoryCard::snippetRect(const QRect& card, const Content& content)
{
    if (!content.capture || !showsSnippet(content.snippet))
        return {};
    // Has to match the y that paint() has reached after the tags.
    const int top = card.top() + heightWithoutSnippet(!content.capture->tags.isEmpty()) + spacing;
    return QRect(card.left(), top, card.width(), layOutSnippet(*content.snippet, card.width()));
}

void HistoryCard::paint(QPainter& painter, const QRect& card, const Content& content, const QPalette& palette)
{
    // Returns before the painter's state is saved, so save and restore stay paired.
    if (!content.capture)
        return;
    const Capture& capture = *content.capture;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // 1. The thumbnail area.
    const QRectF area(card.left(), card.top(), card.width(), thumbnailHeight);
    QPainterPath rounded;
    rounded.addRoundedRect(area, kCornerRadius, kCornerRadius);
    // Filled even without a thumbnail, so the card keeps its shape, and visible round an image
    // that does not fill the area.
    painter.fillPath(rounded, placeholderColor(palette));
    if (!content.thumbnail.isNull()) {
        const QRectF inner = area.adjusted(kImageInset, kImageInset, -kImageInset, -kImageInset);
        QSizeF shown = QSizeF(content.thumbnail.size()) / content.thumbnail.devicePixelRatio();
        // Fits the image into the box without distortion, enlarging small ones too: 400 x 200 in a
        // box of 188 x 100 becomes 188 x 94, centred below.
        shown.scale(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
        painter.drawImage(target, content.thumbnail);
    }
    if (const std::optional<QString> badge = badgeSymbol(capture)) {
        const QRect badgeRect(int(area.center().x()) - kBadgeSize / 2, int(area.center().y()) - kBadgeSize / 2,
                              kBadgeSize, kBadgeSize);
        if (*badge == QLatin1String("play.circle.fill")) {
            // The symbol's second layer: the triangle in black at 0.4.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 102));
            // Drawn first so that it lies under the symbol; 4 pixels in on each side leaves a disc
            // of 18 within the 26.
            painter.drawEllipse(QRectF(badgeRect).adjusted(4, 4, -4, -4));
        }
        drawShadowedSymbol(painter, *badge, badgeRect, Qt::white, 3);
    }
    // The selection ring, inside the area's border.
    if (content.isSelected) {
        QPen ring(palette.color(QPalette::Highlight), kRingWidth);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so moving in by half its width, 1.5 pixels, keeps the
        // whole ring inside the area. The radius shrinks by the same amount to follow the corner.
        const qreal half = kRingWidth / 2.0;
        painter.drawRoundedRect(area.adjusted(half, half, -half, -half), kCornerRadius - half, kCornerRadius - half);
    }
    // The favourite star in the top-trailing corner.
    {
        const QRect star = favouriteRect(card).adjusted(kStarInset, kStarInset, -kStarInset, -kStarInset);
        painter.save();
        painter.setOpacity(capture.isFavourite ? 1.0 : 0.65);
        drawShadowedSymbol(painter, capture.isFavourite ? QStringLiteral("star.fill") : QStringLiteral("star"), star,
                           capture.isFavourite ? kFavouriteYellow : QColor(Qt::white), 2);
        painter.restore();
    }

    // 2.–4. Name, date and where it came from.
    int y = textTop(card);
    // Each call moves y down past its row, so the order of the calls is the order on the card.
    const auto line = [&](const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode elide) {
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRect(card.left(), y, card.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, elide, card.width()));
        y += metrics.height() + spacing;
    };
    // Shortened in the middle, so the start and end of a long name both stay readable.
    line(title(capture), nameFont(), palette.color(QPalette::WindowText), Qt::ElideMiddle);
    line(dateText(capture.createdAt), smallFont(), secondaryColor(palette), Qt::ElideRight);
    line(detailLine(capture), smallFont(), secondaryColor(palette), Qt::ElideRight);

    // 5. Tags.
    if (!capture.tags.isEmpty()) {
        const QFontMetrics metrics(tagFont());
        const int chipHeight = metrics.height() + 2 * kChipPaddingY;
        int x = card.left();
        painter.setFont(tagFont());
        QColor chipFill = palette.color(QPalette::Highlight);
        chipFill.setAlphaF(0.15f);
        for (const QString& tag : tagChips(capture)) {
            // QRect::right() is left + width - 1, hence the + 1. On a card from 0 with width 200,
            // a first chip of 60 puts x at 64 and leaves 136.
            const int room = card.right() + 1 - x;
            // Stops once the padding alone would use up the room, which also keeps the width given
            // to elidedText() above zero.
            if (room <= 2 * kChipPaddingX)
                break;
            // A long tag is cut to the rest of the row instead of wrapping, as the measured height
            // has one row only.
            const QString shown = metrics.elidedText(tag, Qt::ElideRight, room - 2 * kChipPaddingX);
            const QRectF chip(x, y, metrics.horizontalAdvance(shown) + 2 * kChipPaddingX, chipHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(chipFill);
            painter.drawRoundedRect(chip, chipHeight / 2.0, chipHeight / 2.0);
            painter.setPen(palette.color(QPalette::WindowText));
            painter.drawText(chip, Qt::AlignCenter, shown);
            x += int(std::ceil(chip.width())) + kTagSpacing;
        }
        if (const int more = moreTags(capture); more > 0) {
            painter.setPen(secondaryColor(palette));
            painter.drawText(QRect(x, y, card.right() + 1 - x, chipHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("+") + QString::number(more));
        }
        // The same chip height and gap that heightWithoutSnippet() counts for a tagged card.
        y += chipHeight + spacing;
    }

    // 6. The snippet.
    if (showsSnippet(content.snippet))
        layOutSnippet(*content.snippet, card.width(), &palette, &painter, QPoint(card.left(), y));
    // Gives the caller back its pen, brush, font and render hints, so the next card does not
    // inherit them.
    painter.restore();
}

} // namespace stillwick
