// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistorySearch.h"

#include "foundation/Async.h"

namespace stillwick {

// Holds back a search until typing pauses, sends it to the index and keeps the hits that come
// back. The latest text, m_text, ties the steps together: the timer searches for it, and an answer
// is dropped unless it was asked for that very text. Queries may overlap, since a new one doesn't
// wait for an older answer. The index is held by reference and must outlive this object.
HistorySearch::HistorySearch(SearchIndex& index, QObject* parent)
    : HistorySearch([&index](const QString& text, int limit) { return index.search(text, limit); }, parent)
{
}

HistorySearch::HistorySearch(Query query, QObject* parent) : QObject(parent), m_query(std::move(query))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    // The pause is measured on the monotonic clock, to the millisecond.
    m_debounce.setTimerType(Qt::PreciseTimer);
    connect(&m_debounce, &QTimer::timeout, this, [this] { run(m_text); });
}

HistorySearch::~HistorySearch() = default;

void HistorySearch::searchAfterTyping(const QString& text)
{
    // Stored before anything else, even without search terms, so that answers still under way for
    // an older text are refused by apply().
    m_text = text;
    // Typing again cancels the query that waited for the pause.
    m_debounce.stop();
    if (!ftsQuery(text)) {
        clear();
        return;
    }
    m_debounce.start();
}

void HistorySearch::searchImmediately()
{
    if (!ftsQuery(m_text)) {
        clear();
        return;
    }
    run(m_text);
}

void HistorySearch::run(const QString& text)
{
    ++m_queryCount;
    ++m_running;
    Q_EMIT queried(text);
    whenReady(m_query(text, limit), this, [this, text](const std::vector<SearchHit>& hits) {
        // Counted down before the answer is looked at, so refused answers count too, and a slot of
        // hitsChanged() no longer sees this query as running.
        --m_running;
        apply(text, hits);
    });
}

void HistorySearch::apply(const QString& text, const std::vector<SearchHit>& hits)
{
    // An answer for a text the user has typed on from is of no use.
    if (text != m_text)
        return;
    QHash<QString, QString> textHits;
    QStringList rankedPaths;
    textHits.reserve(qsizetype(hits.size()));
    rankedPaths.reserve(qsizetype(hits.size()));
    for (const SearchHit& hit : hits) {
        if (!textHits.contains(hit.path))
            textHits.insert(hit.path, hit.snippet);
        rankedPaths << hit.path;
    }
    // The same hits again, as after a repeated search, cause no signal.
    if (textHits == m_textHits && rankedPaths == m_rankedPaths)
        return;
    m_textHits = std::move(textHits);
    m_rankedPaths = std::move(rankedPaths);
    Q_EMIT hitsChanged();
}

void HistorySearch::clear()
{
    if (m_textHits.isEmpty() && m_rankedPaths.isEmpty())
        return;
    m_textHits.clear();
    m_rankedPaths.clear();
    Q_EMIT hitsChanged();
}

} // namespace stillwick
