// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryView.h"

#include "history/HistoryCard.h"
#include "history/HistoryGridView.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryListModel.h"
#include "history/HistoryQuery.h"
#include "history/HistoryRenameSheet.h"
#include "history/HistorySearch.h"
#include "history/HistoryStore.h"
#include "history/SegmentedControl.h"
#include "history/TagPopover.h"
#include "history/ThumbnailLoader.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace stillwick {
namespace {

// Builds the history window's content, a filter toolbar above a grid of captures or an empty-state
// message, and turns what the user does there into changes of the store. Filter controls copy the
// model's query, change one field and set it back; typed text also goes to the search, whose hits
// return to the model later. Store signals refresh the model, and the model's row and selection
// signals then update the empty state and the selection buttons. Renaming, tagging and trashing go
// to the store, while opening, sharing, copying and the like go to handlers in m_actions, which
// may be unset.
constexpr int kToolbarInset = 12;
constexpr int kKindWidth = 270;
constexpr int kPeriodWidth = 120;
constexpr int kTagWidth = 130;
constexpr int kSearchWidth = 220;

// The colour is painted into the pixmaps here, so an icon made once keeps it when the palette
// changes later. Without a valid tint the button text colour is used, and an unknown symbol name
// gives an empty icon. The two ratios serve normal and high-density screens.
QIcon symbolIcon(const QString& name, const QPalette& palette, const QColor& tint = QColor())
{
    const SymbolIcon symbol = SymbolIcon::named(name);
    if (symbol.isNull())
        return {};
    QIcon icon;
    const QColor colour = tint.isValid() ? tint : palette.color(QPalette::ButtonText);
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(symbol.pixmap(16, ratio, colour));
    return icon;
}

// Works on a copy of the label's palette and changes only the text role. The colour is computed
// once, at the time of the call.
void setSecondary(QLabel* label)
{
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, HistoryCard::secondaryColor(colors));
    label->setPalette(colors);
}

// The small spinning indicator that says the indexer is reading.
class ActivityIndicator : public QWidget {
public:
    explicit ActivityIndicator(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_timer.setInterval(80);
        // Twelve steps of 80 ms make one turn in 960 ms. The step stays within 0 to 11, which the
        // alpha formula in paintEvent counts on.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs only while the widget is shown, so hiding the indicator through
    // updateIndexingNote also ends its repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor colour = palette().color(QPalette::WindowText);
            // Alpha runs from 0.15 to 1.0 around the ring. With m_step at 3, spoke 2 gives (2 - 3
            // + 12) % 12 = 11 and is opaque, while spoke 3 gives 0 and is faintest. Adding 12
            // keeps the left side of % from going negative, where C++ would return a negative
            // remainder.
            colour.setAlphaF(float(0.15 + 0.85 * ((i - m_step + 12) % 12) / 11.0));
            painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
            painter.rotate(30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

// Decides what the page item of the context menu does with a capture's source address. Web
// addresses are opened, local files are shown in their folder, and other schemes get none, which
// leaves the item visible but disabled.
HistoryView::PageAction HistoryView::pageAction(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return PageAction::open;
    if (address.isLocalFile())
        return PageAction::reveal;
    return PageAction::none;
}

// The host is taken in its encoded form, so an international name appears in its ASCII spelling.
// An address without a host, such as that of a local file, reads "Open Page".
QString HistoryView::pageTitle(const QUrl& address)
{
    const QString host = address.host(QUrl::FullyEncoded);
    return QStringLiteral("Open ") + (host.isEmpty() ? QStringLiteral("Page") : host);
}

// The order of the steps matters: makeToolbar creates the search field, tag picker, selection
// group and indexing note that later lines connect or update. The grid takes the model and the
// thumbnail loader by reference, so those members must be initialised before it. `indexer` may be
// null; the note then shows whatever m_pendingCount started with.
HistoryView::HistoryView(HistoryStore& store, HistoryIndexer* indexer, SearchIndex& index, Actions actions,
                         QWidget* parent)
    : QWidget(parent),
      m_store(store),
      m_actions(std::move(actions)),
      m_model(new HistoryListModel(store, this)),
      m_search(new HistorySearch(index, this)),
      m_thumbnails(new ThumbnailLoader(QSize(268, 128), this)),
      m_grid(new HistoryGridView(*m_model, *m_thumbnails, this))
{
    // The view takes the keyboard itself while the empty state is up, so that keyPressEvent can
    // still pass typing on to the search field.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerColors = divider->palette();
    dividerColors.setColor(QPalette::WindowText, HistoryCard::placeholderColor(dividerColors));
    divider->setPalette(dividerColors);
    column->addWidget(divider);

    // The grid and the empty state share one place; syncFromModel picks which of them is on top.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_grid);
    m_emptyState = new QWidget(this);
    m_emptyState->setAutoFillBackground(true);
    m_emptyState->setBackgroundRole(QPalette::Base);
    {
        auto* empty = new QVBoxLayout(m_emptyState);
        empty->setSpacing(8);
        empty->addStretch(1);
        m_emptySymbol = new QLabel(m_emptyState);
        m_emptySymbol->setAlignment(Qt::AlignCenter);
        m_emptyTitle = new QLabel(m_emptyState);
        m_emptyTitle->setAlignment(Qt::AlignCenter);
        QFont title = m_emptyTitle->font();
        title.setPixelSize(20);
        title.setWeight(QFont::DemiBold);
        m_emptyTitle->setFont(title);
        m_emptyDescription = new QLabel(m_emptyState);
        m_emptyDescription->setAlignment(Qt::AlignCenter);
        m_emptyDescription->setWordWrap(true);
        QFont description = m_emptyDescription->font();
        description.setPixelSize(13);
        m_emptyDescription->setFont(description);
        setSecondary(m_emptyDescription);
        empty->addWidget(m_emptySymbol);
        empty->addSpacing(4);
        empty->addWidget(m_emptyTitle);
        empty->addWidget(m_emptyDescription);
        empty->addStretch(1);
    }
    m_stack->addWidget(m_emptyState);
    column->addWidget(m_stack, 1);

    // The search runs on what is typed; its hits narrow and rank the list.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Any change of the text ends the replace mode set by focusForOpening. Without this, each
        // later character sent through typeIntoSearch would wipe the one before it.
        m_typingReplacesSearch = false;
        HistoryQuery query = m_model->query();
        query.text = text;
        m_model->setQuery(query);
        m_search->searchAfterTyping(text);
    });
    connect(m_search, &HistorySearch::hitsChanged, this,
            [this] { m_model->setTextHits(m_search->textHits(), m_search->rankedPaths()); });
    m_search->searchAfterTyping(m_searchField->text());

    // The store says which captures came, went or changed: the grid moves
    // only those cards. A list read anew starts the grid over.
    connect(&m_store, &HistoryStore::capturesReset, m_model, &HistoryListModel::reload);
    connect(&m_store, &HistoryStore::capturesAdded, m_model, &HistoryListModel::refresh);
    connect(&m_store, &HistoryStore::capturesRemoved, m_model, &HistoryListModel::refresh);
    connect(&m_store, &HistoryStore::capturesUpdated, m_model, &HistoryListModel::refresh);
    connect(&m_store, &HistoryStore::capturesChanged, this, &HistoryView::updateTagPicker);

    // Only resets, insertions and removals can take the list to or from zero rows, so these are
    // the signals that decide between the grid and the empty state.
    connect(m_model, &QAbstractItemModel::modelReset, this, &HistoryView::syncFromModel);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &HistoryView::syncFromModel);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &HistoryView::syncFromModel);
    connect(m_model, &HistoryListModel::selectionChanged, this, &HistoryView::updateSelectionGroup);

    if (indexer) {
        m_pendingCount = indexer->pendingCount();
        connect(indexer, &HistoryIndexer::pendingCountChanged, this, [this](int count) {
            // The old count must be read before updateIndexingNote overwrites it. A drop from 5 to
            // 4 with text in the query runs the search again; a rise from 4 to 6 does not. The
            // zero timer puts that search off until control is back in the event loop.
            const int before = m_pendingCount;
            updateIndexingNote(count);
            // Captures that have just been read join the results.
            if (count < before && !m_model->query().text.isEmpty())
                QTimer::singleShot(0, m_search, &HistorySearch::searchImmediately);
        });
    }
    updateIndexingNote(m_pendingCount);

    // Lets eventFilter see key presses before the grid handles them.
    m_grid->installEventFilter(this);
    connect(m_grid, &HistoryGridView::openRequested, this, &HistoryView::openCapture);
    connect(m_grid, &HistoryGridView::favouriteToggled, this, &HistoryView::toggleFavourite);
    connect(m_grid, &HistoryGridView::contextMenuRequested, this, &HistoryView::showContextMenu);
    connect(m_grid, &HistoryGridView::trashSelectionRequested, this, &HistoryView::trashSelection);
    connect(m_grid, &HistoryGridView::openSelectionRequested, this, [this] {
        for (const Capture& capture : m_model->selectedCaptures())
            openCapture(capture);
    });

    // The signals connected above report only later changes, so the present state of the store and
    // the model is taken over here by hand.
    updateTagPicker();
    updateSelectionGroup();
    syncFromModel();
}

HistoryView::~HistoryView() = default;

QWidget* HistoryView::makeToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kToolbarInset, kToolbarInset, kToolbarInset, kToolbarInset);
    row->setSpacing(8);

    // The segments follow the order of allCases, and the handler below uses the clicked index to
    // look up the same sequence. Both must keep using it, or a segment would select another kind.
    QStringList kinds;
    for (const HistoryQuery::Kind kind : allCases<HistoryQuery::Kind>())
        kinds << HistoryQuery::title(kind);
    m_kindPicker = new SegmentedControl(kinds, bar);
    m_kindPicker->setFixedWidth(kKindWidth);
    m_kindPicker->setAccessibleName(QStringLiteral("Show"));
    connect(m_kindPicker, &SegmentedControl::activated, this, [this](int index) {
        HistoryQuery query = m_model->query();
        query.kind = allCases<HistoryQuery::Kind>()[std::size_t(index)];
        m_model->setQuery(query);
    });
    row->addWidget(m_kindPicker);

    m_favouritesToggle = new QToolButton(bar);
    m_favouritesToggle->setCheckable(true);
    m_favouritesToggle->setAutoRaise(true);
    m_favouritesToggle->setToolTip(QStringLiteral("Show only favourites"));
    m_favouritesToggle->setAccessibleName(QStringLiteral("Show only favourites"));
    // Reads the button's own state, so it serves both for the first icon and for each toggle;
    // toggled is emitted after the state has changed. It has to be called once directly because
    // nothing is toggled at the start.
    const auto starIcon = [this] {
        const bool on = m_favouritesToggle->isChecked();
        m_favouritesToggle->setIcon(symbolIcon(on ? QStringLiteral("star.fill") : QStringLiteral("star"), palette(),
                                               on ? QColor(0xFF, 0xB3, 0x00) : QColor()));
    };
    connect(m_favouritesToggle, &QToolButton::toggled, this, [this, starIcon](bool on) {
        starIcon();
        HistoryQuery query = m_model->query();
        query.favouritesOnly = on;
        m_model->setQuery(query);
    });
    starIcon();
    row->addWidget(m_favouritesToggle);

    m_periodPicker = new QComboBox(bar);
    m_periodPicker->setAccessibleName(QStringLiteral("When"));
    for (const HistoryQuery::Period period : allCases<HistoryQuery::Period>())
        m_periodPicker->addItem(HistoryQuery::title(period));
    m_periodPicker->setFixedWidth(kPeriodWidth);
    // The activated signal comes from a choice by the user, not from setting the index in code. As
    // with the kinds, the index is looked up in the allCases order the box was filled in.
    connect(m_periodPicker, &QComboBox::activated, this, [this](int index) {
        HistoryQuery query = m_model->query();
        query.period = allCases<HistoryQuery::Period>()[std::size_t(index)];
        m_model->setQuery(query);
    });
    row->addWidget(m_periodPicker);

    m_tagPicker = new QComboBox(bar);
    m_tagPicker->setAccessibleName(QStringLiteral("Tag"));
    m_tagPicker->setFixedWidth(kTagWidth);
    // Because activated ignores changes made in code, updateTagPicker can clear and refill this
    // box without altering the query.
    connect(m_tagPicker, &QComboBox::activated, this, [this](int index) {
        HistoryQuery query = m_model->query();
        // Item 0 is "Any tag" and means no tag filter. Any later index takes its tag from the
        // item's text, so the items must hold the bare tag names.
        query.tag = index <= 0 ? std::nullopt : std::optional<QString>(m_tagPicker->itemText(index));
        m_model->setQuery(query);
    });
    row->addWidget(m_tagPicker);

    row->addStretch(1);

    // Hidden as a whole by updateSelectionGroup while nothing is selected.
    m_selectionGroup = new QWidget(bar);
    {
        auto* group = new QHBoxLayout(m_selectionGroup);
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(6);
        m_selectionCount = new QLabel(m_selectionGroup);
        setSecondary(m_selectionCount);
        group->addWidget(m_selectionCount);
        auto* favourite = new QToolButton(m_selectionGroup);
        favourite->setAutoRaise(true);
        favourite->setIcon(symbolIcon(QStringLiteral("star"), palette()));
        favourite->setToolTip(QStringLiteral("Favourite or unfavourite the selection"));
        favourite->setAccessibleName(favourite->toolTip());
        connect(favourite, &QToolButton::clicked, this, &HistoryView::favouriteSelection);
        group->addWidget(favourite);
        m_tagButton = new QToolButton(m_selectionGroup);
        m_tagButton->setAutoRaise(true);
        m_tagButton->setIcon(symbolIcon(QStringLiteral("tag"), palette()));
        m_tagButton->setToolTip(QStringLiteral("Add a tag to the selection"));
        m_tagButton->setAccessibleName(m_tagButton->toolTip());
        connect(m_tagButton, &QToolButton::clicked, this, &HistoryView::beginTagging);
        group->addWidget(m_tagButton);
        auto* trash = new QPushButton(QStringLiteral("Move to Trash"), m_selectionGroup);
        // Keeps a surrounding dialog from choosing this as the button that Return presses.
        trash->setAutoDefault(false);
        connect(trash, &QPushButton::clicked, this, &HistoryView::trashSelection);
        group->addWidget(trash);
    }
    row->addWidget(m_selectionGroup);

    m_indexingNote = new ActivityIndicator(bar);
    row->addWidget(m_indexingNote);

    m_searchField = new QLineEdit(bar);
    m_searchField->setPlaceholderText(QStringLiteral("Search text in captures, apps, windows"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(kSearchWidth);
    m_searchField->addAction(symbolIcon(QStringLiteral("magnifyingglass"), palette()), QLineEdit::LeadingPosition);
    row->addWidget(m_searchField);
    return bar;
}

// Brings the page shown in line with the model's row count. The texts are set only when the list
// is empty, and tell a store without captures from filters that match nothing.
void HistoryView::syncFromModel()
{
    const bool empty = m_model->rowCount() == 0;
    if (empty) {
        const bool noCaptures = m_store.captures().empty();
        m_emptyTitle->setText(noCaptures ? QStringLiteral("No captures yet") : QStringLiteral("No matches"));
        m_emptyDescription->setText(noCaptures ? QStringLiteral("Screenshots and recordings you take appear here.")
                                               : QStringLiteral("Try another filter, tag or search."));
        // The symbol depends on the favourites filter alone, so the star also appears when the
        // store holds no captures.
        const QString symbol =
            m_model->query().favouritesOnly ? QStringLiteral("star") : QStringLiteral("photo.on.rectangle.angled");
        const SymbolIcon icon = SymbolIcon::named(symbol);
        const qreal ratio = devicePixelRatioF();
        m_emptySymbol->setPixmap(icon.pixmap(44, ratio, HistoryCard::secondaryColor(palette())));
    }
    // Keep the keyboard where it was when the grid goes or comes back.
    const bool gridHadFocus = m_grid->hasFocus();
    // The focus is read before this switch because hiding a widget that has the keyboard makes it
    // lose it. The view then takes it, and typing still reaches the search.
    m_stack->setCurrentWidget(empty ? m_emptyState : static_cast<QWidget*>(m_grid));
    if (gridHadFocus && empty)
        setFocus();
}

bool HistoryView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_emptyState;
}

// The label keeps its last text while the grid is shown, so the page is checked first and an empty
// string returned then.
QString HistoryView::emptyTitle() const
{
    return showsEmptyState() ? m_emptyTitle->text() : QString();
}

void HistoryView::updateSelectionGroup()
{
    const qsizetype count = m_model->selection().size();
    m_selectionCount->setText(QString::number(count) + QStringLiteral(" selected"));
    m_selectionGroup->setVisible(count > 0);
}

// Offers the tags now in use and marks the one in the query, without changing the query. The fixed
// first item shifts the tags by one: with two tags and the second chosen, the index is 1 + 1 = 2.
void HistoryView::updateTagPicker()
{
    const QStringList tags = HistoryQuery::allTags(m_store.captures());
    const std::optional<QString>& chosen = m_model->query().tag;
    QStringList items{QStringLiteral("Any tag")};
    items << tags;
    QStringList current;
    for (int i = 0; i < m_tagPicker->count(); ++i)
        current << m_tagPicker->itemText(i);
    // The box is refilled only if its items differ, so a store change that leaves the tags alone,
    // such as a rename, does not disturb it.
    if (current != items) {
        m_tagPicker->clear();
        m_tagPicker->addItems(items);
    }
    // A tag no capture holds any more shows as no choice, and still filters.
    if (!chosen)
        m_tagPicker->setCurrentIndex(0);
    else
        m_tagPicker->setCurrentIndex(tags.contains(*chosen) ? int(tags.indexOf(*chosen)) + 1 : -1);
    m_tagPicker->setVisible(!tags.isEmpty());
}

// Also stores the count, which the indexer's handler compares with the next one to see whether
// captures have been read since.
void HistoryView::updateIndexingNote(int pendingCount)
{
    m_pendingCount = pendingCount;
    m_indexingNote->setVisible(pendingCount >= 1);
    const QString note =
        QStringLiteral("Reading text in ") + QString::number(pendingCount) + QStringLiteral(" captures for search");
    m_indexingNote->setToolTip(note);
    m_indexingNote->setAccessibleName(note);
}

void HistoryView::focusGrid()
{
    if (showsEmptyState())
        setFocus(Qt::OtherFocusReason);
    else
        m_grid->setFocus(Qt::OtherFocusReason);
}

void HistoryView::focusForOpening()
{
    focusGrid();
    // Not a selection in the field: the field gives it up when the window
    // becomes active without the field having the keyboard.
    m_typingReplacesSearch = true;
}

// Returning true uses up a key that went into the search. Other keys, such as the arrows, go on to
// the grid.
bool HistoryView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress && typeIntoSearch(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Reached when the view itself has the keyboard, as it does in the empty state.
void HistoryView::keyPressEvent(QKeyEvent* event)
{
    if (!typeIntoSearch(event))
        QWidget::keyPressEvent(event);
}

// Sends a typed character to the search field and returns whether it did. Shift is allowed, for
// capitals, while Ctrl, Alt and Meta combinations are left for shortcuts.
bool HistoryView::typeIntoSearch(QKeyEvent* event)
{
    const QString text = event->text();
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Keys without text, such as the arrows, and the space bar fail the first test, which also
    // keeps front() from being called on an empty string. Control characters such as that of
    // Backspace fail the second.
    if (text.trimmed().isEmpty() || !text.front().isPrint())
        return false;
    m_searchField->setFocus(Qt::OtherFocusReason);
    // Inserting replaces a selection. With "cat" in the field, typing "d" gives "d" in replace
    // mode and "catd" otherwise. The field has the keyboard from here on, so the next keys reach
    // it directly.
    if (m_typingReplacesSearch)
        m_searchField->selectAll();
    else
        m_searchField->end(false);
    m_searchField->insert(text);
    return true;
}

void HistoryView::openCapture(const Capture& capture)
{
    if (m_actions.open)
        m_actions.open(capture);
}

// Sets the opposite of the mark in the capture passed in. From the context menu that is the mark
// as it was when the menu was built, matching the item's wording.
void HistoryView::toggleFavourite(const Capture& capture)
{
    m_store.setFavourite(!capture.isFavourite, {capture.id});
}

void HistoryView::trashSelection()
{
    m_model->trashSelection();
}

void HistoryView::favouriteSelection()
{
    m_model->favouriteSelection();
}

// Opens a popover at the tag button, closing an earlier one first. The tag is applied by
// addTagToSelection once the popover asks for it.
void HistoryView::beginTagging()
{
    if (m_tagPopover)
        m_tagPopover->close();
    // The button may have just appeared with the selection.
    m_selectionGroup->layout()->activate();
    if (QLayout* row = m_selectionGroup->parentWidget()->layout())
        row->activate();
    m_tagPopover = new TagPopover(this);
    connect(m_tagPopover, &TagPopover::addRequested, this, &HistoryView::addTagToSelection);
    // The handler remembers which popover it belongs to, so a late closed signal from an earlier
    // one does not clear the pointer to its successor.
    QPointer<TagPopover> popover = m_tagPopover;
    connect(m_tagPopover, &TagPopover::closed, this, [this, popover] {
        if (m_tagPopover == popover)
            m_tagPopover = nullptr;
    });
    // A button that is not on screen gives no place to point at, so the search field stands in for
    // it.
    m_tagPopover->popUp(m_tagButton->isVisible() ? static_cast<QWidget*>(m_tagButton) : m_searchField);
}

// The selection is read when the tag is entered, not when the popover opened.
void HistoryView::addTagToSelection(const QString& tag)
{
    m_store.addTag(tag, m_model->selection());
    if (m_tagPopover)
        m_tagPopover->close();
}

// Replaces a sheet that is still open. Only the capture's id stays with the sheet, because the
// store's list may change before the name is confirmed.
void HistoryView::startRename(const Capture& capture)
{
    if (m_renameSheet)
        m_renameSheet->deleteLater();
    m_renameSheet = new HistoryRenameSheet(HistoryCard::title(capture), window());
    m_renameSheet->setError(std::nullopt);
    const QUuid id = capture.id;
    connect(m_renameSheet, &HistoryRenameSheet::commitRequested, this, &HistoryView::commitRename);
    connect(m_renameSheet, &HistoryRenameSheet::cancelRequested, this, &HistoryView::cancelRename);
    m_renameSheet->setProperty("captureId", id);
    m_renameSheet->open();
}

// Looks the capture up again by id and closes the sheet if it has left the list. A message from
// the store keeps the sheet open with the text shown; no message means the name was changed or
// there was nothing to do, and the sheet closes.
void HistoryView::commitRename(const QString& newName)
{
    if (!m_renameSheet)
        return;
    const QUuid id = m_renameSheet->property("captureId").toUuid();
    const auto& captures = m_store.captures();
    const auto it = std::find_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.id == id; });
    if (it == captures.end()) {
        cancelRename();
        return;
    }
    const std::optional<QString> message = m_store.rename(*it, newName);
    if (message) {
        m_renameSheet->setError(message);
        return;
    }
    cancelRename();
}

// Closes the sheet after a successful rename as well as after a cancel. The member is cleared
// first, so a call that arrives during hiding finds nothing to do. Deletion is deferred because
// this runs inside a signal of the sheet itself.
void HistoryView::cancelRename()
{
    if (!m_renameSheet)
        return;
    HistoryRenameSheet* sheet = m_renameSheet;
    m_renameSheet = nullptr;
    sheet->hide();
    sheet->deleteLater();
}

// Builds a menu for one capture and leaves showing and deleting it to the caller, though the view
// owns it as parent. The actions hold copies of the capture or its values, since the store's list
// may change while the menu is open.
QMenu* HistoryView::contextMenu(const Capture& capture)
{
    auto* menu = new QMenu(this);
    // An item without an action is still added, but disabled. The `enabled` flag is for actions
    // that are set yet would do nothing.
    const auto item = [menu](const QString& title, const std::function<void()>& action, bool enabled = true) {
        QAction* added = menu->addAction(title);
        added->setEnabled(enabled && action);
        if (action)
            QObject::connect(added, &QAction::triggered, menu, action);
        return added;
    };
    const bool isRecording = capture.kind == Capture::Kind::recording;
    QPointer<HistoryView> self(this);
    // Binds a method of the view to a copy of the capture. The guarded pointer turns the action
    // into a no-op once the view is gone.
    const auto with = [self, capture](void (HistoryView::*method)(const Capture&)) -> std::function<void()> {
        return [self, capture, method] {
            if (self)
                (self->*method)(capture);
        };
    };

    item(isRecording ? QStringLiteral("Play") : QStringLiteral("Annotate"), with(&HistoryView::openCapture),
         bool(m_actions.open));
    item(capture.isFavourite ? QStringLiteral("Remove from Favourites") : QStringLiteral("Add to Favourites"),
         with(&HistoryView::toggleFavourite));
    item(QStringLiteral("Rename…"), with(&HistoryView::startRename));

    QMenu* tags = menu->addMenu(QStringLiteral("Tags"));
    QObject::connect(tags->addAction(QStringLiteral("Add Tag…")), &QAction::triggered, menu,
                     with(&HistoryView::addTagFromMenu));
    if (!capture.tags.isEmpty()) {
        tags->addSeparator();
        for (const QString& tag : capture.tags) {
            QObject::connect(tags->addAction(QStringLiteral("Remove ") + tag), &QAction::triggered, menu,
                             [self, tag, id = capture.id] {
                                 if (self)
                                     self->m_store.removeTag(tag, {id});
                             });
        }
    }

    // An unset handler becomes an empty function, which `item` shows as a disabled entry; wrapping
    // it regardless would give an enabled entry that calls nothing.
    const auto pass = [capture](const auto& action) -> std::function<void()> {
        if (!action)
            return {};
        return [action, capture] { action(capture); };
    };
    item(QStringLiteral("Copy"), pass(m_actions.copy));
    item(QStringLiteral("Share…"), m_actions.share ? with(&HistoryView::share) : std::function<void()>());
    // The cloud folder is asked for each time a menu is built. If there is none the entry is left
    // out, not greyed.
    if (m_actions.cloudFolder && m_actions.cloudFolder())
        item(QStringLiteral("Save to iCloud Drive"), pass(m_actions.saveToCloud));
    if (!isRecording)
        item(QStringLiteral("Pin to Screen"), pass(m_actions.pin));
    std::function<void()> reveal;
    if (m_actions.showInFolder)
        reveal = [show = m_actions.showInFolder, path = capture.fileURL.toLocalFile()] { show(path); };
    item(QStringLiteral("Show in Folder"), reveal);
    // `follow` stays empty when the address has no action or its handler is unset, so the page's
    // item is disabled, while copying the address remains possible.
    if (const std::optional<QUrl>& address = capture.context.sourceURL) {
        std::function<void()> follow;
        switch (pageAction(*address)) {
        case PageAction::open:
            if (m_actions.openURL)
                follow = [open = m_actions.openURL, url = *address] { open(url); };
            break;
        case PageAction::reveal:
            if (m_actions.showInFolder)
                follow = [show = m_actions.showInFolder, path = address->toLocalFile()] { show(path); };
            break;
        case PageAction::none:
            break;
        }
        item(pageTitle(*address), follow);
        item(QStringLiteral("Copy Page Address"), [text = QString::fromUtf8(address->toEncoded())] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear(QClipboard::Clipboard);
            clipboard->setText(text, QClipboard::Clipboard);
        });
    }
    menu->addSeparator();
    item(QStringLiteral("Move to Trash"), with(&HistoryView::trashFromMenu));
    return menu;
}

void HistoryView::showContextMenu(const Capture& capture, const QPoint& globalPosition)
{
    QMenu* menu = contextMenu(capture);
    // popup returns at once, so the menu has to outlive this call and delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// Acts on the whole selection only if the clicked capture belongs to it. With A and B selected, a
// click on B trashes both, while a click on C trashes C alone. The ids are copied beforehand
// because the store's signals refresh the model during the call. The selection is cleared in both
// cases.
void HistoryView::trashFromMenu(const Capture& capture)
{
    const QSet<QUuid> selection = m_model->selection();
    const QSet<QUuid> ids = selection.contains(capture.id) ? selection : QSet<QUuid>{capture.id};
    m_store.trash(ids);
    m_model->setSelection({});
}

// Makes the clicked capture the whole selection, since the popover's tag goes to whatever is
// selected. This change can also bring up the tag button, which is why beginTagging settles the
// layout before pointing at it.
void HistoryView::addTagFromMenu(const Capture& capture)
{
    m_model->setSelection({capture.id});
    beginTagging();
}

void HistoryView::share(const Capture& capture)
{
    // The destinations open where the pointer is, in the window's content.
    QWidget* content = window();
    if (!content || !m_actions.share)
        return;
    // The pointer's screen position is turned into window coordinates and passed as a one-pixel
    // rectangle to anchor the destinations.
    const QPoint at = content->mapFromGlobal(QCursor::pos());
    m_actions.share(capture, content, QRect(at, QSize(1, 1)));
}

} // namespace stillwick
