// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <QFuture>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace stillwick {

// One search result: the file's path and an excerpt of its text with the
// matched terms between "[" and "]".
struct SearchHit {
    QString path;
    QString snippet;

    bool operator==(const SearchHit&) const = default;
};

// The user's text as an FTS5 query: every word (SearchText::words) as a
// quoted prefix phrase ("invoice"*), all of them required. Nothing the
// user types reaches FTS5 as syntax. Absent when the text holds no word.
std::optional<QString> ftsQuery(const QString& text);

// The full-text index of the text read from screenshots, search.sqlite.
// One connection, owned by one worker thread: every operation runs there, one
// at a time, in the order they were called; callers await them. Operations
// never throw: failures are logged and give a neutral result.
// Each operation hands back the worker's future, which callers co_await.
class SearchIndex {
public:
    explicit SearchIndex(QString path);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // <data folder>/local.stillwick.Stillwick/search.sqlite
    static QString defaultPath();

    QString path() const { return m_path; }

    // True unless the index holds a modification time for the path within
    // 0.5 s of `modified`. True as well when the index cannot be read.
    QFuture<bool> needsIndexing(const QString& path, const QDateTime& modified);

    // Replaces the file's row and its modification time, all or nothing.
    QFuture<void> store(const QString& path, const QString& text, const QString& filename,
                        const std::optional<QString>& app, const std::optional<QString>& title,
                        const QDateTime& modified);

    // Deletes the files' rows in one transaction; an empty list runs nothing.
    QFuture<void> remove(const QStringList& paths);

    // Ranked hits for the user's text, at most `limit` (positive). A text
    // past SearchText's bounds is not searched: no hits, and the worker is
    // never held up by it.
    QFuture<std::vector<SearchHit>> search(const QString& text, int limit);

    // Called, on the index's worker thread, when the database file turned
    // out to be damaged and was set aside for a new, empty one: everything
    // must be read into it again.
    void setRebuiltHandler(std::function<void()> handler);

private:
    // Everything below runs on the worker thread only.
    sqlite3* open();
    void close();
    sqlite3_stmt* prepare(const char* sql);
    bool exec(const char* sql);
    // After a failed call: when SQLite says the file is damaged, closes it,
    // moves it aside and tells the handler, so that the next operation
    // starts on a new file. True when that happened.
    bool setAsideIfDamaged();
    // Logs SQLite's message for a failed step and looks for damage.
    void stepFailed();
    bool deleteRows(const QString& path);
    bool needsIndexingNow(const QString& path, double modified);
    void storeNow(const QString& path, const QString& text, const QString& filename, const QString& app,
                  const QString& title, double modified);
    void removeNow(const QStringList& paths);
    std::vector<SearchHit> searchNow(const QString& query, int limit);

    QString m_path;
    sqlite3* m_database = nullptr;
    std::mutex m_handlerMutex;
    std::function<void()> m_rebuiltHandler;
    QThreadPool m_worker;
};

} // namespace stillwick
