// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryGridView.h"

#include "history/HistoryCard.h"
#include "history/HistoryGridAccessibility.h"
#include "history/HistoryListModel.h"
#include "history/ThumbnailLoader.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace stillwick {

// Shows a model's captures as a scrolling grid of painted cards and turns clicks and keys into
// selection changes, drags and signals. relayout() works out the columns, the card width and the
// top and height of each line; cardRect(), rowAt() and visibleRows() only read these, so it has to
// run after a change of list, width or font. Painting asks the loader for the thumbnails of the
// cards in view, and its loaded signal brings the next paint. Outside relayout(), a row is a
// capture's index in the model and a line is one row of cards.
HistoryGridView::HistoryGridView(HistoryListModel& model, ThumbnailLoader& thumbnails, QWidget* parent)
    : QAbstractScrollArea(parent), m_model(model), m_thumbnails(thumbnails)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt then does not clear the background first, so paintEvent() has to fill the whole exposed
    // area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    verticalScrollBar()->setSingleStep(24);

    const auto changed = [this] {
        // A changed list may hold changed files: the cards on screen look at
        // theirs again.
        m_requested.clear();
        relayout();
        if (QAccessible::isActive()) {
            QAccessibleEvent event(viewport(), QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&event);
        }
    };
    connect(&m_model, &QAbstractItemModel::modelReset, this, changed);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, changed);
    // Even changed data needs a full relayout: a capture that gains its first tag can make its
    // line taller.
    connect(&m_model, &QAbstractItemModel::dataChanged, this, changed);
    // Selecting changes no geometry, so a repaint is enough.
    connect(&m_model, &HistoryListModel::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    HistoryCardsAccessible::install();
    connect(&m_model, &HistoryListModel::selectionChanged, this, [this] {
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent event(viewport(), QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&event);
    });
    connect(&m_thumbnails, &ThumbnailLoader::loaded, viewport(), qOverload<>(&QWidget::update));
    relayout();
}

HistoryGridView::~HistoryGridView() = default;

// The space for a thumbnail in device pixels: the height of 140 leaves 128, which is 256 at a
// pixel ratio of 2. A ratio below 1 counts as 1.
QSize HistoryGridView::thumbnailBox() const
{
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    const QSize inner(maximumCardWidth - 12, HistoryCard::thumbnailHeight - 12);
    return inner * ratio;
}

void HistoryGridView::relayout()
{
    const int width = viewport()->width();
    m_columns = HistoryListModel::columnsForWidth(width);
    // The model needs the same count, since moveSelection() is given an arrow but no columns.
    m_model.setColumns(m_columns);
    const int room = width - 2 * padding - (m_columns - 1) * gap;
    // The lower bound of 1 keeps the width positive when the viewport is narrower than its
    // margins. The column count must be at least 1, as it divides here and in cardRect().
    m_cardWidth = std::clamp(room / m_columns, 1, maximumCardWidth);
    const int gridWidth = m_columns * m_cardWidth + (m_columns - 1) * gap;
    // Once the cards are at their maximum width, the room left over is split evenly on both sides.
    m_left = std::max(padding, (width - gridWidth) / 2);

    const std::vector<Capture>& captures = m_model.captures();
    // Rounds up: 7 captures in 3 columns give (7 + 2) / 3 = 3 lines, the last with one card. Here
    // `row` counts lines, not captures.
    const int rows = int((captures.size() + std::size_t(m_columns) - 1) / std::size_t(m_columns));
    const int plain = HistoryCard::heightWithoutSnippet(false);
    const int tagged = HistoryCard::heightWithoutSnippet(true);
    // Without text hits the two heights above cover every card, and the model is not asked for a
    // snippet per capture.
    const bool searching = !m_model.textHits().isEmpty();
    m_rowTops.assign(std::size_t(rows), 0);
    m_rowHeights.assign(std::size_t(rows), 0);
    int y = padding;
    for (int row = 0; row < rows; ++row) {
        int height = 0;
        const std::size_t end = std::min(captures.size(), std::size_t(row + 1) * std::size_t(m_columns));
        for (std::size_t i = std::size_t(row) * std::size_t(m_columns); i < end; ++i) {
            const Capture& capture = captures[i];
            int card = capture.tags.isEmpty() ? plain : tagged;
            if (searching) {
                const std::optional<QString> snippet = m_model.snippet(capture);
                if (HistoryCard::showsSnippet(snippet))
                    card = HistoryCard::height(capture, snippet, m_cardWidth);
            }
            // The tallest card sets the height of its line, and cardRect() gives that height to
            // all cards in it.
            height = std::max(height, card);
        }
        m_rowTops[std::size_t(row)] = y;
        m_rowHeights[std::size_t(row)] = height;
        y += height + gap;
    }
    // y already counts a gap below the last line, which the bottom margin replaces. With a padding
    // of 20, a gap of 10 and one line of 200, y is 230 and the content 240 high.
    m_contentHeight = rows == 0 ? 0 : y - gap + padding;

    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // setRange() also pulls the scroll position back inside, so a list that got shorter is not
    // left scrolled past its end.
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    viewport()->update();
}

QRect HistoryGridView::cardRect(int row) const
{
    if (row < 0 || row >= int(m_model.captures().size()))
        return {};
    const int line = row / m_columns;
    const int column = row % m_columns;
    return QRect(m_left + column * (m_cardWidth + gap), m_rowTops[std::size_t(line)] - verticalScrollBar()->value(),
                 m_cardWidth, m_rowHeights[std::size_t(line)]);
}

// The reverse of cardRect(): the capture under a point of the viewport, or -1 in margins, gaps and
// the unused end of the last line.
int HistoryGridView::rowAt(QPoint point) const
{
    const int y = point.y() + verticalScrollBar()->value();
    const auto after = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), y);
    if (after == m_rowTops.begin())
        return -1;
    const int line = int(after - m_rowTops.begin()) - 1;
    if (y >= m_rowTops[std::size_t(line)] + m_rowHeights[std::size_t(line)])
        return -1;
    const int x = point.x() - m_left;
    // Has to come before the division, which rounds towards zero and would put a point just left
    // of the grid into column 0.
    if (x < 0)
        return -1;
    const int column = x / (m_cardWidth + gap);
    if (column >= m_columns || x - column * (m_cardWidth + gap) >= m_cardWidth)
        return -1;
    const int row = line * m_columns + column;
    // The last line may be short: of 7 captures in 3 columns, its second place would be row 7,
    // which does not exist.
    return row < int(m_model.captures().size()) ? row : -1;
}

// The first and last row in view, both included. When nothing is in view, last is less than first,
// so loops over the range do not run.
std::pair<int, int> HistoryGridView::visibleRows() const
{
    if (m_rowTops.empty())
        return {0, -1};
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // The first line whose bottom is below the top, to the last whose top is
    // above the bottom.
    int first = int(std::upper_bound(m_rowTops.begin(), m_rowTops.end(), top) - m_rowTops.begin()) - 1;
    first = std::max(0, first);
    // The top edge lies in the gap below this line, so the next one is the first in view.
    if (m_rowTops[std::size_t(first)] + m_rowHeights[std::size_t(first)] <= top)
        ++first;
    const int last = int(std::lower_bound(m_rowTops.begin(), m_rowTops.end(), bottom) - m_rowTops.begin()) - 1;
    const int count = int(m_model.captures().size());
    return {std::min(count, first * m_columns), std::min(count - 1, (last + 1) * m_columns - 1)};
}

// Asks only for files that were not in view at the last paint, so repainting does not repeat
// requests. Both rows must come from visibleRows(), as they index the list unchecked.
void HistoryGridView::requestThumbnails(int first, int last)
{
    QSet<QString> shown;
    const std::vector<Capture>& captures = m_model.captures();
    for (int row = first; row <= last; ++row) {
        const QString path = captures[std::size_t(row)].fileURL.toLocalFile();
        shown.insert(path);
        if (!m_requested.contains(path))
            m_thumbnails.request(path);
    }
    m_thumbnails.keepOnly(shown);
    // Replaced and not added to, so a card that scrolls out and back in is requested again.
    m_requested = std::move(shown);
}

void HistoryGridView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const auto [first, last] = visibleRows();
    // A hidden grid can still be painted, by grab() for one. It then draws the thumbnails there
    // are and requests none.
    if (isVisible())
        requestThumbnails(first, last);
    const std::vector<Capture>& captures = m_model.captures();
    const QSet<QUuid>& selection = m_model.selection();
    for (int row = first; row <= last; ++row) {
        const QRect card = cardRect(row);
        if (!card.intersects(event->rect()))
            continue;
        const Capture& capture = captures[std::size_t(row)];
        HistoryCard::Content content;
        content.capture = &capture;
        content.isSelected = selection.contains(capture.id);
        content.snippet = m_model.snippet(capture);
        content.thumbnail = m_thumbnails.thumbnail(capture.fileURL.toLocalFile());
        HistoryCard::paint(painter, card, content, palette());
    }
}

void HistoryGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void HistoryGridView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // The pixel ratio belongs to the screen the grid is on now, so the box is set on each show,
    // before the paint that requests thumbnails.
    m_thumbnails.setBox(thumbnailBox());
    relayout();
}

void HistoryGridView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    // Shown again, the cards look at their files again.
    m_requested.clear();
    m_thumbnails.keepOnly({});
}

void HistoryGridView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Card heights may follow the font and style, so the line tops have to be worked out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange
        || event->type() == QEvent::StyleChange)
        relayout();
}

void HistoryGridView::mousePressEvent(QMouseEvent* event)
{
    // Cleared on every press, so that one on a star or in a gap cannot start a drag with an
    // earlier press's row.
    m_pressedRow = -1;
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    if (row < 0)
        return;
    const Capture& capture = m_model.captures()[std::size_t(row)];
    // Checked before selecting: a click on the star leaves the selection alone and starts no drag.
    if (HistoryCard::favouriteRect(cardRect(row)).contains(at)) {
        Q_EMIT favouriteToggled(capture);
        return;
    }
    m_model.select(capture.id, event->modifiers().testFlag(Qt::ControlModifier));
    m_pressedRow = row;
    m_pressPosition = at;
}

void HistoryGridView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressedRow < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // Until the pointer has moved this far the press still counts as a click.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    const int row = m_pressedRow;
    // Cleared before the drag, whose exec() runs its own event loop and may swallow the release. A
    // later move would otherwise start the drag again.
    m_pressedRow = -1;
    startDrag(row);
}

void HistoryGridView::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedRow = -1;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// Qt sends this in place of the second press, so the first has already selected the card. On the
// star, that first press has toggled it once and nothing opens.
void HistoryGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    if (row < 0 || HistoryCard::favouriteRect(cardRect(row)).contains(at))
        return;
    Q_EMIT openRequested(m_model.captures()[std::size_t(row)]);
}

// The caller owns the result; startDrag() passes it on to the QDrag.
QMimeData* HistoryGridView::dragData(const Capture& capture)
{
    auto* data = new QMimeData;
    // A file that cannot be read is dragged as nothing.
    if (QFileInfo(capture.fileURL.toLocalFile()).isReadable())
        data->setUrls({capture.fileURL});
    return data;
}

void HistoryGridView::startDrag(int row)
{
    const Capture capture = m_model.captures()[std::size_t(row)];
    // Not deleted here: Qt does that itself once the drag is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData(capture));
    const QImage thumbnail = m_thumbnails.thumbnail(capture.fileURL.toLocalFile());
    if (!thumbnail.isNull()) {
        // Fits the image into 120 by 80 logical pixels. At a ratio of 2 the box is 240 by 160, so
        // a square thumbnail becomes 160 by 160 device pixels, shows as 80 by 80 and has its hot
        // spot at 40, 40.
        QPixmap pixmap = QPixmap::fromImage(
            thumbnail.scaled(QSize(120, 80) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        drag->setPixmap(pixmap);
        drag->setHotSpot(
            QPoint(int(pixmap.deviceIndependentSize().width() / 2), int(pixmap.deviceIndependentSize().height() / 2)));
    }
    drag->exec(Qt::CopyAction);
}

void HistoryGridView::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = rowAt(viewport()->mapFrom(this, event->pos()));
    if (row < 0)
        return;
    Q_EMIT contextMenuRequested(m_model.captures()[std::size_t(row)], event->globalPos());
}

void HistoryGridView::keyPressEvent(QKeyEvent* event)
{
    const auto arrow = [&]() -> std::optional<HistoryListModel::Arrow> {
        switch (event->key()) {
        case Qt::Key_Left:
            return HistoryListModel::Arrow::left;
        case Qt::Key_Right:
            return HistoryListModel::Arrow::right;
        case Qt::Key_Up:
            return HistoryListModel::Arrow::up;
        case Qt::Key_Down:
            return HistoryListModel::Arrow::down;
        default:
            return std::nullopt;
        }
    }();
    if (arrow && event->modifiers() == Qt::NoModifier) {
        if (m_model.moveSelection(*arrow))
            return;
        // The selection did not move, so the key is left for the parent widget.
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With nothing selected there is nothing to open, and the key goes to the parent as well.
        if (m_model.selectedCaptures().empty()) {
            event->ignore();
            return;
        }
        Q_EMIT openSelectionRequested();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // Unlike Enter, this is sent with an empty selection too, so the receiver has to cope with
        // one.
        Q_EMIT trashSelectionRequested();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

bool HistoryGridView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        QString text;
        if (row >= 0) {
            const Capture& capture = m_model.captures()[std::size_t(row)];
            const QRect card = cardRect(row);
            HistoryCard::Content content;
            content.capture = &capture;
            content.snippet = m_model.snippet(capture);
            // The star is tested before the snippet. The snippet is dereferenced only for a point
            // inside snippetRect(), which therefore has to be empty for a card that shows none.
            if (HistoryCard::favouriteRect(card).contains(help->pos()))
                text = capture.isFavourite ? QStringLiteral("Remove from favourites")
                                           : QStringLiteral("Add to favourites");
            else if (HistoryCard::snippetRect(card, content).contains(help->pos()))
                text = HistoryCard::snippetToolTip(*content.snippet);
        }
        // Without a text, a tooltip left from the star or a snippet is taken away.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace stillwick
