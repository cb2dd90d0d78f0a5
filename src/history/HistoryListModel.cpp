// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryListModel.h"

#include "history/HistoryStore.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace stillwick {
namespace {

// Whether the ids of `part` appear in `whole` in the same order.
bool isSubsequence(const std::vector<Capture>& part, const std::vector<Capture>& whole)
{
    // One pass over `whole`, with `at` marking the next id of `part` still to be found. Ids 1, 3
    // against 1, 2, 3 end with `at` at 2, a match; 3, 1 stops at 1, because the 1 has already gone
    // by. An empty `part` matches any list.
    std::size_t at = 0;
    for (const Capture& capture : whole) {
        if (at < part.size() && part[at].id == capture.id)
            ++at;
    }
    return at == part.size();
}

bool sameIds(const std::vector<Capture>& a, const std::vector<Capture>& b)
{
    // The form with both ends also compares the lengths. Only ids count here, so captures whose
    // other fields differ still compare as the same.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Capture& x, const Capture& y) { return x.id == y.id; });
}

} // namespace

HistoryListModel::HistoryListModel(HistoryStore& store, QObject* parent)
    : QAbstractListModel(parent), m_store(store), m_now([] { return QDateTime::currentDateTime(); })
{
    // Connected before any view can connect its own updates of this list,
    // so that those never see what the captures were before the change.
    const auto forget = [this] { m_searchables.clear(); };
    // The cache is keyed by id, and a capture can keep its id while its path or searched text
    // changes, so any change in the store empties all of it.
    connect(&m_store, &HistoryStore::capturesReset, this, forget);
    connect(&m_store, &HistoryStore::capturesAdded, this, forget);
    connect(&m_store, &HistoryStore::capturesRemoved, this, forget);
    connect(&m_store, &HistoryStore::capturesUpdated, this, forget);
    connect(&m_store, &HistoryStore::capturesChanged, this, forget);
    // Needs m_now, set in the initialiser list. No reset is signalled, since nothing can be
    // connected to the model yet.
    m_shown = filteredCaptures();
    indexRows();
    // "Today" and the last days move on with the clock while the window is
    // open: the list is worked out again at each new day, and each minute
    // for the days counted back from now.
    m_periodTimer.setSingleShot(true);
    // The timer fires once; refresh() starts it again through schedulePeriodCheck().
    connect(&m_periodTimer, &QTimer::timeout, this, &HistoryListModel::refresh);
}

HistoryListModel::~HistoryListModel() = default;

void HistoryListModel::schedulePeriodCheck()
{
    // Without a period the clock cannot change which captures match, so no timer is needed.
    if (m_query.period == HistoryQuery::Period::anyTime) {
        m_periodTimer.stop();
        return;
    }
    const QDateTime now = m_now().toLocalTime();
    const qint64 untilTomorrow = now.msecsTo(now.date().addDays(1).startOfDay());
    // Never late by more than a minute, whatever the timer missed while the
    // machine slept or the clock was set; never busy when the clock stands.
    constexpr qint64 kLongest = 60 * 1000;
    constexpr qint64 kShortest = 500;
    // The extra millisecond lands past midnight. At noon the wait is cut to 60000 ms; at 23:59:50
    // it is 10001 ms; 100 ms before midnight it is raised from 101 to 500 ms. The clamp also keeps
    // the value within an int.
    m_periodTimer.start(int(std::clamp(untilTomorrow + 1, kShortest, kLongest)));
}

void HistoryListModel::setQuery(const HistoryQuery& query)
{
    if (query == m_query)
        return;
    m_query = query;
    // Sent before the rows change: a listener that reads the rows here still finds those of the
    // old query.
    Q_EMIT queryChanged();
    reload();
}

void HistoryListModel::setTextHits(const QHash<QString, QString>& textHits, const QStringList& rankedPaths)
{
    if (textHits == m_textHits && rankedPaths == m_rankedPaths)
        return;
    m_textHits = textHits;
    m_rankedPaths = rankedPaths;
    reload();
}

void HistoryListModel::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    reload();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Capture& capture = m_shown[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Only the last suffix goes: "a.b.png" is shown as "a.b".
        return QFileInfo(capture.fileURL.fileName()).completeBaseName();
    default:
        return {};
    }
}

int HistoryListModel::row(const QUuid& id) const
{
    return m_rows.value(id, -1);
}

std::optional<QString> HistoryListModel::snippet(const Capture& capture) const
{
    if (m_textHits.isEmpty())
        return std::nullopt;
    const auto it = m_textHits.constFind(capture.fileURL.toLocalFile());
    if (it == m_textHits.constEnd())
        return std::nullopt;
    return *it;
}

std::vector<Capture> HistoryListModel::filteredCaptures() const
{
    // The clock is read once, so that every capture is judged against the same moment.
    const HistoryQuery::Filter filter = m_query.filter(m_now());
    // The hits matter only to a query with text; looking every file up in
    // them would cost more than the rest of the test.
    const bool lookUpHits = filter.needsText() && !m_textHits.isEmpty();
    std::vector<Capture> kept;
    kept.reserve(m_store.captures().size());
    for (const Capture& capture : m_store.captures()) {
        // Without text the path and folded haystack are not needed, so the cache is left unfilled.
        if (!filter.needsText()) {
            if (filter.matches(capture, false))
                kept.push_back(capture);
            continue;
        }
        // The reference points into the cache's hash and holds only until the next insertion, so
        // it must not be kept beyond this turn of the loop.
        const Searchable& search = searchable(capture);
        const bool inTextHits = lookUpHits && m_textHits.contains(search.path);
        if (filter.matches(capture, inTextHits, &search.foldedHaystack))
            kept.push_back(capture);
    }
    // Without a ranking the store's order stands.
    if (m_rankedPaths.isEmpty())
        return kept;

    QHash<QString, int> ranks;
    ranks.reserve(m_rankedPaths.size());
    for (int position = 0; position < m_rankedPaths.size(); ++position) {
        // Of a path listed twice, its better position counts.
        const QString& path = m_rankedPaths.at(position);
        if (!ranks.contains(path))
            ranks.insert(path, position);
    }
    // Small keys are sorted instead of whole captures; `index` leads back to the capture in
    // `kept`.
    struct Key {
        int rank;
        qint64 created;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto it = ranks.constFind(searchable(kept[i]).path);
        keys.push_back(
            {it == ranks.constEnd() ? std::numeric_limits<int>::max() : *it, kept[i].createdAt.toMSecsSinceEpoch(), i});
    }
    // Better rank first, then newest first. With ranked paths b, a and unranked c (older) and d
    // (newer), the order is b, a, d, c: unranked captures share the largest int and so come last.
    // Full ties keep the store's order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.created > b.created;
    });
    std::vector<Capture> ranked;
    ranked.reserve(kept.size());
    // Each index occurs in just one key, so no capture is moved from twice.
    for (const Key& key : keys)
        ranked.push_back(std::move(kept[key.index]));
    return ranked;
}

const HistoryListModel::Searchable& HistoryListModel::searchable(const Capture& capture) const
{
    auto it = m_searchables.find(capture.id);
    if (it == m_searchables.end())
        it = m_searchables.insert(
            capture.id,
            Searchable{capture.fileURL.toLocalFile(), HistoryQuery::folded(HistoryQuery::haystack(capture))});
    return *it;
}

void HistoryListModel::reload()
{
    // A full reset, for a new query, new hits or a new clock. The row index is rebuilt before
    // endResetModel(), so that views answering the reset get correct results from row().
    beginResetModel();
    m_shown = filteredCaptures();
    indexRows();
    endResetModel();
    keepVisibleSelection();
    schedulePeriodCheck();
}

void HistoryListModel::refresh()
{
    // Picks the gentlest signal that fits: changed data for the same ids, inserted rows if
    // captures were only added, removed rows if they were only taken away. A mix of both, or a new
    // order, falls through to a reset.
    std::vector<Capture> next = filteredCaptures();
    const auto update = [this](std::size_t row, const Capture& capture) {
        if (m_shown[row] == capture)
            return;
        m_shown[row] = capture;
        const QModelIndex at = index(int(row));
        Q_EMIT dataChanged(at, at);
    };

    if (sameIds(m_shown, next)) {
        for (std::size_t row = 0; row < next.size(); ++row)
            update(row, next[row]);
    } else if (next.size() > m_shown.size() && isSubsequence(m_shown, next)) {
        // Walks both lists, inserting each run of new captures at once. Shown A C and next N A B C
        // insert N at row 0, pass A, then insert B at row 2 and pass C.
        std::size_t from = 0;
        std::size_t row = 0;
        while (from < next.size()) {
            if (row < m_shown.size() && m_shown[row].id == next[from].id) {
                update(row++, next[from++]);
                continue;
            }
            std::size_t end = from;
            // The run ends at the next capture already shown, or at the end of `next` once the
            // shown rows are used up.
            while (end < next.size() && (row >= m_shown.size() || next[end].id != m_shown[row].id))
                ++end;
            // The last row is inclusive, hence the minus one. m_shown may change only between the
            // begin and end calls.
            beginInsertRows({}, int(row), int(row + (end - from)) - 1);
            m_shown.insert(m_shown.begin() + std::ptrdiff_t(row), next.begin() + std::ptrdiff_t(from),
                           next.begin() + std::ptrdiff_t(end));
            indexRows();
            endInsertRows();
            row += end - from;
            from = end;
        }
    } else if (next.size() < m_shown.size() && isSubsequence(next, m_shown)) {
        // The mirror of the insertion: shown A B C D and next A D pass A, then remove rows 1 to 2.
        // `row` stays at 1 afterwards, because D has moved there.
        std::size_t from = 0;
        std::size_t row = 0;
        while (row < m_shown.size()) {
            if (from < next.size() && m_shown[row].id == next[from].id) {
                update(row++, next[from++]);
                continue;
            }
            std::size_t end = row;
            while (end < m_shown.size() && (from >= next.size() || m_shown[end].id != next[from].id))
                ++end;
            beginRemoveRows({}, int(row), int(end) - 1);
            m_shown.erase(m_shown.begin() + std::ptrdiff_t(row), m_shown.begin() + std::ptrdiff_t(end));
            indexRows();
            endRemoveRows();
        }
    } else {
        beginResetModel();
        m_shown = std::move(next);
        indexRows();
        endResetModel();
    }
    keepVisibleSelection();
    schedulePeriodCheck();
}

void HistoryListModel::indexRows()
{
    m_rows.clear();
    m_rows.reserve(qsizetype(m_shown.size()));
    for (std::size_t row = 0; row < m_shown.size(); ++row)
        m_rows.insert(m_shown[row].id, int(row));
}

void HistoryListModel::keepVisibleSelection()
{
    // Reads m_rows, so indexRows() must have run for the current list.
    QSet<QUuid> visible;
    for (const QUuid& id : std::as_const(m_selection)) {
        if (m_rows.contains(id))
            visible.insert(id);
    }
    setSelection(visible);
}

void HistoryListModel::setSelection(const QSet<QUuid>& ids)
{
    if (ids == m_selection)
        return;
    m_selection = ids;
    Q_EMIT selectionChanged();
}

void HistoryListModel::select(const QUuid& id, bool toggle)
{
    if (!toggle) {
        setSelection({id});
        return;
    }
    // Worked on as a copy: setSelection() compares with m_selection and would stay silent if that
    // had been changed in place.
    QSet<QUuid> ids = m_selection;
    if (ids.contains(id))
        ids.remove(id);
    else
        ids.insert(id);
    setSelection(ids);
}

std::vector<Capture> HistoryListModel::selectedCaptures() const
{
    std::vector<Capture> selected;
    // Goes through the rows rather than the set, which has no order, so the result follows the
    // list.
    for (const Capture& capture : m_shown) {
        if (m_selection.contains(capture.id))
            selected.push_back(capture);
    }
    return selected;
}

bool HistoryListModel::moveSelection(Arrow arrow)
{
    const int count = int(m_shown.size());
    if (count == 0)
        return false;
    // With several cards selected, the move starts from the topmost one.
    int anchor = -1;
    for (int row = 0; row < count; ++row) {
        if (m_selection.contains(m_shown[std::size_t(row)].id)) {
            anchor = row;
            break;
        }
    }
    int target = 0;
    if (anchor < 0) {
        // With nothing selected, left and up begin at the last card, right and down at the first.
        target = arrow == Arrow::left || arrow == Arrow::up ? count - 1 : 0;
    } else {
        const int step = m_columns < 2 ? 1 : m_columns;
        switch (arrow) {
        case Arrow::left:
            target = anchor - 1;
            break;
        case Arrow::right:
            target = anchor + 1;
            break;
        case Arrow::up:
            target = anchor - step;
            break;
        case Arrow::down:
            target = anchor + step;
            break;
        }
    }
    // A move off the list changes nothing. With 8 cards in 3 columns, down from row 4 reaches 7,
    // but down from 6 would be 9 and is refused.
    if (target < 0 || target >= count)
        return false;
    setSelection({m_shown[std::size_t(target)].id});
    return true;
}

void HistoryListModel::setColumns(int columns)
{
    m_columns = std::max(1, columns);
}

int HistoryListModel::columnsForWidth(double width)
{
    // 32 of padding on both sides, 16 of one gap between columns, 216 a
    // column of the least width with its gap.
    const double columns = std::trunc((width - 32.0 + 16.0) / 216.0);
    // A width of 664 gives 648 / 216 = 3 columns, 663 only 2. Anything too narrow, even a negative
    // result, still gives one.
    return columns < 1 ? 1 : int(columns);
}

void HistoryListModel::favouriteSelection()
{
    // One selected capture that is no favourite, or is no longer in the store, makes the whole
    // selection favourites; only when all are favourites already is the mark taken off.
    bool allFavourites = true;
    for (const QUuid& id : std::as_const(m_selection)) {
        const auto& captures = m_store.captures();
        const auto it = std::find_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.id == id; });
        if (it == captures.end() || !it->isFavourite) {
            allFavourites = false;
            break;
        }
    }
    m_store.setFavourite(!allFavourites, m_selection);
}

void HistoryListModel::trashSelection()
{
    if (m_selection.isEmpty())
        return;
    // A copy, because the store's signals may lead to a refresh that shrinks m_selection while the
    // call runs.
    const QSet<QUuid> ids = m_selection;
    m_store.trash(ids);
    setSelection({});
}

void HistoryListModel::trash(const QUuid& id)
{
    m_store.trash({id});
    // Copied after the store call, so that anything dropped from the selection during it stays
    // dropped.
    QSet<QUuid> rest = m_selection;
    rest.remove(id);
    setSelection(rest);
}

} // namespace stillwick
