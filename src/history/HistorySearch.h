// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/SearchIndex.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace stillwick {

// The history window's full-text search as the user types: one query of the
// search index once the typing has paused, whose hits count only while the
// text they were asked for is still the text in the field. Main thread.
class HistorySearch : public QObject {
    Q_OBJECT
public:
    // Asks the index; hits in rank order.
    using Query = std::function<QFuture<std::vector<SearchHit>>(const QString& text, int limit)>;

    static constexpr std::chrono::milliseconds debounce{180};
    static constexpr int limit = 500;

    explicit HistorySearch(SearchIndex& index, QObject* parent = nullptr);
    explicit HistorySearch(Query query, QObject* parent = nullptr);
    ~HistorySearch() override;

    // The field's text changed (or the window opened with it): a text
    // without search terms clears the hits at once; any other is searched
    // once the typing has paused for `debounce`.
    void searchAfterTyping(const QString& text);
    // Searches the current text now, as when new captures have been read.
    void searchImmediately();

    const QString& text() const { return m_text; }
    // File path → snippet of the first hit for that path.
    const QHash<QString, QString>& textHits() const { return m_textHits; }
    // The hits' paths in rank order.
    const QStringList& rankedPaths() const { return m_rankedPaths; }
    // How many queries went to the index.
    int queryCount() const { return m_queryCount; }
    // Whether a query is waiting for the pause or for the index.
    bool isSearching() const { return m_debounce.isActive() || m_running > 0; }

Q_SIGNALS:
    void hitsChanged();
    // A query went to the index (queryCount() grew).
    void queried(const QString& text);

private:
    void run(const QString& text);
    void apply(const QString& text, const std::vector<SearchHit>& hits);
    void clear();

    Query m_query;
    QString m_text;
    QTimer m_debounce;
    QHash<QString, QString> m_textHits;
    QStringList m_rankedPaths;
    int m_queryCount = 0;
    int m_running = 0;
};

} // namespace stillwick
