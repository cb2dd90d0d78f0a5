// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "history/HistoryQuery.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace stillwick {

class HistoryStore;

// What the history window shows: the store's captures that pass the query
// and the full-text hits, ranked by those hits, one row each; the selected
// captures; and the grid's column count, which the arrow keys step by. No
// widgets: the window's views read and drive it. Main thread.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Arrow { left, right, up, down };

    explicit HistoryListModel(HistoryStore& store, QObject* parent = nullptr);
    ~HistoryListModel() override;

    HistoryStore& store() const { return m_store; }

    // --- Inputs --------------------------------------------------------------

    const HistoryQuery& query() const { return m_query; }
    void setQuery(const HistoryQuery& query);
    // The full-text hits: file path → snippet, and the paths in rank order.
    void setTextHits(const QHash<QString, QString>& textHits, const QStringList& rankedPaths);
    const QHash<QString, QString>& textHits() const { return m_textHits; }
    // The clock the periods are measured from (the system's by default). A
    // period other than any time is measured again when the day changes,
    // and at least once a minute.
    void setClock(std::function<QDateTime()> now);

    // --- The shown captures ----------------------------------------------------

    // In display order.
    const std::vector<Capture>& captures() const { return m_shown; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The row of the capture with that id; -1 when it is not shown.
    int row(const QUuid& id) const;
    // The search snippet for the capture's file, if the search found it.
    std::optional<QString> snippet(const Capture& capture) const;

    // The list computed from the store, the query and the hits as they are
    // now, in display order.
    std::vector<Capture> filteredCaptures() const;

    // Computes the list again and tells views as a reset: after any change
    // of the store whose extent is unknown.
    void reload();
    // Computes the list again and tells views which rows came, went or
    // changed in place, where the change is one of those; otherwise a reset.
    // For changes the store reports capture by capture.
    void refresh();

    // --- Selection -------------------------------------------------------------

    const QSet<QUuid>& selection() const { return m_selection; }
    void setSelection(const QSet<QUuid>& ids);
    // A click: the capture alone, or with `toggle` (Ctrl held) added to or
    // taken out of the selection.
    void select(const QUuid& id, bool toggle);
    // The shown captures that are selected, in display order.
    std::vector<Capture> selectedCaptures() const;

    // Moves the selection by an arrow key; false when the key does nothing
    // (no cards, or no card in that direction).
    bool moveSelection(Arrow arrow);

    int columns() const { return m_columns; }
    void setColumns(int columns);
    // The grid's columns for a content width: cards of at least 200 with 16
    // between them and 16 around.
    static int columnsForWidth(double width);

    // --- Edits of the selection --------------------------------------------------

    // Favourites every selected capture, or unfavourites them all when every
    // one already is.
    void favouriteSelection();
    // Moves the selection to the Trash and empties it.
    void trashSelection();
    // Moves one capture to the Trash, whatever the selection; the rest of
    // the selection stays.
    void trash(const QUuid& id);

Q_SIGNALS:
    void selectionChanged();
    void queryChanged();

private:
    void keepVisibleSelection();
    void indexRows();
    // Sets the timer for the next check of the period against the clock.
    void schedulePeriodCheck();

    // What the text filter and the hits look at, worked out once per capture
    // and kept until the store changes: every key typed filters the whole
    // history again.
    struct Searchable {
        QString path;
        QString foldedHaystack;
    };
    const Searchable& searchable(const Capture& capture) const;

    HistoryStore& m_store;
    HistoryQuery m_query;
    QHash<QString, QString> m_textHits;
    QStringList m_rankedPaths;
    std::function<QDateTime()> m_now;
    QTimer m_periodTimer;
    std::vector<Capture> m_shown;
    QHash<QUuid, int> m_rows;
    QSet<QUuid> m_selection;
    int m_columns = 1;
    mutable QHash<QUuid, Searchable> m_searchables;
};

} // namespace stillwick
